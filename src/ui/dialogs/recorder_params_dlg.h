// "Recorder Parameters": whether recordings are made, the folder they go
// to and their longest length. OK changes the stored settings and the
// running recorder together.
#pragma once

#include <QDialog>

class QCheckBox;
class QLineEdit;

class CRecorderParametersDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kMaxPeriodS = 86400;  // longest recording, s (one day)

    explicit CRecorderParametersDlg(QWidget* parent = nullptr);

    void OnInitDialog();
    // Stores and applies the fields and closes; a period that is no number
    // or lies outside 0..86,400 gets a warning, and the dialog stays open
    // with nothing changed.
    void OnOK();

    QCheckBox* enable() const { return enable_; }
    QLineEdit* path() const { return path_; }
    QLineEdit* period() const { return period_; }

private:
    QCheckBox* enable_;
    QLineEdit* path_;
    QLineEdit* period_;
};

// Opens the dialog modally (Configuration > Recorder).
void dlg_open_recorder_parameters(QWidget* parent);
