#include "ui/dialogs/soundcard_dlg.h"
#include "ui/dialogs/dlg_exchange.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include "audio/mixer.h"
#include "audio/snd.h"
#include "audio/snd_devices.h"
#include "core/db.h"

namespace {

CSoundcardDlg::DeviceSource& device_source() {
    static CSoundcardDlg::DeviceSource source;
    return source;
}

std::vector<PlatAudioDeviceInfo> devices_of(PlatAudioDirection direction) {
    return device_source() ? device_source()(direction) : plat_audio_devices(direction);
}

// Fills a list with the devices that take 44.1 kHz mono 16-bit, then the
// default device, and selects the stored one; a stored device that is not
// listed leaves the list without a selection.
void fill(QComboBox* box, std::vector<int>* numbers, PlatAudioDirection direction, int most, int stored) {
    for (const PlatAudioDeviceInfo& d : devices_of(direction)) {
        if (!d.mono16_44k) continue;
        if (static_cast<int>(numbers->size()) == most - 1) break;  // room for the default entry
        box->addItem(QString(" %1").arg(QString::fromStdString(d.name)));
        numbers->push_back(d.number);
    }
    box->addItem(" Default Device");
    numbers->push_back(-1);
    int row = -1;
    for (std::size_t i = 0; i < numbers->size(); ++i) {
        if ((*numbers)[i] == stored) {
            row = static_cast<int>(i);
            break;
        }
    }
    box->setCurrentIndex(row);
}

QSlider* level_slider(QWidget* parent) {
    auto* s = new QSlider(Qt::Horizontal, parent);
    s->setRange(0, 100);
    s->setTickInterval(10);
    s->setTickPosition(QSlider::TicksBelow);
    return s;
}

void store_device(const QComboBox* box, const std::vector<int>& numbers, std::int32_t* field) {
    int row = box->currentIndex();
    if (row >= 0 && row < static_cast<int>(numbers.size())) *field = numbers[static_cast<std::size_t>(row)];
}

}  // namespace

void CSoundcardDlg::set_device_source(DeviceSource source) { device_source() = std::move(source); }

CSoundcardDlg::CSoundcardDlg(QWidget* parent) : QDialog(parent) {
    dlg_open_with_first_field(this);
    setWindowTitle("Soundcard Configure");
    input_device_ = new QComboBox(this);
    output_device_ = new QComboBox(this);
    rx_level_ = level_slider(this);
    tx_level_ = level_slider(this);
    mic_in_ = new QCheckBox("Mic In", this);
    line_in_ = new QCheckBox("Line In", this);
    connect(mic_in_, &QCheckBox::clicked, this, &CSoundcardDlg::OnMicIn);
    connect(line_in_, &QCheckBox::clicked, this, &CSoundcardDlg::OnLineIn);

    auto* in_group = new QGroupBox("Input Device", this);
    auto* in_layout = new QVBoxLayout(in_group);
    in_layout->addWidget(input_device_);
    in_layout->addWidget(rx_level_);
    auto* checks = new QHBoxLayout;
    checks->addWidget(mic_in_);
    checks->addWidget(line_in_);
    in_layout->addLayout(checks);
    auto* out_group = new QGroupBox("Output Device", this);
    auto* out_layout = new QVBoxLayout(out_group);
    out_layout->addWidget(output_device_);
    out_layout->addWidget(tx_level_);
    out_layout->addStretch();

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons->button(QDialogButtonBox::Ok), &QPushButton::clicked, this, &CSoundcardDlg::OnOK);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* groups = new QHBoxLayout;
    groups->addWidget(in_group);
    groups->addWidget(out_group);
    auto* top = new QVBoxLayout(this);
    top->addLayout(groups);
    top->addWidget(buttons);
    OnInitDialog();
}

void CSoundcardDlg::OnInitDialog() {
    const StationConfig* c = db_config();
    fill(input_device_, &input_numbers_, PLAT_AUDIO_INPUT, kMaxInputEntries, c->wave_in_device);
    fill(output_device_, &output_numbers_, PLAT_AUDIO_OUTPUT, kMaxOutputEntries, c->wave_out_device);
    rx_level_->setValue(c->rxal);
    tx_level_->setValue(c->txal);
    // Reading the stored selection applies it to the mixer.
    const bool mic = mixer_apply_input_select() == 1;
    mic_in_->setChecked(mic);
    line_in_->setChecked(!mic);
}

void CSoundcardDlg::OnMicIn() {
    mic_in_->setChecked(true);
    line_in_->setChecked(false);
}

void CSoundcardDlg::OnLineIn() {
    line_in_->setChecked(true);
    mic_in_->setChecked(false);
}

void CSoundcardDlg::OnOK() {
    StationConfig* c = db_config();
    const std::int32_t old_in = c->wave_in_device;
    const std::int32_t old_out = c->wave_out_device;
    store_device(input_device_, input_numbers_, &c->wave_in_device);
    store_device(output_device_, output_numbers_, &c->wave_out_device);
    // A device chosen anew is opened by its number, not by the name the
    // old choice left on file.
    if (c->wave_in_device != old_in) snd_forget_device(PLAT_AUDIO_INPUT);
    if (c->wave_out_device != old_out) snd_forget_device(PLAT_AUDIO_OUTPUT);
    snd_close();
    snd_open();
    // The sliders' percentages go to the mixer as they are; the stored
    // settings are 0..31.
    db_set_rxal(rx_level_->value());
    mixer_set_rx_audio_level(rx_level_->value());
    db_set_txal(tx_level_->value());
    mixer_set_tx_audio_level(tx_level_->value());
    if (mic_in_->isChecked()) mixer_set_input_select(1);
    if (line_in_->isChecked()) mixer_set_input_select(0);
    accept();
}

void dlg_open_soundcard(QWidget* parent) {
    CSoundcardDlg dlg(parent);
    dlg.exec();
}
