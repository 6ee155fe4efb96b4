#include "ui/dialogs/modem_message_dlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

#include <cstring>

#include "ale/link/ale_call.h"
#include "ale/link/ale_ctrl.h"
#include "core/db.h"
#include "core/evt.h"
#include "datalink/bridge.h"
#include "datalink/pid.h"
#include "radio/radio.h"
#include "ui/dialogs/dlg_common.h"

CModemMessageDlg::CModemMessageDlg(QWidget* parent) : CDataMessageDlg(parent, "Enter MIL-STD 188-110 Message", -1, -1) {
    mode_index_ = 1;  // BRD
    mils_tx_ = new QPushButton("MILS-TX");
    mils_rx_ = new QPushButton("MILS-RX");
    mils_tx_->setAutoDefault(false);
    mils_rx_->setAutoDefault(false);
    button_row()->insertWidget(0, mils_rx_);
    button_row()->insertWidget(0, mils_tx_);
    connect(ok_, &QPushButton::clicked, this, &CModemMessageDlg::OnOK);
    connect(mils_tx_, &QPushButton::clicked, this, &CModemMessageDlg::OnMilsTx);
    connect(mils_rx_, &QPushButton::clicked, this, &CModemMessageDlg::OnMilsRx);
}

void CModemMessageDlg::OnInitDialog() {
    // Re-applies the data-link set-up (one indication thread however often).
    bridge_setup();
    if (db_get_data_link_protocol() == PID_DLP_ASYNC) {
        arq_->setEnabled(false);
        brd_->setEnabled(false);
        terminate_->setEnabled(false);
        to_box_->setEnabled(false);
    }
    if (!ale_is_linked() && db_aqc_mode()) ok_->setEnabled(false);
    if (!ale_is_idle()) {
        mils_rx_->setEnabled(false);
        mils_tx_->setEnabled(false);
    }
    dlg_fill_destinations(to_box_);
    to_ = to_box_->currentText();
    DoDataExchange(false);
}

int CModemMessageDlg::DoModal() {
    OnInitDialog();
    return exec();
}

void CModemMessageDlg::OnOK() {
    if (!DoDataExchange(true)) return;
    const int broadcast = mode_index_ == 1 ? 1 : 0;
    const QByteArray text = dlg_station_text(text_);
    if (db_get_data_link_protocol() == PID_DLP_ASYNC) {
        if (!text.isEmpty()) {
            ale_set_bearer_modem();
            ale_send_text_block(text.constData(), broadcast);
            ale_set_clear_after_transfer(terminate_on_);
            bridge_set_transfer_pending(true);
        }
        accept();
        return;
    }
    if (text.isEmpty() || to_.isEmpty()) {
        accept();
        return;
    }
    // A longer name would be cut to another station's address.
    if (!dlg_exchange_max_chars(this, to_box_, to_, kDestinationMax)) return;
    const QByteArray to = dlg_station_text(to_);
    bridge_set_remote_address(to.constData());
    ale_set_bearer_modem();
    ale_set_clear_after_transfer(terminate_on_);
    bridge_set_transfer_pending(true);
    bridge_set_clear_address("@?@");
    if (ale_is_idle()) {
        dlg_log_line("FS-1052 IMMEDIATE MODE INDIVIDUAL CALL LINK");
        // The send queue calls the destination and sends the message
        // acknowledged once the link stands: PID byte, then the text.
        ApiEvent* ev = evt_alloc(static_cast<std::size_t>(text.size()) + 1);
        if (ev != nullptr) {
            ev->type = API_IMMEDIATE_MESSAGE;
            std::memcpy(ev->params[0], to.constData(), static_cast<std::size_t>(to.size()));
            ev->param_count = 1;
            ev->id = 0;
            ev->payload()[0] = static_cast<char>(PID_TEXT);
            std::memcpy(ev->payload() + 1, text.constData(), static_cast<std::size_t>(text.size()));
            ev->payload_length = static_cast<int>(text.size()) + 1;
            evt_post_wait(ev);
        }
    } else {
        ale_send_text_block(text.constData(), broadcast);
    }
    accept();
}

void CModemMessageDlg::OnMilsTx() {
    radio_link_unmute();
    ale_force_linked();
    terminate_->setChecked(true);
    dlg_log_line("FS-1052 VORN IMMEDIATE LINK STATE TX");
    OnOK();
}

void CModemMessageDlg::OnMilsRx() {
    if (!DoDataExchange(true)) return;
    const QByteArray to = dlg_station_text(to_);
    ale_set_bearer_modem();
    radio_link_unmute();
    ale_force_linked();
    // After the unmute, which sets the link's addresses from the channel:
    // the other side is the station typed here.
    bridge_set_remote_address(to.constData());
    dlg_log_line("FS-1052 VORN IMMEDIATE LINK STATE RX");
    reject();
}

void dlg_open_modem_message(QWidget* parent) {
    CModemMessageDlg dlg(parent);
    dlg.DoModal();
}
