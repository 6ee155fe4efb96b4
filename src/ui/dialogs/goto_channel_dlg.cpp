#include "ui/dialogs/goto_channel_dlg.h"

#include <QApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <string>

#include "ale/link/ale_ctrl.h"
#include "core/ale_events.h"
#include "core/db.h"
#include "platform/plat_time.h"
#include "radio/radio.h"

CGotoChannelDlg::CGotoChannelDlg(QWidget* parent) : CAleDialog(parent, "Goto Channel") {
    auto* body = new QFormLayout;
    channel_ = new QComboBox(this);
    channel_->setEditable(true);
    channel_->setInsertPolicy(QComboBox::NoInsert);
    channel_->setMinimumContentsLength(36);
    // No inline completion: it would take the first Enter, and the leading
    // number of what is typed names the channel anyway.
    channel_->setCompleter(nullptr);
    body->addRow("Channel", channel_);
    set_body(body);
    dlg_fill_sorted(channel_, dlg_channel_lines_where([](const ChannelRecord& r) { return r.in_use == 1; }));
}

void CGotoChannelDlg::OnOK() {
    const std::string text = channel_->currentText().toStdString();
    if (text.empty()) return accept();
    // A channel that is not in use has no frequency to tune: say so and let
    // the operator pick another.
    // Only a channel of the list or a channel number: a stray key must not
    // tune channel 0.
    const bool named = dlg_is_channel_choice(channel_, text);
    const int n = named ? dlg_leading_number(text) : -1;
    const ChannelRecord* r = n >= 0 ? db_channel(n) : nullptr;
    if (r == nullptr || !r->in_use) {
        dlg_message_box(this,
                        !named         ? dlg_no_channel_text(text)
                        : r == nullptr ? QString("Please enter a channel from 0 to 256.")
                                       : QString("Channel %1 is not in use.").arg(n),
                        QApplication::applicationName(), DLG_BOX_WARNING);
        channel_->setFocus(Qt::OtherFocusReason);
        channel_->lineEdit()->selectAll();
        return;
    }
    accept();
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
