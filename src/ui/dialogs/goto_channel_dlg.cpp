#include "ui/dialogs/goto_channel_dlg.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <string>

#include "ale/ale_ctrl.h"
#include "ale/ale_events.h"
#include "core/db.h"
#include "platform/plat_time.h"
#include "radio/radio.h"

CGotoChannelDlg::CGotoChannelDlg(QWidget* parent) : CAleDialog(parent, "Goto Channel") {
    auto* body = new QFormLayout;
    channel_ = new QComboBox(this);
    channel_->setEditable(true);
    channel_->setInsertPolicy(QComboBox::NoInsert);
    channel_->setMinimumContentsLength(36);
    body->addRow("Channel", channel_);
    set_body(body);
    dlg_fill_sorted(channel_, dlg_channel_lines_where([](const ChannelRecord& r) { return r.in_use == 1; }));
}

void CGotoChannelDlg::OnOK() {
    const std::string text = channel_->currentText().toStdString();
    accept();
    if (text.empty()) return;
    const int n = dlg_leading_number(text);
    const ChannelRecord* r = n >= 0 ? db_channel(n) : nullptr;
    if (r == nullptr) return;
    ale_dispatch_event(EV_STOP_SCAN);
    plat_sleep_ms(kSettleMs);
    // By number, so that channel 256 (whose number byte holds 0) is tuned as 256.
    radio_tune_channel_number(*r, n);
    ale_dispatch_event(EV_STOP_SCAN);
}

CConfirmDlg::CConfirmDlg(QWidget* parent) : CAleDialog(parent, "Are you sure !") { set_body(nullptr); }

void CConfirmDlg::OnOK() { accept(); }

void dlg_open_goto_channel(QWidget* parent) {
    CGotoChannelDlg dlg(parent);
    dlg.exec();
}

int dlg_confirm(QWidget* parent) {
    CConfirmDlg dlg(parent);
    return dlg.exec() == QDialog::Accepted ? kIdOk : kIdCancel;
}
