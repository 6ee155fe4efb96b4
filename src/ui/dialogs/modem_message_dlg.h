// "Enter MIL-STD 188-110 Message": a text over the serial-tone modem,
// under FED-STD-1052 or in ASYNC framing. While the station is idle an
// FS-1052 message goes to the immediate-mode send queue, which calls the
// destination first; while linked it goes over the present data link.
// "MILS-TX" and "MILS-RX" bring a link up without an ALE call.
#pragma once

#include "ui/dialogs/data_message_dlg.h"

class CModemMessageDlg : public CDataMessageDlg {
    Q_OBJECT
public:
    // Most characters of a destination the data link and the send queue hold.
    static constexpr int kDestinationMax = 15;

    explicit CModemMessageDlg(QWidget* parent = nullptr);

    void OnInitDialog();
    int DoModal();

    QPushButton* mils_tx_button() const { return mils_tx_; }
    QPushButton* mils_rx_button() const { return mils_rx_; }

public slots:
    void OnOK();
    void OnMilsTx();
    void OnMilsRx();

private:
    QPushButton* mils_tx_ = nullptr;
    QPushButton* mils_rx_ = nullptr;
};

void dlg_open_modem_message(QWidget* parent);
