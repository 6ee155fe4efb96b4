#include "ui/dialogs/radio_control_panel_dlg.h"
#include "ui/dialogs/dlg_exchange.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include <charconv>
#include <cmath>
#include <cstring>

#include "core/con.h"
#include "core/evt.h"
#include "radio/cat/rigexpert.h"
#include "radio/cat/tt585.h"
#include "radio/cat/yaesu.h"
#include "radio/radio.h"

namespace {

// RadioModel values the panel treats apart.
constexpr int kFt650 = 59;
constexpr int kFt817 = 63;
constexpr int kFt817Dig = 64;
constexpr int kFt890 = 66;
constexpr int kFt920 = 67;
constexpr int kFt990 = 70;
constexpr int kFt1000mp = 71;
constexpr int kFt1000mpQss = 72;
constexpr int kK505dsp = 47;
constexpr int kHf2050 = 77;
constexpr int kTt550 = 93;
constexpr int kTt550ma = 94;
constexpr int kTt585 = 96;
constexpr int kPcr1000 = 100;
constexpr int kPcr1500 = 101;
constexpr int kRx320 = 105;
constexpr int kRx330 = 106;
constexpr int kRx331 = 107;
constexpr int kRx340 = 108;
constexpr int kRf590a = 111;
constexpr int kTci8174 = 117;

// RadioMode values of the mode buttons.
constexpr int kLsb = 0;
constexpr int kUsb = 1;
constexpr int kCw = 2;
constexpr int kFm = 3;
constexpr int kAm = 5;
constexpr int kFsk = 6;
constexpr int kCwR = 8;
constexpr int kCwN = 11;
constexpr int kAmN = 13;
constexpr int kDig = 14;
constexpr int kIsb = 15;
constexpr int kPkt = 16;
constexpr int kFmW = 18;
constexpr int kDigL = 21;
constexpr int kDigU = 22;

constexpr int kLowestHz = 10000;
constexpr int kHighestHz = 88000000;

bool any_of(int model, std::initializer_list<int> models) {
    for (int m : models) {
        if (m == model) return true;
    }
    return false;
}

// The mode text shown for a channel's receive mode; null leaves it.
const char* shown_mode(int mode, bool with_cw, bool with_isb) {
    switch (mode) {
        case kLsb: return " LSB ";
        case kUsb: return " USB ";
        case kCw: return with_cw ? " CW  " : nullptr;
        case kFm: return " FM  ";
        case kAm: return " AM  ";
        case kIsb: return with_isb ? " ISB " : nullptr;
        default: return nullptr;
    }
}

// Step options from the top down, with their step in Hz.
struct StepOption {
    const char* caption;
    int hz;
};
constexpr StepOption kSteps[] = {
    {"10 Mhz", 10000000}, {"1 Mhz", 1000000}, {"100 Khz", 100000}, {"10 Khz", 10000},
    {"1 KHz", 1000},      {"100 Hz", 100},    {"10 Hz", 10},       {"1 Hz", 1},
};
constexpr int kStartStep = 4;  // "1 KHz"

// Mode buttons, left and right column.
constexpr const char* kModeLeft[] = {"LSB", "DIG-L", "RTTY-L", "PKT-L", "F/PSK", "CW", "CW-N", "AM/SAM", "FM"};
constexpr const char* kModeRight[] = {"USB", "DIG-U", "RTTY-U", "PKT-U", "F/PSK-R", "CW-R", "ISB", "AM-N", "FM-N/W"};

// Leading decimal number of a text as the C library reads it, whatever
// the locale: blanks skipped, no digits give 0.
double leading_number(const QString& text) {
    QByteArray bytes = text.toLatin1();
    const char* p = bytes.constData();
    const char* end = p + bytes.size();
    while (p < end && (*p == ' ' || *p == '\t')) ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    double v = 0;
    if (std::from_chars(p, end, v, std::chars_format::fixed).ec != std::errc()) return 0;
    return negative ? -v : v;
}

QPushButton* make_button(const QString& caption, QWidget* parent) {
    auto* b = new QPushButton(caption, parent);
    b->setAutoDefault(false);
    // The keyboard types into the keypad: a button never takes the focus
    // (and with it Enter or Space) from the panel.
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

ChannelRecord g_working{};
CRadioControlPanelDlg* g_open_panel = nullptr;

}  // namespace

CRadioControlPanelDlg::CRadioControlPanelDlg(ChannelRecord* record, QWidget* parent) : QDialog(parent), rec_(record) {
    dlg_open_with_first_field(this);
    setWindowTitle("Manual Radio Asset Control Panel");
    setFont(QFont("Arial", 11));

    frequency_display_ = new QLabel(this);
    mode_display_ = new QLabel(this);
    for (QLabel* l : {frequency_display_, mode_display_}) {
        l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        l->setAlignment(Qt::AlignCenter);
        l->setMinimumHeight(l->fontMetrics().height() * 2);
    }
    frequency_display_->setMinimumWidth(frequency_display_->fontMetrics().horizontalAdvance(" 88000000000 "));
    mode_display_->setMinimumWidth(mode_display_->fontMetrics().horizontalAdvance(" FT817 DIG "));
    auto* displays = new QHBoxLayout;
    displays->addWidget(frequency_display_, 2);
    displays->addWidget(mode_display_, 1);

    // The signal-strength bar and the receiver settings beside it are the
    // template's; nothing reads or sets them.
    auto* meter = new QProgressBar(this);
    meter->setTextVisible(false);
    meter->setValue(0);
    auto* scale = new QLabel(" S0   1    3    6    9 +10  20  30  40  50 60", this);
    auto* attn = new QCheckBox("ATTN", this);
    auto* receiver = new QHBoxLayout;
    auto* filters = new QButtonGroup(this);
    for (const char* caption : {"FREQ", "IF BW", "PBT"}) {
        auto* b = new QRadioButton(caption, this);
        filters->addButton(b);
        receiver->addWidget(b);
    }
    receiver->addWidget(attn);
    auto* agc = new QGroupBox("   AGC   ", this);
    auto* agc_layout = new QHBoxLayout(agc);
    for (const char* caption : {"OFF", "SLOW", "MEDIUM", "FAST"}) agc_layout->addWidget(new QRadioButton(caption, agc));
    receiver->addWidget(agc);
    receiver->addWidget(make_button("-", this));
    auto* spin = new QSpinBox(this);
    spin->hide();

    // Keypad.
    auto* keypad = new QGridLayout;
    const char* keys[4][4] = {
        {"1", "2", "3", "DEL"}, {"4", "5", "6", "CLR"}, {"7", "8", "9", "ENT"}, {"*", "0", "Khz", "Mhz"}};
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            QString caption = keys[r][c];
            auto* b = make_button(caption, this);
            keypad->addWidget(b, r, c);
            if (caption == "DEL") {
                connect(b, &QPushButton::clicked, this, [this] { delete_key(); });
            } else if (caption == "CLR") {
                connect(b, &QPushButton::clicked, this, [this] { clear_entry(); });
            } else if (caption == "ENT") {
                connect(b, &QPushButton::clicked, this, [this] { enter(1.0); });
            } else if (caption == "Khz") {
                connect(b, &QPushButton::clicked, this, [this] { enter(1000.0); });
            } else if (caption == "Mhz") {
                connect(b, &QPushButton::clicked, this, [this] { enter(1000000.0); });
            } else {
                const char ch = caption == "*" ? '.' : caption.at(0).toLatin1();
                connect(b, &QPushButton::clicked, this, [this, ch] { key(ch); });
            }
        }
    }

    // Frequency steps.
    auto* step_box = new QGroupBox("F STEP", this);
    auto* step_layout = new QVBoxLayout(step_box);
    auto* up = make_button("&UP", step_box);
    connect(up, &QPushButton::clicked, this, [this] { step(+1); });
    step_layout->addWidget(up);
    steps_ = new QButtonGroup(this);
    for (int i = 0; i < static_cast<int>(std::size(kSteps)); ++i) {
        auto* b = new QRadioButton(kSteps[i].caption, step_box);
        steps_->addButton(b, i);
        step_layout->addWidget(b);
    }
    connect(steps_, &QButtonGroup::idClicked, this, [this](int id) { step_hz_ = kSteps[id].hz; });
    auto* down = make_button("&DOWN", step_box);
    connect(down, &QPushButton::clicked, this, [this] { step(-1); });
    step_layout->addWidget(down);

    // Operating modes.
    auto* mode_box = new QGroupBox("OPERATING MODE", this);
    auto* mode_grid = new QGridLayout(mode_box);
    for (int i = 0; i < static_cast<int>(std::size(kModeLeft)); ++i) {
        for (int column = 0; column < 2; ++column) {
            QString caption = column == 0 ? kModeLeft[i] : kModeRight[i];
            auto* b = make_button(caption, mode_box);
            connect(b, &QPushButton::clicked, this, [this, caption] { mode_button(caption); });
            mode_grid->addWidget(b, i, column);
        }
    }
    auto* save = make_button("SAVE CHANNEL", mode_box);
    connect(save, &QPushButton::clicked, this, [this] { save_channel(); });
    mode_grid->addWidget(save, static_cast<int>(std::size(kModeLeft)), 0, 1, 2);

    // Scanning and channels.
    auto* scan_box = new QGroupBox("SCANNING/CHANNEL SELECTION", this);
    auto* scan_layout = new QGridLayout(scan_box);
    auto* start = make_button("&START", scan_box);
    connect(start, &QPushButton::clicked, this, [this] { start_scan(); });
    auto* stop = make_button("S&TOP", scan_box);
    connect(stop, &QPushButton::clicked, this, [this] { post_scan(API_STOP_SCAN); });
    auto* pause = make_button("PAUSE", scan_box);
    connect(pause, &QPushButton::clicked, this, [this] { post_scan(API_STOP_SCAN); });
    auto* up_ch = make_button("U&P CH", scan_box);
    connect(up_ch, &QPushButton::clicked, this, [] {
        radio_step_forward();
        con_update_status();
    });
    auto* down_ch = make_button("D&N CH", scan_box);
    connect(down_ch, &QPushButton::clicked, this, [] {
        radio_step_back();
        con_update_status();
    });
    scan_layout->addWidget(start, 0, 0);
    scan_layout->addWidget(stop, 0, 1);
    scan_layout->addWidget(pause, 0, 2);
    scan_layout->addWidget(up_ch, 1, 0);
    scan_layout->addWidget(down_ch, 1, 1);

    // Receive volume (top of the slider is full volume), mute and quit.
    volume_group_ = new QGroupBox("RX VOL", this);
    auto* volume_layout = new QVBoxLayout(volume_group_);
    volume_ = new QSlider(Qt::Vertical, volume_group_);
    volume_->setInvertedAppearance(true);
    volume_->setInvertedControls(true);
    volume_layout->addWidget(volume_, 0, Qt::AlignHCenter);
    connect(volume_, &QSlider::valueChanged, this, [this](int position) { volume_moved(position); });
    auto* mute = make_button("MUTE", this);
    connect(mute, &QPushButton::clicked, this, [] { radio_toggle_mute(); });
    auto* quit = make_button("QUIT", this);
    connect(quit, &QPushButton::clicked, this, &QDialog::accept);

    // Kept hidden: the RigExpert interface's PTT bytes.
    auto* ptt_on = make_button("RigExpert PTT On", this);
    connect(ptt_on, &QPushButton::clicked, this, [] { cat_rigexpert_ptt_on(); });
    ptt_on->hide();
    auto* ptt_off = make_button("RigExpert PTT Off", this);
    connect(ptt_off, &QPushButton::clicked, this, [] { cat_rigexpert_ptt_off(); });
    ptt_off->hide();

    auto* left = new QVBoxLayout;
    left->addLayout(displays);
    left->addWidget(meter);
    left->addWidget(scale);
    left->addLayout(receiver);
    auto* keys_and_steps = new QHBoxLayout;
    keys_and_steps->addLayout(keypad);
    keys_and_steps->addWidget(step_box);
    left->addLayout(keys_and_steps);
    left->addWidget(scan_box);
    auto* right = new QVBoxLayout;
    right->addWidget(volume_group_, 1);
    right->addWidget(mute);
    right->addWidget(quit);
    // The keypad, steps, scan and mode buttons scroll where the screen is
    // too small for the panel; volume, MUTE and QUIT stay in view.
    auto* body = new QWidget(this);
    auto* controls = new QHBoxLayout(body);
    controls->setContentsMargins(0, 0, 0, 0);
    controls->addLayout(left);
    controls->addWidget(mode_box);
    auto* top = new QHBoxLayout(this);
    top->addWidget(dlg_scroll_body(body, QSize(40 + right->sizeHint().width(), 60)), 1);
    top->addLayout(right);
    OnInitDialog();
}

