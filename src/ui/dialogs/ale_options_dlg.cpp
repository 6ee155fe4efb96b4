#include "ui/dialogs/ale_options_dlg.h"
#include "ui/dialogs/dlg_exchange.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

#include <array>
#include <cstdio>
#include <cstring>

#include "audio/mixer.h"
#include "core/db.h"
#include "platform/plat_serial.h"
#include "radio/radio.h"
#include "radio/radio_models.h"
#include "ui/dialogs/custom_port_dlg.h"
#include "ui/dialogs/dlg_field.h"
#include "ui/dialogs/dll_radio_dlg.h"

namespace {

enum class Kind { kCheck, kNumber, kRadioType, kMotd, kGroups };
// Where a check box or number field sits in the dialog.
enum class Place { kNone, kEnable, kParameters, kData };

struct Item {
    Kind kind;
    const char* caption;
    std::int32_t StationConfig::*field;
    long min;
    long max;
    Place place;
    bool greyed;
};

using C = StationConfig;
constexpr Item check(const char* caption, std::int32_t C::*field, bool greyed = false) {
    return {Kind::kCheck, caption, field, 0, 1, Place::kEnable, greyed};
}
constexpr Item number(const char* caption, long min, long max, std::int32_t C::*field, Place place = Place::kParameters,
                      bool greyed = false) {
    return {Kind::kNumber, caption, field, min, max, place, greyed};
}
constexpr Item other(Kind kind) { return {kind, "", nullptr, 0, 0, Place::kNone, false}; }

constexpr const char* kRadioPortCaption = "Radio 1 Comm Port";

// Every field in the order the dialog exchanges and checks them; the
// first that fails gets the focus.
constexpr std::array kItems = {
    check("Allcalls", &C::allcalls),
    check("Anycalls", &C::anycalls),
    check("LQA", &C::lqa),
    check("MOTD", &C::motd_on),
    check("Polling", &C::polling),
    check("Sounding", &C::sounding),
    check("This IS Sound", &C::tis_sounding),
    other(Kind::kRadioType),
    number("DBM Retries", 0, 30, &C::dbm_retries, Place::kData),
    number("DTM Retries", 0, 30, &C::dtm_retries, Place::kData),
    number("LQA Timeout", 10, 1000, &C::lqa_timeout_min),
    number("Resound Period", 0, 300, &C::resound_after_min),
    number("RX Audio Level", 0, 255, &C::rxal),
    number("SCLC", 0, 100, &C::sclc),
    number("Sounding Period", 1, 300, &C::sound_every_min),
    number("Sync Errors", 0, 2, &C::sync_errors),
    number("Sync Votes", 0, 30, &C::sync_votes),
    number("TWA", 0, 1000, &C::twa_s),
    number("TX Audio Level", 0, 255, &C::txal),
    number("DCD Threshold", 0, 20, &C::dcd_threshold),
    number("Frame Votes", 0, 30, &C::frame_votes),
    number("PTTD ms", 3, 100000, &C::pttd_ms),
    other(Kind::kMotd),
    number("Frame Errors", 0, 3, &C::frame_errors),
    number(kRadioPortCaption, 1, 9, &C::radio_port),
    check("Display Sounds", &C::display_sounds),
    check("Listen Calls", &C::listen_calls),
    number("Max Frame time", 10, 1800, &C::dbm_max_frame_s, Place::kData),
    number("Max frame time ", 10, 1800, &C::dtm_max_frame_s, Place::kData),
    check("Display Bad Data ", &C::display_bad_data),
    check("Wild Cards", &C::wildcards),
    check("LP", &C::lp, true),
    check("Voice Detect", &C::voice_detect),
    number("Call Attempts", 1, 5, &C::call_attempts),
    number("Listen time ", 1, 86400, &C::listen_time_s),
    check("Freq display", &C::freq_display),
    other(Kind::kGroups),
    check("Linked TWX", &C::linked_twx),
    check("ATU Tone Tune", &C::atu_tone_tune),
    check("Log to disk", &C::log_to_disk),
    check("Use RTS for PTT", &C::rts_ptt),
    check("AQC ALE", &C::aqc_mode),
    check("Use DTR for PTT", &C::dtr_ptt),
    check("AQC Burst", &C::aqc_burst, true),
    check("Use DTR for Mute", &C::dtr_mute),
    check("Use RTS for Mute", &C::rts_mute),
    check("Use GROUP/Channel TX Audio Level", &C::group_tx_audio),
    number("Radio 1 ALT PTT Port", 0, 9, &C::alt_ptt_port),
    number("ATU Comm Port", 0, 9, &C::atu_port),
    number("ANT SW Comm Port", 0, 9, &C::antsw_port),
    number("ATU Tune Words", 0, 27, &C::atu_tune_words),
    number("ATU Tune Level", 0, 100, &C::atu_tune_level, Place::kParameters, true),
};

// The radio type list, in its own (unsorted) order. "K2_100" names no
// model: choosing it stores 0.
constexpr const char* kRadioList[] = {
    "NONE",        "CODAN",        "DX77T",       "FT600",    "FT650",         "FT757GX",   "FT767",
    "FT817",       "FT817DIG",     "FT847",       "FT890",    "FT920",         "FT920DATA", "FT990",
    "FT1000MP",    "FT1000MP_QSS", "FTDX9000",    "IC78",     "IC703",         "IC706",     "IC706MkII",
    "IC706MkIIG",  "IC707",        "IC718",       "IC726",    "IC735",         "IC736",     "IC737",
    "IC738",       "IC746",        "IC746PRO",    "IC751",    "IC756",         "IC756PRO",  "IC756PROII",
    "IC756PROIII", "IC761",        "IC765",       "IC775DSP", "IC781",         "IC7000",    "IC7800",
    "ICF7000",     "ICM700PRO",    "ICM710",      "ICM710RT", "ICM801E",       "ICM802",    "JST245",
    "K2_100",      "K505DSP",      "KENWOOD",     "KENWOOD2", "KENWOOD3",      "KENWOOD4",  "KENWOOD_HS",
    "KENWOOD2_HS", "KENWOOD3_HS",  "KENWOOD4_HS", "RF350ALK", "RF350ALK_AUD2", "RF350KWT",  "RF5022",
    "SGC2000",     "SKANTI-8250",  "TT516",       "TT538",    "TT550",         "TT550MA",   "TT585",
    "TT586",       "AR7030",       "EK890",       "EK896",    "FRG100",        "FRG8800",   "HF1000",
    "HF2050",      "NRD345",       "NRD525",      "NRD535",   "NRD535D",       "NRD545",    "PCR1000",
    "PCR1500",     "R8B",          "R71",         "R72",      "R75",           "R7000",     "R7100",
    "R8500",       "R9000",        "RA6790GM",    "RA6830JD", "R3030STX1",     "R3030STX2", "R3030STX3",
    "RF590",       "RF590A",       "RX320",       "RX330",    "RX331",         "RX340",     "RX350",
    "TCI8174",     "VR5000",       "WJ8711",
};
static_assert(std::size(kRadioList) == 108);

// Names that OK takes besides the table's own.
struct ExtraName {
    const char* name;
    int model;
};
constexpr ExtraName kExtraNames[] = {{"SGC2000", 58}, {"R8B", 116}, {"FT100", 118}};

// Option buttons: name, shown (hidden buttons still hold their index).
struct Option {
    const char* caption;
    bool visible;
    bool greyed;
};
constexpr Option kScanRates[] = {{"1", true, false}, {"2", true, false}, {"5", true, false}, {"10", true, true}};
constexpr Option kAtuTypes[] = {
    {"RADIO CAT ATU", true, false}, {"LDG AT-200PC", true, false}, {"NONE", true, false},
    {"SteppIR", false, false},      {"LDG Z11", false, false},     {"SPARE 3", false, false},
    {"SPARE 4", false, false},      {"SPARE 5", false, false},     {"SPARE 6", false, false},
};
constexpr Option kAntswTypes[] = {
    {"RADIO CAT SW", true, false}, {"LDG DTS-4", true, false},       {"LDG DTS-6", true, false},
    {"LDG AT200PC", true, false},  {"ACOM 2000S", true, false},      {"RS232 LINES", true, false},
    {"ALPHA 9500", false, false},  {"LPT PORT LINES", false, false},
};

// Button index -> name -> type.
constexpr const char* kTunerNames[] = {"INTERNAL", "AT200PC", "Z100", "SteppIR", "Z11"};
constexpr const char* kAntswNames[] = {"INTERNAL",   "LDG_DTS4",    "LDG_DTS6", "LDG_AT200PC",
                                       "ACOM_2000S", "RS232_LINES", "LPT_LINES"};

template <std::size_t N>
int index_of(const char* const (&names)[N], const char* name) {
    for (std::size_t i = 0; i < N; ++i) {
        if (std::strcmp(names[i], name) == 0) return static_cast<int>(i);
    }
    return 0;
}

// Controls of the template that take no part in the exchange.
constexpr const char* kGreyedPorts[] = {"Radio 2 Comm Port", "KISS Comm Port", "TNC Comm Port",
                                        "LPT Port",          "UnMuted Audio",  "Muted Audio"};
constexpr const char* kGreyedChecks[] = {"Use LPT for PTT", "Use LPT for MUTE", "ATU Multi-Only", "Beaconing"};
constexpr const char* kHiddenPorts[] = {"Rotor Comm Port", "SteppIR Comm Port", "GPS Comm Port", "APRS Comm Port",
                                        "Extnl Modem  Comm Port"};
constexpr const char* kHiddenChecks[] = {"Use R2 RTS for T/R", "Use R2 DTR for T/R", "Use LTP for R2 T/T",
                                         "daLog to disk", "Spare ANT 2"};

QButtonGroup* option_group(QWidget* owner, QGroupBox* box, const Option* options, int count, int columns) {
    auto* group = new QButtonGroup(owner);
    auto* grid = new QGridLayout(box);
    for (int i = 0; i < count; ++i) {
        auto* b = new QRadioButton(options[i].caption, box);
        b->setEnabled(!options[i].greyed);
        group->addButton(b, i);
        grid->addWidget(b, i / columns, i % columns);
        if (!options[i].visible) b->hide();
    }
    return group;
}

void choose(QButtonGroup* group, int index) {
    if (QAbstractButton* b = group->button(index)) b->setChecked(true);
}

QComboBox* radio_box(QWidget* parent) {
    auto* box = new QComboBox(parent);
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    for (const char* name : kRadioList) box->addItem(name);
    return box;
}

}  // namespace

