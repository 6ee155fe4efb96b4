// "Tracing": the six trace switches of the link protocol and the data
// link's trace. OK stores them and hands the data link its settings at
// once. Nothing is saved: every save of the database switches the traces
// off again.
#pragma once

#include <QDialog>

class QCheckBox;
class QPushButton;

class CTracingDlg : public QDialog {
    Q_OBJECT
public:
    // The checks, in their order on the dialog.
    enum Check : int {
        CHECK_RX_WORDS = 0,
        CHECK_TX_WORDS,
        CHECK_STATES,
        CHECK_EVENTS,
        CHECK_COMMANDS,
        CHECK_TIMERS,
        CHECK_FS1052,
        kChecks
    };

    explicit CTracingDlg(QWidget* parent = nullptr);

    void OnInitDialog();
    int DoModal();

    QCheckBox* check(int i) const { return check_[i]; }
    QPushButton* ok_button() const { return ok_; }

public slots:
    void OnOK();

protected:
    bool DoDataExchange(bool save);

private:
    QCheckBox* check_[kChecks] = {};
    QPushButton* ok_ = nullptr;
    int on_[kChecks] = {};
};

void dlg_open_tracing(QWidget* parent);