void CRadioControlPanelDlg::OnInitDialog() {
    panel_hz_ = 0;
    entry_text_.clear();
    mode_text_.clear();
    step_hz_ = kSteps[kStartStep].hz;
    typing_ = false;
    rec_->number = 0;
    if (const ChannelRecord* ch = db_channel(db_current_channel())) {
        entry_text_ = QString::asprintf(" %d", ch->rx_freq);
        panel_hz_ = ch->rx_freq;
        if (const char* m = shown_mode(ch->rx_mode, false, false)) mode_text_ = m;
    }
    const bool has_volume =
        any_of(db_get_radio_model(), {kK505dsp, kTt550, kTt550ma, kPcr1000, kPcr1500, kRx320, kTci8174});
    if (has_volume) {
        QSignalBlocker quiet(volume_);
        volume_->setRange(0, 100);
        volume_->setValue(100 - radio_get_volume());
    }
    volume_->setVisible(has_volume);
    volume_group_->setVisible(has_volume);
    steps_->button(kStartStep)->setChecked(true);
    redraw();
}

QPushButton* CRadioControlPanelDlg::button(const QString& caption) const {
    for (QPushButton* b : findChildren<QPushButton*>()) {
        if (b->text() == caption) return b;
    }
    return nullptr;
}

void CRadioControlPanelDlg::redraw() {
    frequency_display_->setText(entry_text_);
    mode_display_->setText(mode_text_);
}

