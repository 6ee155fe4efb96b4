// Goto Channel: stops scanning and tunes the radio to a channel the
// operator picks (any channel number 0 to 256, in the scan group or not).
// The confirmation dialog is the plain OK/Cancel question of the manual
// radio control panel.
#pragma once

#include "ui/dialogs/call_dlg_common.h"

class QComboBox;

class CGotoChannelDlg : public CAleDialog {
public:
    // Pause between the two stop-scan events and the tune, ms.
    static constexpr int kSettleMs = 200;
    explicit CGotoChannelDlg(QWidget* parent);
    QComboBox* channel_box() const { return channel_; }

protected:
    void OnOK() override;

private:
    QComboBox* channel_;  // 1135
};

class CConfirmDlg : public CAleDialog {
public:
    explicit CConfirmDlg(QWidget* parent);

protected:
    void OnOK() override;
};

void dlg_open_goto_channel(QWidget* parent);
// kIdOk for OK, kIdCancel for Cancel or closing.
int dlg_confirm(QWidget* parent);
