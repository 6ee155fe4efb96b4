#include "ui/dialogs/dbm_message_dlg.h"

#include <QPushButton>

#include "ale/link/ale_call.h"
#include "core/db.h"

namespace {

const CDataMessageDlg::AleDataKind& kind() {
    static const CDataMessageDlg::AleDataKind k = {
        db_get_dbm_mode,
        db_set_dbm_arq,
        db_set_dbm_broadcast,
        ale_set_bearer_dbm,
        "DBM IMMEDIATE MODE INDIVIDUAL CALL LINK",
        "ALE DBM MESSAGE SENDING",
        "AQC-ALE DBM MESSAGE SENDING",
        "DBM is not supported by AQC-ALE at linking",
        "AQC-ALE DBM Warning",
    };
    return k;
}

}  // namespace

CDbmMessageDlg::CDbmMessageDlg(QWidget* parent)
    : CDataMessageDlg(parent, "Enter DBM Message", kTextMax, kDestinationMax) {
    connect(ok_, &QPushButton::clicked, this, &CDbmMessageDlg::OnOK);
}

void CDbmMessageDlg::OnInitDialog() { ale_message_init(kind()); }

int CDbmMessageDlg::DoModal() {
    OnInitDialog();
    return exec();
}

void CDbmMessageDlg::OnOK() { ale_message_ok(kind()); }

void dlg_open_dbm_message(QWidget* parent) {
    CDbmMessageDlg dlg(parent);
    dlg.DoModal();
}