void CRadioControlPanelDlg::ShowChannel(const ChannelRecord* ch) {
    if (!ch) return;
    // A number being typed stays until it is entered or cleared, whatever
    // the scan tunes meanwhile.
    if (!typing_) entry_text_ = QString::asprintf(" %d", ch->rx_freq);
    panel_hz_ = ch->rx_freq;
    if (const char* m = shown_mode(ch->rx_mode, true, true)) mode_text_ = m;
    redraw();
}

void CRadioControlPanelDlg::key(char c) {
    if (typing_) {
        entry_text_ += QChar::fromLatin1(c);
    } else {
        entry_text_ = QString(QChar::fromLatin1(c));
        typing_ = true;
    }
    redraw();
}

void CRadioControlPanelDlg::clear_entry() {
    entry_text_.clear();
    typing_ = true;
    redraw();
}

void CRadioControlPanelDlg::delete_key() {
    if (typing_) {
        entry_text_.chop(1);
    } else {
        entry_text_.clear();
        typing_ = true;
    }
    redraw();
}

void CRadioControlPanelDlg::enter(double multiplier) {
    if (!typing_) return;
    double hz = std::trunc(leading_number(entry_text_) * multiplier);
    if (hz < kLowestHz) hz = kLowestHz;
    if (hz > kHighestHz) hz = kHighestHz;
    show_frequency(static_cast<int>(hz));
    rec_->rx_freq = panel_hz_;
    rec_->tx_freq = panel_hz_;
    tune();
    typing_ = false;
    redraw();
}

