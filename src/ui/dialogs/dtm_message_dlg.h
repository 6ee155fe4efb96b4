// "Enter DTM Message": a text sent as ALE DTM data messages. While the
// station is idle the destination is called first and the message goes
// out once the link stands; while linked it goes over the present link.
#pragma once

#include "ui/dialogs/data_message_dlg.h"

class CDtmMessageDlg : public CDataMessageDlg {
    Q_OBJECT
public:
    static constexpr int kTextMax = 64000;
    static constexpr int kDestinationMax = 15;

    explicit CDtmMessageDlg(QWidget* parent = nullptr);

    void OnInitDialog();
    int DoModal();

public slots:
    void OnOK();
};

void dlg_open_dtm_message(QWidget* parent);
