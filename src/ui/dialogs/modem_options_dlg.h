// "MIL-STD 188-110 Options": when the serial-tone modem is used, the data
// link over it, the data rate, the PSK carrier and the modem rate. The
// carrier, rate and data-rate choices take effect at the click; OK stores
// the modem use and the data-link protocol. Nothing is saved here: the
// settings reach the database file at its next save.
#pragma once

#include <QDialog>

class QAbstractButton;
class QButtonGroup;
class QMenu;
class QPushButton;
class QRadioButton;

class CModemOptionsDlg : public QDialog {
    Q_OBJECT
public:
    // Carrier buttons and rate buttons, in their order on the dialog.
    enum Carrier : int { CARRIER_1800 = 0, CARRIER_1500 = 1, CARRIER_1200 = 2 };
    enum Rate : int { RATE_6400 = 0, RATE_7200 = 1, RATE_8000 = 2, RATE_9600 = 3 };

    explicit CModemOptionsDlg(QWidget* parent = nullptr);

    // Loads the controls from the settings (and the modem's live carrier
    // and rate from the stored ones).
    void OnInitDialog();
    // OnInitDialog, then the dialog runs modally.
    int DoModal();

    QRadioButton* use_button(int i) const { return use_[i]; }        // 0 OFF, 1 LINKED, 2 ALWAYS
    QRadioButton* protocol_button(int i) const { return mode_[i]; }  // 0 ASYNC, 1 FS-1052, 2 S-5066
    QRadioButton* carrier_button(int i) const { return carrier_[i]; }
    QRadioButton* rate_button(int i) const { return rate_[i]; }
    QPushButton* data_rate_button() const { return data_rate_; }
    QMenu* data_rate_menu() const { return menu_; }
    QPushButton* ok_button() const { return ok_; }

public slots:
    void OnOK();

protected:
    void DoDataExchange(bool save);

private:
    void on_carrier(int which);
    void on_rate(int which);
    void on_data_rate(const char* name);
    void show_data_rate_menu();
    void set_wide_rates_enabled(bool on);

    QRadioButton* use_[3] = {};
    QRadioButton* mode_[3] = {};
    QRadioButton* carrier_[3] = {};
    QRadioButton* rate_[4] = {};
    QButtonGroup* use_group_ = nullptr;
    QButtonGroup* mode_group_ = nullptr;
    QButtonGroup* carrier_group_ = nullptr;
    QButtonGroup* rate_group_ = nullptr;
    QPushButton* data_rate_ = nullptr;
    QMenu* menu_ = nullptr;
    QPushButton* ok_ = nullptr;
    int modem_use_ = -1;
    int protocol_ = -1;
};

// Opens the dialog modally over parent.
void dlg_open_modem_options(QWidget* parent);