void CRadioControlPanelDlg::show_frequency(int hz) {
    panel_hz_ = hz;
    entry_text_ = QString::asprintf(" %d", hz);
}

void CRadioControlPanelDlg::step(int direction) {
    const long long next = static_cast<long long>(panel_hz_) + static_cast<long long>(direction) * step_hz_;
    if (next > kHighestHz) {
        show_frequency(kHighestHz);
    } else if (next < kLowestHz) {
        show_frequency(kLowestHz);
    } else {
        show_frequency(static_cast<int>(next));
        rec_->rx_freq = panel_hz_;
        rec_->tx_freq = panel_hz_;
        tune();
    }
    redraw();
}

void CRadioControlPanelDlg::tune() {
    const ChannelRecord* stored = db_put_channel(rec_, 0);
    radio_tune_channel(stored ? *stored : *rec_);
    // The status bar shows what the radio is tuned to now.
    con_update_status();
}

void CRadioControlPanelDlg::keyPressEvent(QKeyEvent* e) {
    const QString text = e->text();
    const QChar c = text.isEmpty() ? QChar() : text.at(0);
    if (c.isDigit()) {
        key(c.toLatin1());
    } else if (c == '.' || c == '*' || c == ',') {
        key('.');
    } else if (c == 'k' || c == 'K') {
        enter(1000.0);
    } else if (c == 'm' || c == 'M') {
        enter(1000000.0);
    } else if (e->key() == Qt::Key_Backspace || e->key() == Qt::Key_Delete) {
        delete_key();
    } else if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        enter(1.0);
    } else {
        QDialog::keyPressEvent(e);
        return;
    }
    e->accept();
}

