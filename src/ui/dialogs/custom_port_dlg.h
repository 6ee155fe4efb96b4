// "Radio 1 Custom Port Parameters": the serial line settings, the radio
// address and the split flag that the GENERIC ICOM radio model uses. The
// dialog only stores them; the next radio set-up applies them.
#pragma once

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLineEdit;

class CCustomPortDlg : public QDialog {
    Q_OBJECT
public:
    explicit CCustomPortDlg(QWidget* parent = nullptr);

    // Loads the seven fields from the station's settings.
    void OnInitDialog();
    // Checks and stores the fields, then closes; a field that fails keeps
    // the dialog open with nothing stored.
    void OnOK();

    QCheckBox* use_custom() const { return use_custom_; }
    QLineEdit* setup_note() const { return setup_note_; }
    QLineEdit* radio_address() const { return radio_address_; }
    QComboBox* baud_rate() const { return baud_rate_; }
    QComboBox* data_bits() const { return data_bits_; }
    QComboBox* parity() const { return parity_; }
    QComboBox* stop_bits() const { return stop_bits_; }

private:
    QCheckBox* use_custom_;
    QLineEdit* setup_note_;
    QLineEdit* radio_address_;
    QComboBox* baud_rate_;
    QComboBox* data_bits_;
    QComboBox* parity_;
    QComboBox* stop_bits_;
};

// Opens the dialog modally (from the options dialog's "Radio 1 Comm Port"
// button).
void dlg_open_custom_port(QWidget* parent);