int CAleOptionsDlg::model_from_name(const std::string& name) {
    for (int m = 0; m < kRadioModelCount; ++m) {
        if (name == radio_model_name(m)) return m;
    }
    for (const ExtraName& e : kExtraNames) {
        if (name == e.name) return e.model;
    }
    return 0;
}

QStringList CAleOptionsDlg::model_names() {
    QStringList names;
    for (int m = 0; m < kRadioModelCount; ++m) names << radio_model_name(m);
    for (const ExtraName& e : kExtraNames) names << e.name;
    return names;
}

const char* CAleOptionsDlg::tuner_name(int button) {
    return button >= 0 && button < static_cast<int>(std::size(kTunerNames)) ? kTunerNames[button] : kTunerNames[0];
}
int CAleOptionsDlg::tuner_type(const char* name) { return index_of(kTunerNames, name); }
const char* CAleOptionsDlg::antenna_switch_name(int button) {
    return button >= 0 && button < static_cast<int>(std::size(kAntswNames)) ? kAntswNames[button] : kAntswNames[0];
}
int CAleOptionsDlg::antenna_switch_type(const char* name) { return index_of(kAntswNames, name); }

CAleOptionsDlg::CAleOptionsDlg(QWidget* parent) : QDialog(parent) {
    dlg_open_with_first_field(this);
    setWindowTitle("MIL-STD-188-141A Options");
    controls_.assign(kItems.size(), nullptr);

    // Top row: scan rate and radio type.
    auto* scan_box = new QGroupBox("Scan Rate", this);
    scan_rate_ = option_group(this, scan_box, kScanRates, 4, 4);
    auto* radio_group = new QGroupBox("Radio Type", this);
    auto* radio_grid = new QGridLayout(radio_group);
    radio_type_ = radio_box(radio_group);
    auto* second = radio_box(radio_group);
    second->setEnabled(false);
    auto* help = new QPushButton("RADIO HELP", radio_group);
    connect(help, &QPushButton::clicked, this, &CAleOptionsDlg::OnRadioHelp);
    // Hidden as the template has it; it would ask for the plug-in
    // library's file name.
    auto* dll = new QPushButton("DLL-RADIO", radio_group);
    connect(dll, &QPushButton::clicked, this, [this] { dlg_open_dll_radio(this); });
    dll->hide();
    radio_grid->addWidget(new QLabel("R1", radio_group), 0, 0);
    radio_grid->addWidget(radio_type_, 0, 1);
    radio_grid->addWidget(new QLabel("R2", radio_group), 0, 2);
    radio_grid->addWidget(second, 0, 3);
    radio_grid->addWidget(help, 0, 4);
    radio_grid->addWidget(dll, 0, 5);
    auto* top_row = new QHBoxLayout;
    top_row->addWidget(scan_box);
    top_row->addWidget(radio_group, 1);

    // Middle: the switches, then the tuner and antenna-switch types.
    auto* enable_box = new QGroupBox("Enable/Disable", this);
    auto* enable_grid = new QGridLayout(enable_box);
    auto* params_box = new QGroupBox("Parameters", this);
    auto* params_grid = new QGridLayout(params_box);
    auto* data_box = new QGroupBox("Data Parameters", this);
    auto* data_grid = new QGridLayout(data_box);
    int checks = 0;
    int params = 0;
    int data = 0;
    constexpr int kCheckColumns = 4;
    constexpr int kParamColumns = 4;
    for (std::size_t i = 0; i < kItems.size(); ++i) {
        const Item& it = kItems[i];
        if (it.kind == Kind::kCheck) {
            auto* b = new QCheckBox(it.caption, enable_box);
            b->setEnabled(!it.greyed);
            enable_grid->addWidget(b, checks / kCheckColumns, checks % kCheckColumns);
            ++checks;
            controls_[i] = b;
        } else if (it.kind == Kind::kNumber) {
            QWidget* box = it.place == Place::kData ? data_box : params_box;
            auto* e = new QLineEdit(box);
            e->setObjectName(it.caption);
            e->setEnabled(!it.greyed);
            e->setMaximumWidth(e->fontMetrics().horizontalAdvance("0000000") + 12);
            QWidget* label = nullptr;
            if (std::strcmp(it.caption, kRadioPortCaption) == 0) {
                radio_port_button_ = new QPushButton(it.caption, box);
                connect(radio_port_button_, &QPushButton::clicked, this, [this] { dlg_open_custom_port(this); });
                label = radio_port_button_;
            } else {
                label = new QLabel(it.caption, box);
            }
            if (it.place == Place::kData) {
                data_grid->addWidget(label, data, 0);
                data_grid->addWidget(e, data, 1);
                ++data;
            } else {
                params_grid->addWidget(label, params / kParamColumns, 2 * (params % kParamColumns));
                params_grid->addWidget(e, params / kParamColumns, 2 * (params % kParamColumns) + 1);
                ++params;
            }
            controls_[i] = e;
        }
    }
    for (const char* caption : kGreyedChecks) {
        auto* b = new QCheckBox(caption, enable_box);
        b->setEnabled(false);
        enable_grid->addWidget(b, checks / kCheckColumns, checks % kCheckColumns);
        ++checks;
    }
    for (const char* caption : kHiddenChecks) (new QCheckBox(caption, enable_box))->hide();
    for (const char* caption : kGreyedPorts) {
        auto* label = new QLabel(caption, params_box);
        auto* e = new QLineEdit(params_box);
        label->setEnabled(false);
        e->setEnabled(false);
        e->setMaximumWidth(e->fontMetrics().horizontalAdvance("0000000") + 12);
        params_grid->addWidget(label, params / kParamColumns, 2 * (params % kParamColumns));
        params_grid->addWidget(e, params / kParamColumns, 2 * (params % kParamColumns) + 1);
        ++params;
    }
    for (const char* caption : kHiddenPorts) {
        (new QLabel(caption, params_box))->hide();
        (new QLineEdit(params_box))->hide();
    }
    auto* batch_label = new QLabel("Linked Batch File", data_box);
    auto* batch = new QLineEdit(data_box);
    batch_label->setEnabled(false);
    batch->setEnabled(false);
    data_grid->addWidget(batch_label, data, 0);
    data_grid->addWidget(batch, data, 1);
    for (const char* caption : {"Rotor Type", "RF Amplifier"}) (new QGroupBox(caption, this))->hide();
    (new QPushButton("Rotor Scheduler", this))->hide();

    auto* atu_box = new QGroupBox("ATU Type", this);
    atu_type_ = option_group(this, atu_box, kAtuTypes, static_cast<int>(std::size(kAtuTypes)), 1);
    // The AT-200PC choice carries its own configuration button.
    at200pc_button_ = new QPushButton("LDG AT200PC", atu_box);
    at200pc_button_->setFlat(true);
    connect(at200pc_button_, &QPushButton::clicked, this, &CAleOptionsDlg::OnAt200pc);
    QAbstractButton* at200pc = atu_type_->button(1);
    at200pc->setText("");
    at200pc->setAccessibleName(kAtuTypes[1].caption);
    auto* atu_grid = static_cast<QGridLayout*>(atu_box->layout());
    atu_grid->removeWidget(at200pc);
    auto* at200pc_row = new QHBoxLayout;
    at200pc_row->addWidget(at200pc);
    at200pc_row->addWidget(at200pc_button_);
    at200pc_row->addStretch();
    atu_grid->addLayout(at200pc_row, 1, 0);
    auto* antsw_box = new QGroupBox("ANT Switch Type", this);
    antsw_type_ = option_group(this, antsw_box, kAntswTypes, static_cast<int>(std::size(kAntswTypes)), 1);
    auto* middle = new QHBoxLayout;
    middle->addWidget(enable_box, 1);
    middle->addWidget(atu_box);
    middle->addWidget(antsw_box);

    auto* lower = new QHBoxLayout;
    lower->addWidget(params_box, 1);
    lower->addWidget(data_box);

    auto* motd_box = new QGroupBox("MOTD", this);
    auto* motd_layout = new QHBoxLayout(motd_box);
    motd_ = new QLineEdit(motd_box);
    motd_->setMaxLength(kDbAmdTextSize - 1);  // typing stops at 90 characters
    motd_layout->addWidget(motd_);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons->button(QDialogButtonBox::Ok), &QPushButton::clicked, this, &CAleOptionsDlg::OnOK);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // Everything but OK and Cancel scrolls where the screen is too small
    // for the dialog; the two buttons stay in view.
    auto* body = new QWidget(this);
    auto* fields = new QVBoxLayout(body);
    fields->setContentsMargins(0, 0, 0, 0);
    fields->addLayout(top_row);
    fields->addLayout(middle);
    fields->addLayout(lower);
    fields->addWidget(motd_box);
    auto* top = new QVBoxLayout(this);
    top->addWidget(dlg_scroll_body(body));
    top->addWidget(buttons);
    OnInitDialog();
}