void CRadioControlPanelDlg::ft817_tune() {
    const ChannelRecord* stored = db_put_channel(rec_, 0);
    cat_ft817_tune(stored ? *stored : *rec_);
}

void CRadioControlPanelDlg::mode_button(const QString& caption) {
    const int model = db_get_radio_model();
    auto set_mode = [this](const char* text, int mode) {
        mode_text_ = text;
        rec_->rx_mode = mode;
        rec_->tx_mode = mode;
    };
    auto store = [this] { db_put_channel(rec_, 0); };
    // The plain modes: every radio, the FT817DIG through its own builder.
    struct Plain {
        const char* caption;
        const char* text;
        int mode;
    };
    static const Plain kPlain[] = {
        {"LSB", " LSB ", kLsb}, {"USB", " USB ", kUsb},   {"CW", " CW  ", kCw},
        {"FM", " FM  ", kFm},   {"AM/SAM", " AM  ", kAm},
    };
    for (const Plain& p : kPlain) {
        if (caption == p.caption) {
            set_mode(p.text, p.mode);
            if (model == kFt817Dig) ft817_tune();
            else tune();
            redraw();
            return;
        }
    }
    if (caption == "PKT-U") {
        set_mode(" PKT ", kPkt);
        if (model == kFt817Dig) {
            db_select_channel(0);
            ft817_tune();
        } else {
            tune();
        }
    } else if (caption == "CW-R") {
        set_mode(" CW-R  ", kCwR);
        store();
        if (model == kFt817Dig) cat_ft817_tune(*rec_);
        else if (model == kFt817 || model == kFt920) radio_tune_channel(*rec_);
    } else if (caption == "CW-N") {
        set_mode(" CW-N  ", kCwN);
        store();
        if (any_of(model, {kFt650, kFt890, kFt920, kFt990, kFt1000mp, kFt1000mpQss})) radio_tune_channel(*rec_);
    } else if (caption == "AM-N") {
        set_mode(" AM-N  ", kAmN);
        store();
        if (any_of(model, {kFt650, kFt890, kFt920, kFt990, kFt1000mp, kFt1000mpQss, kPcr1000, kPcr1500, kRx320}))
            radio_tune_channel(*rec_);
    } else if (caption == "DIG-U") {
        if (model == kFt817Dig || model == kFt920) {
            if (model == kFt817Dig) set_mode(" FT817 DIG ", kDig);
            else set_mode(" DIG-U ", kDigU);
            tune();
        }
    } else if (caption == "DIG-L") {
        mode_text_ = " DIG-L ";
        if (model == kFt920) {
            set_mode(" DIG-L ", kDigL);
            tune();
        }
    } else if (caption == "FM-N/W") {
        store();
        if (model == kFt1000mp) {
            set_mode(" FM-W  ", kFmW);
            store();
        }
    } else if (caption == "F/PSK") {
        if (model == kTt585) {
            set_mode(" FSK ", kFsk);
            store();
            cat_tt585_tune(*rec_);
        } else {
            radio_tune_channel(*rec_);
        }
    } else if (caption == "ISB") {
        if (any_of(model, {kHf2050, kRx330, kRx331, kRx340, kRf590a, kTci8174})) {
            set_mode(" ISB ", kIsb);
            store();
        }
        radio_tune_channel(*rec_);
    }
    // "RTTY-L", "RTTY-U", "PKT-L" and "F/PSK-R" do nothing.
    redraw();
}

