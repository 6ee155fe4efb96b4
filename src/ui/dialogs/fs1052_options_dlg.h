// "FS-1052 Options": the FED-STD-1052 data-link settings. OK checks the
// numbers (the first one out of range keeps the dialog open with a
// warning and stores nothing), stores the settings, hands all ten to the
// data link at once and rewrites the data-link panes of the status bar.
// Nothing is saved here: the settings reach the database file at its next
// save.
#pragma once

#include <QDialog>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

class CFs1052OptionsDlg : public QDialog {
    Q_OBJECT
public:
    explicit CFs1052OptionsDlg(QWidget* parent = nullptr);

    void OnInitDialog();
    int DoModal();

    QCheckBox* negotiate_check() const { return negotiate_; }
    QCheckBox* immediate_check() const { return immediate_; }
    QLineEdit* frame_size_edit() const { return frame_size_; }
    QLineEdit* retry_edit() const { return retries_; }
    QRadioButton* arq_button(int i) const { return arq_[i]; }           // 0 Fixed, 1 Variable, 2 Circuit
    QRadioButton* interleave_button(int i) const { return start_[i]; }  // 0 Long, 1 Short
    QComboBox* broadcast_rate_box() const { return broadcast_rate_; }
    QLineEdit* transmissions_edit() const { return transmissions_; }
    QComboBox* min_rate_box() const { return min_rate_; }
    QPushButton* ok_button() const { return ok_; }

public slots:
    void OnOK();

protected:
    // false when a field fails its check (the warning has been shown).
    bool DoDataExchange(bool save);

private:
    QCheckBox* negotiate_ = nullptr;
    QCheckBox* immediate_ = nullptr;
    QLineEdit* frame_size_ = nullptr;
    QLineEdit* retries_ = nullptr;
    QRadioButton* arq_[3] = {};
    QRadioButton* start_[2] = {};
    QButtonGroup* arq_group_ = nullptr;
    QButtonGroup* start_group_ = nullptr;
    QComboBox* broadcast_rate_ = nullptr;
    QLineEdit* transmissions_ = nullptr;
    QComboBox* min_rate_ = nullptr;
    QPushButton* ok_ = nullptr;

    // The members the exchange fills.
    int negotiate_on_ = 0;
    int immediate_on_ = 0;
    int frame_size_value_ = 0;
    int retry_value_ = 0;
    int arq_index_ = -1;
    int start_index_ = -1;
    QString broadcast_rate_text_;
    int transmissions_value_ = 0;
    QString min_rate_text_;
};

void dlg_open_fs1052_options(QWidget* parent);
