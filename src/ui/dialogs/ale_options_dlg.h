// "MIL-STD-188-141A Options": the ALE protocol options, the station's
// switches, the radio model, the serial port numbers of the radio, the
// alternate PTT line, the tuner and the antenna switch, the tuner and
// antenna-switch types, the audio levels and the MOTD text, in one dialog.
// OK stores everything, saves the database and runs the radio set-up again
// so that a new model or port takes effect at once.
#pragma once

#include <QDialog>
#include <QStringList>

#include <string>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QWidget;

class CAleOptionsDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAleOptionsDlg(QWidget* parent = nullptr);

    void OnInitDialog();
    // Checks every field in the template's order, stops at the first that
    // fails (warning box, focus, nothing stored); else stores, saves, sets
    // the radio up again and closes.
    void OnOK();

    // The radio model of a radio type text (exact, case-sensitive; the
    // further names "SGC2000", "R8B" and "FT100" included); 0 for a text
    // that names no model.
    static int model_from_name(const std::string& name);
    // Every name that model_from_name takes, the list's and the typed ones.
    static QStringList model_names();
    // The tuner and antenna-switch names of an option button index, and the
    // type each name stands for ("INTERNAL" and 0 for any other index).
    static const char* tuner_name(int button);
    static int tuner_type(const char* name);
    static const char* antenna_switch_name(int button);
    static int antenna_switch_type(const char* name);

    // The controls, by caption.
    QCheckBox* check(const char* caption) const;
    QLineEdit* number(const char* caption) const;
    QComboBox* radio_type() const { return radio_type_; }
    QLineEdit* motd() const { return motd_; }
    QButtonGroup* scan_rate() const { return scan_rate_; }
    QButtonGroup* atu_type() const { return atu_type_; }
    QButtonGroup* antenna_switch() const { return antsw_type_; }
    QPushButton* radio_port_button() const { return radio_port_button_; }
    QPushButton* at200pc_button() const { return at200pc_button_; }

private:
    void OnRadioHelp();
    void OnAt200pc();

    // One control per row of the exchange table (null for the rows that
    // are not one control).
    std::vector<QWidget*> controls_;
    QComboBox* radio_type_ = nullptr;
    QLineEdit* motd_ = nullptr;
    QButtonGroup* scan_rate_ = nullptr;
    QButtonGroup* atu_type_ = nullptr;
    QButtonGroup* antsw_type_ = nullptr;
    QPushButton* radio_port_button_ = nullptr;
    QPushButton* at200pc_button_ = nullptr;
};

// Opens the dialog modally (Configuration > MIL-STD 188-141 Options).
void dlg_open_ale_options(QWidget* parent);
