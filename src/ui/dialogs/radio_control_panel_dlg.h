// "Manual Radio Asset Control Panel": the operator drives the radio by
// hand. A frequency typed on the keypad or stepped up and down, and a mode
// picked from the mode buttons, go into the panel's working record, which
// is stored as channel 0 (the default channel) and tuned through the
// ordinary tune; for the FT817DIG and the TT585 the panel calls the
// family's tune builder itself, so that its modes reach those radios.
// Scan buttons, channel steps, receive volume, mute and saving the
// frequency as a new channel complete it. Everything runs on the GUI
// thread.
#pragma once

#include <QDialog>
#include <QString>

#include "core/db.h"

class QButtonGroup;
class QGroupBox;
class QLabel;
class QPushButton;
class QSlider;

class QKeyEvent;

class CRadioControlPanelDlg : public QDialog {
    Q_OBJECT
public:
    // record: the working record, kept by the caller from one opening to
    // the next (its number is set to 0 here).
    explicit CRadioControlPanelDlg(ChannelRecord* record, QWidget* parent = nullptr);

    // Start of each opening: displays, step and typing reset, the current
    // channel shown, the volume slider set up for the radios that have one.
    void OnInitDialog();
    // The radio moved (scan, channel step): show its channel's frequency
    // and mode. Null does nothing; the typing flag and the working record
    // are left alone.
    void ShowChannel(const ChannelRecord* ch);

    // A button by its caption ("7", "Mhz", "&UP", "SAVE CHANNEL", ...),
    // hidden ones included; null when there is none.
    QPushButton* button(const QString& caption) const;
    QButtonGroup* steps() const { return steps_; }
    QSlider* volume() const { return volume_; }
    QGroupBox* volume_group() const { return volume_group_; }
    QString entry_text() const { return entry_text_; }
    QString mode_text() const { return mode_text_; }
    int panel_frequency() const { return panel_hz_; }
    bool typing() const { return typing_; }

protected:
    // The keyboard works the keypad: digits, "." or "*" for the point,
    // Backspace, Enter (Hz), K (kHz) and M (MHz).
    void keyPressEvent(QKeyEvent* e) override;

private:
    void redraw();
    void key(char c);
    void clear_entry();
    void delete_key();
    void enter(double multiplier);
    void step(int direction);
    void mode_button(const QString& caption);
    void save_channel();
    void start_scan();
    void post_scan(int type);
    void volume_moved(int position);
    // Store the working record as channel 0, then tune it.
    void tune();
    // Store it, then the FT-817 tune builder with it.
    void ft817_tune();
    void show_frequency(int hz);

    ChannelRecord* rec_;
    int panel_hz_ = 0;
    int step_hz_ = 1000;
    bool typing_ = false;
    QString entry_text_;
    QString mode_text_;
    QLabel* frequency_display_ = nullptr;
    QLabel* mode_display_ = nullptr;
    QButtonGroup* steps_ = nullptr;
    QSlider* volume_ = nullptr;
    QGroupBox* volume_group_ = nullptr;
};

// Shows the panel modally (Tools > Radio Control and its toolbar button).
// The working record lives for the whole run.
void dlg_open_radio_control(QWidget* parent);
// True while the panel is shown.
bool dlg_radio_control_open();
// For the main frame's status update: while the panel is shown, hands it
// the current channel's record.
void dlg_radio_control_status_update();