void CRadioControlPanelDlg::save_channel() {
    // These stay set whatever the operator answers.
    rec_->attn = 0;
    rec_->atu = 0;
    rec_->permission = kPermRxOnly;
    rec_->self_index = 0;
    rec_->antenna = 0;
    rec_->tx_audio = 0;
    rec_->groups = 1;
    rec_->usage = kUsageBoth;
    rec_->key_index = 0;
    rec_->sound_countdown = 0;
    QMessageBox confirm(QMessageBox::NoIcon, "Are you sure !", QString(), QMessageBox::Ok | QMessageBox::Cancel, this);
    if (confirm.exec() != QMessageBox::Ok) return;
    if (rec_->rx_freq != 0) db_add_channel(rec_);
}

void CRadioControlPanelDlg::post_scan(int type) {
    if (ApiEvent* ev = evt_alloc(0)) {
        ev->type = type;
        evt_post_wait(ev);
    }
}

void CRadioControlPanelDlg::start_scan() {
    post_scan(API_TOGGLE_SCAN);
    if (db_get_twa() == 0) {
        db_set_twa(180);
        con_print("[%s][%s][OPTIONS: TWA RESET TO 180 FROM 0 AT SCANNING START]\n", con_time_text().c_str(),
                  con_channel_text(db_current_channel()).c_str());
    }
    if (const ChannelRecord* ch = db_channel(db_current_channel())) {
        entry_text_ = QString::asprintf(" %d", ch->rx_freq);
        panel_hz_ = ch->rx_freq;
        if (const char* m = shown_mode(ch->rx_mode, true, false)) mode_text_ = m;
        redraw();
    }
}

void CRadioControlPanelDlg::volume_moved(int position) {
    const int level = 100 - position;
    if (level != radio_get_volume()) radio_set_volume(level);
}

void dlg_open_radio_control(QWidget* parent) {
    CRadioControlPanelDlg panel(&g_working, parent);
    g_open_panel = &panel;
    panel.exec();
    g_open_panel = nullptr;
}

bool dlg_radio_control_open() { return g_open_panel != nullptr; }

void dlg_radio_control_status_update() {
    if (g_open_panel) g_open_panel->ShowChannel(db_channel(db_current_channel()));
}