QCheckBox* CAleOptionsDlg::check(const char* caption) const {
    for (std::size_t i = 0; i < kItems.size(); ++i) {
        if (kItems[i].kind == Kind::kCheck && std::strcmp(kItems[i].caption, caption) == 0)
            return static_cast<QCheckBox*>(controls_[i]);
    }
    return nullptr;
}

QLineEdit* CAleOptionsDlg::number(const char* caption) const {
    for (std::size_t i = 0; i < kItems.size(); ++i) {
        if (kItems[i].kind == Kind::kNumber && std::strcmp(kItems[i].caption, caption) == 0)
            return static_cast<QLineEdit*>(controls_[i]);
    }
    return nullptr;
}

void CAleOptionsDlg::OnInitDialog() {
    const StationConfig* c = db_config();
    for (std::size_t i = 0; i < kItems.size(); ++i) {
        const Item& it = kItems[i];
        if (it.kind == Kind::kCheck) {
            static_cast<QCheckBox*>(controls_[i])->setChecked(c->*it.field != 0);
        } else if (it.kind == Kind::kNumber) {
            static_cast<QLineEdit*>(controls_[i])->setText(QString::number(c->*it.field));
        }
    }
    number(kRadioPortCaption)->setText(QString::number(db_get_radio_port()));
    number("Radio 1 ALT PTT Port")->setText(QString::number(db_get_alt_ptt_port()));
    number("ATU Comm Port")->setText(QString::number(db_get_atu_port()));
    number("ANT SW Comm Port")->setText(QString::number(db_get_antsw_port()));

    const QString name = radio_model_name(c->radio_model);
    const int row = radio_type_->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive);
    radio_type_->setCurrentIndex(row);
    if (row < 0) radio_type_->setEditText(name);

    motd_->setText(QString::fromLatin1(c->motd, static_cast<int>(qstrnlen(c->motd, kDbAmdTextSize - 1))));
    choose(scan_rate_, c->scan_rate);
    choose(atu_type_, c->tuner_choice);
    choose(antsw_type_, c->antsw_choice);
}

