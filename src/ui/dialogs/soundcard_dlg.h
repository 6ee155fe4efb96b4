// "Soundcard Configure": the wave input and output devices, the receive
// and transmit audio levels and the mic or line input. OK restarts the
// sound card at once on the chosen devices, also in the middle of a
// transmission or reception.
#pragma once

#include <QDialog>

#include <functional>
#include <vector>

#include "platform/plat_audio_devices.h"

class QCheckBox;
class QComboBox;
class QSlider;

class CSoundcardDlg : public QDialog {
    Q_OBJECT
public:
    // Most entries of each list, " Default Device" included.
    static constexpr int kMaxInputEntries = 50;
    static constexpr int kMaxOutputEntries = 49;

    explicit CSoundcardDlg(QWidget* parent = nullptr);

    void OnInitDialog();
    void OnOK();
    // The two input checks act as a pair of options.
    void OnMicIn();
    void OnLineIn();

    // Where the lists come from (tests give their own devices; null
    // restores the system's).
    using DeviceSource = std::function<std::vector<PlatAudioDeviceInfo>(PlatAudioDirection)>;
    static void set_device_source(DeviceSource source);

    QComboBox* input_device() const { return input_device_; }
    QComboBox* output_device() const { return output_device_; }
    QSlider* rx_level() const { return rx_level_; }
    QSlider* tx_level() const { return tx_level_; }
    QCheckBox* mic_in() const { return mic_in_; }
    QCheckBox* line_in() const { return line_in_; }

private:
    QComboBox* input_device_;
    QComboBox* output_device_;
    QSlider* rx_level_;
    QSlider* tx_level_;
    QCheckBox* mic_in_;
    QCheckBox* line_in_;
    // Device number of each list entry (-1 for " Default Device").
    std::vector<int> input_numbers_;
    std::vector<int> output_numbers_;
};

// Opens the dialog modally (Configuration > Soundcard).
void dlg_open_soundcard(QWidget* parent);
