#include "ui/dialogs/dtm_message_dlg.h"

#include <QPushButton>

#include "ale/link/ale_call.h"
#include "core/db.h"

namespace {

const CDataMessageDlg::AleDataKind& kind() {
    static const CDataMessageDlg::AleDataKind k = {
        db_get_dtm_mode,
        db_set_dtm_arq,
        db_set_dtm_broadcast,
        ale_set_bearer_dtm,
        "DTM IMMEDIATE MODE INDIVIDUAL CALL LINK",
        "ALE DTM MESSAGE SENDING",
        "AQC-ALE DTM MESSAGE SENDING",
        "DTM is not supported by AQC-ALE at linking",
        "AQC-ALE DTM Warning",
    };
    return k;
}

}  // namespace

CDtmMessageDlg::CDtmMessageDlg(QWidget* parent)
    : CDataMessageDlg(parent, "Enter DTM Message", kTextMax, kDestinationMax) {
    connect(ok_, &QPushButton::clicked, this, &CDtmMessageDlg::OnOK);
}

void CDtmMessageDlg::OnInitDialog() { ale_message_init(kind()); }

int CDtmMessageDlg::DoModal() {
    OnInitDialog();
    return exec();
}

void CDtmMessageDlg::OnOK() { ale_message_ok(kind()); }

void dlg_open_dtm_message(QWidget* parent) {
    CDtmMessageDlg dlg(parent);
    dlg.DoModal();
}