void CAleOptionsDlg::OnOK() {
    // Exchange: every value is read and checked before anything is stored.
    std::array<long, kItems.size()> values{};
    QString radio_text;
    QString motd_text;
    for (std::size_t i = 0; i < kItems.size(); ++i) {
        const Item& it = kItems[i];
        switch (it.kind) {
            case Kind::kCheck: values[i] = static_cast<QCheckBox*>(controls_[i])->isChecked() ? 1 : 0; break;
            case Kind::kNumber:
                if (!dlg_field_int(this, static_cast<QLineEdit*>(controls_[i]), it.min, it.max, &values[i])) return;
                break;
            case Kind::kRadioType:
                // Only a radio type of the list, or a model's name typed
                // exactly: a stray key must not store no radio.
                if (!dlg_field_choice(this, radio_type_, model_names(), kDbNameSize - 1, &radio_text)) return;
                break;
            case Kind::kMotd:
                if (!dlg_field_text(this, motd_, kDbAmdTextSize - 1, &motd_text)) return;
                break;
            case Kind::kGroups: break;
        }
    }

    // The engine and the sound threads read these as the station runs:
    // each is stored whole, through the database.
    StationConfig* c = db_config();
    {
        CriticalLock guard(db_lock());
        // As entered: the single-field setters' clamps do not apply here.
        for (std::size_t i = 0; i < kItems.size(); ++i) {
            if (kItems[i].field) db_store_config(kItems[i].field, static_cast<std::int32_t>(values[i]));
        }
        db_store_config(&C::scan_rate, scan_rate_->checkedId());
        db_store_config(&C::tuner_choice, atu_type_->checkedId());
        db_store_config(&C::antsw_choice, antsw_type_->checkedId());
    }
    db_set_sound_every(static_cast<int>(c->sound_every_min));
    {
        CriticalLock guard(db_lock());
        std::snprintf(c->motd, sizeof c->motd, "%s", motd_text.toLatin1().constData());
        db_store_config(&C::radio_model, model_from_name(radio_text.toStdString()));
        db_store_config(&C::tuner_type, tuner_type(tuner_name(c->tuner_choice)));
        db_store_config(&C::antsw_type, antenna_switch_type(antenna_switch_name(c->antsw_choice)));
    }
    // The mixer takes the levels as entered; the stored settings are
    // 0..31, as every other way of setting them keeps them.
    const int txal = c->txal, rxal = c->rxal;
    db_set_txal(txal);
    db_set_rxal(rxal);
    mixer_set_tx_audio_level(txal);
    mixer_set_rx_audio_level(rxal);
    db_save();
    radio_setup();
    radio_cat_port().set_dtr_enable(!db_dtr_ptt());
    accept();
}

void CAleOptionsDlg::OnRadioHelp() {
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo("aleradiohelp.pdf").absoluteFilePath()));
}

void CAleOptionsDlg::OnAt200pc() {
    QMessageBox::information(this, "AT200PC Configuration", "AT200PC Configuration coming....");
}

void dlg_open_ale_options(QWidget* parent) {
    CAleOptionsDlg dlg(parent);
    dlg.exec();
}
