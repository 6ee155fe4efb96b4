// Yaesu five-byte command sets.
#include "radio/cat/yaesu.h"

#include <array>
#include <cstdio>

#include "core/db.h"
#include "core/db_scan.h"
#include "platform/plat_time.h"
#include "radio/radio.h"
#include "radio/radio_ops.h"

namespace {

constexpr int kStepPauseMs = 200;
constexpr int kSplitPauseMs = 100;
// FT920DATA: the receive frequency of its data channel is the mark tone
// (2,125 Hz) above the dial.
constexpr int kDataOffsetHz = 2125;

enum YaesuSet : int {
    S_FRG100,
    S_FRG8800,
    S_FT600,
    S_FT650,
    S_FT757,
    S_FT767,
    S_FT817,
    S_FT847,
    S_FT890,
    S_FT920,
    S_FT980,
    S_FT990,
    S_FT1000,
    kYaesuSets
};

// Mode table columns.
enum ModeColumn : int {
    C_FRG100,
    C_FRG8800,
    C_FT600,
    C_FT650,
    C_FT767,
    C_FT817,
    C_FT847,
    C_FT890,
    C_FT920,
    C_FT920_SUB,
    C_FT980,
    C_FT990,
    C_FT1000_SUB,
    kColumns
};

constexpr int X = -1;  // no mode block
// Mode codes by RadioMode 0..22 and column.
constexpr int kModes[23][kColumns] = {
    /* 0 LSB   */ {0x00, 0x01, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x80, 0x10, 0x00, 0x80},
    /* 1 USB   */ {0x01, 0x02, 0x01, 0x01, 0x11, 0x01, 0x01, 0x01, 0x01, 0x81, 0x11, 0x01, 0x81},
    /* 2 CW    */ {0x03, 0x0B, 0x02, 0x02, 0x12, 0x02, 0x02, 0x02, 0x03, 0x83, 0x13, 0x02, 0x82},
    /* 3 FM    */ {0x06, 0x0C, X, 0x08, 0x14, 0x08, 0x08, 0x06, 0x06, 0x86, 0x17, 0x06, 0x86},
    /* 4 FMW   */ {0x07, X, X, X, X, X, X, X, X, X, X, X, X},
    /* 5 AM    */ {0x04, 0x00, 0x04, 0x04, 0x13, 0x04, 0x04, 0x04, 0x04, 0x84, 0x14, 0x04, 0x84},
    /* 6 FSK   */ {X, X, X, X, X, X, X, X, X, X, 0x16, X, X},
    /* 7 RTTY  */ {0x00, 0x01, X, X, X, X, X, X, X, X, X, X, X},
    /* 8 CW_R  */ {X, X, X, X, 0x12, 0x03, 0x03, X, 0x02, 0x82, X, 0x03, 0x83},
    /* 9       */ {X, X, X, X, X, X, X, X, X, X, X, X, X},
    /* 10      */ {X, X, X, X, X, X, X, X, X, X, X, X, X},
    /* 11 CW-N */ {X, 0x03, 0x03, 0x82, X, X, 0x82, 0x03, X, X, 0x12, X, X},
    /* 12      */ {X, X, X, X, X, X, 0x83, X, X, X, X, X, X},
    /* 13 AM-N */ {X, 0x08, X, X, X, X, X, 0x05, X, X, 0x15, X, X},
    /* 14 DIG  */ {X, X, X, X, X, 0x0A, X, X, X, X, X, X, X},
    /* 15      */ {X, X, X, X, X, X, X, X, X, X, X, X, X},
    /* 16 PKT  */ {X, X, X, X, 0x15, 0x0C, X, X, X, 0x88, X, 0x0B, 0x8B},
    /* 17      */ {X, X, X, 0x88, X, X, 0x88, X, 0x07, 0x87, X, X, X},
    /* 18 FM-W */ {X, 0x04, X, X, 0x14, X, X, X, X, X, 0x17, 0x07, 0x87},
    /* 19      */ {X, X, 0x09, X, X, X, X, X, X, X, X, X, X},
    /* 20      */ {X, X, 0x08, X, X, X, X, X, X, X, X, X, X},
    /* 21 DIG-L*/ {X, X, X, X, X, X, X, X, 0x08, 0x88, X, X, X},
    /* 22 DIG-U*/ {X, X, X, X, X, X, X, X, 0x0A, 0x8A, X, X, X},
};

enum Forget : int { FORGET_SETUP_ONLY, FORGET_FIXED, FORGET_FIXED_BUT_PTT };

struct YaesuModel {
    int model;
    YaesuSet set;
    const char* settings;
    bool big_endian;       // frequency big-endian with opcode 01
    std::uint8_t freq_op;  // main (receive) frequency opcode
    ModeColumn column;
    bool ptt;  // has the PTT blocks of its set
    Forget forget;
};

constexpr const char* k4800 = "4800,N,8,2";
constexpr std::array kModels = {
    YaesuModel{RADIO_MODEL_FT650, S_FT650, k4800, true, 0x01, C_FT650, true, FORGET_FIXED},
    YaesuModel{RADIO_MODEL_FT757GX, S_FT757, k4800, false, 0x0A, C_FT890, false, FORGET_SETUP_ONLY},
    YaesuModel{RADIO_MODEL_FT767, S_FT767, k4800, false, 0x08, C_FT767, false, FORGET_SETUP_ONLY},
    YaesuModel{RADIO_MODEL_FT600, S_FT600, k4800, false, 0x0A, C_FT600, true, FORGET_SETUP_ONLY},
    YaesuModel{RADIO_MODEL_FT817, S_FT817, "38400,N,8,2", true, 0x01, C_FT817, true, FORGET_FIXED},
    YaesuModel{RADIO_MODEL_FT817DIG, S_FT817, "38400,N,8,2", true, 0x01, C_FT817, true, FORGET_FIXED},
    YaesuModel{RADIO_MODEL_FT847, S_FT847, "57600,N,8,2", true, 0x01, C_FT847, true, FORGET_FIXED},
    YaesuModel{RADIO_MODEL_FT890, S_FT890, k4800, false, 0x0A, C_FT890, true, FORGET_FIXED_BUT_PTT},
    YaesuModel{RADIO_MODEL_FT920, S_FT920, k4800, false, 0x0A, C_FT920, true, FORGET_FIXED_BUT_PTT},
    YaesuModel{RADIO_MODEL_FT920DATA, S_FT920, k4800, false, 0x0A, C_FT920, true, FORGET_FIXED_BUT_PTT},
    YaesuModel{RADIO_MODEL_FT980, S_FT980, k4800, false, 0x08, C_FT980, false, FORGET_SETUP_ONLY},
    YaesuModel{RADIO_MODEL_FT990, S_FT990, k4800, false, 0x0A, C_FT990, true, FORGET_FIXED_BUT_PTT},
    YaesuModel{RADIO_MODEL_FT1000MP, S_FT1000, k4800, false, 0x0A, C_FT990, true, FORGET_FIXED_BUT_PTT},
    YaesuModel{RADIO_MODEL_FT1000MP_QSS, S_FT1000, k4800, false, 0x8A, C_FT1000_SUB, true, FORGET_FIXED_BUT_PTT},
    YaesuModel{RADIO_MODEL_FRG100, S_FRG100, k4800, false, 0x0A, C_FRG100, false, FORGET_SETUP_ONLY},
    // The FRG-8800's own opcodes: 01 sets the frequency, 80 the mode.
    YaesuModel{RADIO_MODEL_FRG8800, S_FRG8800, k4800, false, 0x01, C_FRG8800, false, FORGET_SETUP_ONLY},
    YaesuModel{RADIO_MODEL_FT897, S_FT817, k4800, true, 0x01, C_FT817, true, FORGET_FIXED},
};

const YaesuModel* find(int model) {
    for (const YaesuModel& m : kModels) {
        if (m.model == model) return &m;
    }
    return nullptr;
}

// The channel a set last tuned (a value: the tuned record may be a copy).
struct Remembered {
    bool valid;
    int rx_hz;
    int rx_mode;
};
std::array<Remembered, kYaesuSets> g_remembered{};

void forget(const YaesuModel& m) { g_remembered[static_cast<std::size_t>(m.set)].valid = false; }

void block(std::uint8_t p0, std::uint8_t p1, std::uint8_t p2, std::uint8_t p3, std::uint8_t op) {
    const std::uint8_t b[kYaesuBlockBytes] = {p0, p1, p2, p3, op};
    radio_send(b, kYaesuBlockBytes);
}

// A block of the model's set. The FT-767 echoes every block and acts on it
// only once the computer acknowledges the echo (00 00 00 00 0B): the
// acknowledgement follows each block through the paced queue.
void send_block(const YaesuModel& m, std::uint8_t p0, std::uint8_t p1, std::uint8_t p2, std::uint8_t p3,
                std::uint8_t op) {
    block(p0, p1, p2, p3, op);
    if (m.set == S_FT767) block(0, 0, 0, 0, 0x0B);
}

// A fixed command of the set: forgets where the set's fixed commands do.
void fixed(const YaesuModel& m, std::uint8_t p3, std::uint8_t op, bool is_ptt = false) {
    if (m.forget == FORGET_FIXED || (m.forget == FORGET_FIXED_BUT_PTT && !is_ptt)) forget(m);
    send_block(m, 0, 0, 0, p3, op);
}

void freq_block(const YaesuModel& m, long long hz, std::uint8_t op) {
    std::uint8_t p[4];
    if (m.big_endian) cat_yaesu_freq_be(hz, p);
    else cat_yaesu_freq_le(hz, p);
    // The FRG-8800 tunes in 25 Hz steps: the low nibble of P0 is the step
    // within the 100 Hz digit as a bit (1, 2, 4, 8), not the 10 Hz digit.
    if (m.set == S_FRG8800) p[0] = static_cast<std::uint8_t>((p[0] & 0xF0) | (1 << ((hz % 100) / 25)));
    send_block(m, p[0], p[1], p[2], p[3], op);
}

void mode_block(const YaesuModel& m, int mode, ModeColumn column) {
    if (mode < 0 || mode > 22) return;
    int code = kModes[mode][column];
    if (code < 0) return;
    auto c = static_cast<std::uint8_t>(code);
    if (column == C_FT650 || column == C_FT817 || column == C_FT847) send_block(m, c, 0, 0, 0, 0x07);
    else if (m.set == S_FRG8800) send_block(m, 0, 0, 0, c, 0x80);
    else send_block(m, 0, 0, 0, c, (m.set == S_FT767 || m.set == S_FT980) ? 0x0A : 0x0C);
}

void log_setup(const char* text) {
    char body[96];
    std::snprintf(body, sizeof body, "Radio Setup: %s]", text);
    radio_log(body);
}

void reminders(const char* keys) {
    for (const char* k = keys; *k != '\0'; ++k) {
        switch (*k) {
            case 'A': log_setup("Please set your CLARIFIER to OFF"); break;
            case 'B': log_setup("Please set your IF SHIFT to CENTER"); break;
            case 'C': log_setup("Please select FILTERS of 2.4Khz or wider"); break;
            case 'D': log_setup("Please set your AGC to FAST"); break;
            case 'E': log_setup("Please set your NOISE BLANKER to OFF"); break;
            case 'F': log_setup("Please set your SPEECH PROCESSOR (PROC) to OFF"); break;
            case 'G': log_setup("Please set your DIGITAL NOTCH FILTER to OFF"); break;
            case 'H': log_setup("Please set SPLIT VFO set to OFF"); break;
            case 'I': log_setup("Please set your NOTCH FILTER to OFF"); break;
            case 'J': log_setup("Please set your DSP NOISE REDUCTION to OFF"); break;
            case 'K': log_setup("Please set your DSP FILTER to OFF"); break;
            case 'L': log_setup("Please set your IPO to OFF"); break;
            default: break;
        }
    }
}

void step_pause() { plat_sleep_ms(kStepPauseMs); }

void remember(const YaesuModel& m, const ChannelRecord& ch) {
    g_remembered[static_cast<std::size_t>(m.set)] = Remembered{true, ch.rx_freq, ch.rx_mode};
}

bool mode_changed(const YaesuModel& m, int mode) {
    const Remembered& r = g_remembered[static_cast<std::size_t>(m.set)];
    return !r.valid || r.rx_mode != mode;
}

void run_setup(const YaesuModel& m) {
    switch (m.model) {
        case RADIO_MODEL_FT650:
            log_setup("FT-650 being initialized");
            step_pause();
            fixed(m, 0x00, 0x00);
            step_pause();
            reminders("ABCDEFG");
            log_setup("FT-650 has been initialized");
            return;
        case RADIO_MODEL_FT757GX:
            step_pause();
            forget(m);
            block(0, 0, 0, 0, 0x04);
            log_setup("FT-757 has been initialized");
            return;
        case RADIO_MODEL_FT767:
            // CAT on first: the FT-767 ignores every other block until then.
            step_pause();
            forget(m);
            send_block(m, 0, 0, 0, 0, 0x00);
            send_block(m, 0, 0, 0, 0, 0x04);
            reminders("HADFIE");
            log_setup("FT-767 has been initialized");
            return;
        case RADIO_MODEL_FT600:
            log_setup("FT-600 being initialized");
            step_pause();
            forget(m);
            log_setup("FT-600 has been initialized");
            return;
        case RADIO_MODEL_FT817:
            log_setup("FT-817 being initialized");
            step_pause();
            fixed(m, 0x00, 0x00);
            log_setup("FT-817 Clarifier set to OFF");
            step_pause();
            fixed(m, 0x00, 0x85);
            log_setup("FT-817 Split set to OFF");
            step_pause();
            fixed(m, 0x00, 0x82);
            log_setup("FT-817 has been initialized");
            return;
        case RADIO_MODEL_FT817DIG:
            log_setup("FT-817DIG being initialized");
            step_pause();
            fixed(m, 0x00, 0x00);
            log_setup("FT-817DIG Clarifier set to OFF");
            fixed(m, 0x00, 0x85);
            step_pause();
            log_setup("FT-817DIG Split set to OFF");
            fixed(m, 0x00, 0x82);
            step_pause();
            log_setup("FT-817DIG has been initialized");
            return;
        case RADIO_MODEL_FT897:
            step_pause();
            fixed(m, 0x00, 0x00);
            return;
        case RADIO_MODEL_FT847:
            log_setup("FT-847 being initialized");
            step_pause();
            fixed(m, 0x00, 0x00);
            log_setup("FT-847 SATELLITE set to OFF");
            fixed(m, 0x00, 0x8E);
            step_pause();
            reminders("ABCDEFGJK");
            log_setup("FT-847 has been initialized");
            return;
        case RADIO_MODEL_FT890:
            log_setup("FT-890/Generic Yaesu being initialized");
            step_pause();
            forget(m);
            log_setup("FT-890 SPLIT set to OFF");
            fixed(m, 0x00, 0x01);
            step_pause();
            log_setup("FT-890 CLARIFIER set to OFF");
            fixed(m, 0x01, 0x09);
            step_pause();
            reminders("CDFIELB");
            log_setup("FT-890/Generic Yaesu has been initialized");
            return;
        case RADIO_MODEL_FT920:
        case RADIO_MODEL_FT920DATA:
            log_setup(m.model == RADIO_MODEL_FT920 ? "FT-920 being initialized" : "FT-920DATA being initialized");
            step_pause();
            forget(m);
            log_setup("FT-920 supports SPLIT MODE for QS/S");
            log_setup("FT-920 CLARIFIER set to OFF");
            fixed(m, 0x01, 0x09);
            step_pause();
            reminders("CDFIELB");
            log_setup(m.model == RADIO_MODEL_FT920 ? "FT-920 has been initialized" : "FT-920DATA has been initialized");
            return;
        case RADIO_MODEL_FT980:
            step_pause();
            forget(m);
            step_pause();
            reminders("HADFIE");
            block(0, 0, 0, 0x0F, 0x05);
            step_pause();
            log_setup("FT-980 IF SHIFT set to CENTER");
            block(0, 0, 0, 0xFE, 0x04);
            step_pause();
            log_setup("FT-980 IF WIDTH set to WIDE");
            log_setup("FT-980 has been initialized");
            return;
        case RADIO_MODEL_FT990:
            log_setup("FT-990/Generic Yaesu being initialized");
            step_pause();
            forget(m);
            log_setup("FT-990 set to VFO A");
            fixed(m, 0x00, 0x05);
            step_pause();
            log_setup("FT-990 supports SPLIT MODE for QS/S");
            log_setup("FT-990 CLARIFIER set to OFF");
            fixed(m, 0x00, 0x09);
            step_pause();
            reminders("CDFIELB");
            log_setup("FT-990/Generic Yaesu has been initialized");
            return;
        case RADIO_MODEL_FT1000MP:
            log_setup("FT-1000 being initialized");
            step_pause();
            log_setup("FT-1000 SPLIT set to OFF");
            fixed(m, 0x00, 0x01);
            step_pause();
            log_setup("FT-1000 RX CLARIFIER set to OFF");
            fixed(m, 0x01, 0x09);
            step_pause();
            log_setup("FT-1000 TX CLARIFIER set to OFF");
            fixed(m, 0x81, 0x09);
            step_pause();
            reminders("CDFIE");
            forget(m);
            step_pause();
            log_setup("FT-1000 has been initialized");
            return;
        case RADIO_MODEL_FT1000MP_QSS:
            log_setup("FT-1000MP being initialized for QS/S");
            step_pause();
            forget(m);
            log_setup("FT-1000MP uses DUAL in partial support of QS/S");
            reminders("CDFIELB");
            log_setup("FT-1000MP has been initialized for QS/S");
            return;
        case RADIO_MODEL_FRG100:
            log_setup("FRG-100B being initialized");
            forget(m);
            log_setup("FRG-100B has been initialized");
            return;
        case RADIO_MODEL_FRG8800:
            log_setup("FRG-8800 being initialized");
            forget(m);
            log_setup("FRG-8800 has been initialized");
            return;
        default: return;
    }
}

}  // namespace

void cat_yaesu_freq_le(long long hz, std::uint8_t out[4]) {
    auto f = static_cast<unsigned long long>(hz < 0 ? 0 : hz);
    unsigned long long below = f % 10000000ULL;
    auto digit = [&](unsigned long long div) { return static_cast<unsigned>((below / div) % 10); };
    out[3] = static_cast<std::uint8_t>(f / 10000000ULL);
    out[2] = static_cast<std::uint8_t>(digit(1000000) * 16 + digit(100000));
    out[1] = static_cast<std::uint8_t>(digit(10000) * 16 + digit(1000));
    out[0] = static_cast<std::uint8_t>(digit(100) * 16 + digit(10));
}

void cat_yaesu_freq_be(long long hz, std::uint8_t out[4]) {
    auto f = static_cast<unsigned long long>(hz < 0 ? 0 : hz);
    auto digit = [&](unsigned long long div) { return static_cast<unsigned>((f / div) % 10); };
    out[0] = static_cast<std::uint8_t>((f / 100000000ULL) * 16 + digit(10000000));
    out[1] = static_cast<std::uint8_t>(digit(1000000) * 16 + digit(100000));
    out[2] = static_cast<std::uint8_t>(digit(10000) * 16 + digit(1000));
    out[3] = static_cast<std::uint8_t>(digit(100) * 16 + digit(10));
}

bool cat_yaesu_setup(int model) {
    const YaesuModel* m = find(model);
    if (m == nullptr) return true;
    if (!radio_setup_open_cat(m->settings, 0x0A, 0x0A)) return false;
    run_setup(*m);
    return true;
}

void cat_yaesu_tune(int model, const ChannelRecord& ch) {
    const YaesuModel* m = find(model);
    if (m == nullptr) return;
    const Remembered before = g_remembered[static_cast<std::size_t>(m->set)];
    switch (m->model) {
        case RADIO_MODEL_FT817:
        case RADIO_MODEL_FT897: cat_ft817_tune(ch); return;
        case RADIO_MODEL_FT817DIG:
            freq_block(*m, ch.rx_freq, 0x01);
            step_pause();
            mode_block(*m, 14, m->column);
            step_pause();
            break;
        case RADIO_MODEL_FT757GX: freq_block(*m, ch.rx_freq, 0x0A); break;
        case RADIO_MODEL_FT890:
            freq_block(*m, ch.rx_freq, 0x0A);
            mode_block(*m, ch.rx_mode, m->column);
            break;
        case RADIO_MODEL_FT920DATA:
            freq_block(*m, ch.rx_freq - kDataOffsetHz, 0x0A);
            mode_block(*m, ch.rx_mode == 1 ? 22 : 21, m->column);
            break;
        case RADIO_MODEL_FRG100:
        case RADIO_MODEL_FRG8800:
            if (!before.valid || before.rx_hz != ch.rx_freq) freq_block(*m, ch.rx_freq, m->freq_op);
            if (mode_changed(*m, ch.rx_mode)) mode_block(*m, ch.rx_mode, m->column);
            break;
        case RADIO_MODEL_FT600:
            freq_block(*m, ch.rx_freq, 0x0A);
            freq_block(*m, ch.tx_freq, 0x8A);
            if (mode_changed(*m, ch.rx_mode)) mode_block(*m, ch.rx_mode, m->column);
            break;
        default:
            freq_block(*m, ch.rx_freq, m->freq_op);
            if (mode_changed(*m, ch.rx_mode)) mode_block(*m, ch.rx_mode, m->column);
            break;
    }
    remember(*m, ch);
}

void cat_ft817_tune(const ChannelRecord& ch) {
    const YaesuModel& m = *find(63);
    bool was_remembered = g_remembered[static_cast<std::size_t>(m.set)].valid;
    freq_block(m, ch.rx_freq, 0x01);
    step_pause();
    mode_block(m, ch.rx_mode, m.column);
    if (was_remembered) step_pause();
    remember(m, ch);
}

void cat_yaesu_ptt_on(int model) {
    const YaesuModel* m = find(model);
    if (m == nullptr || !m->ptt) return;
    if (m->big_endian) fixed(*m, 0x00, 0x08, true);
    else fixed(*m, 0x01, 0x0F, true);
}

void cat_yaesu_ptt_off(int model) {
    const YaesuModel* m = find(model);
    if (m == nullptr || !m->ptt) return;
    if (m->big_endian) fixed(*m, 0x00, 0x88, true);
    else fixed(*m, 0x00, 0x0F, true);
}

bool cat_yaesu_has_atu(int model) {
    const YaesuModel* m = find(model);
    return m != nullptr && (m->set == S_FT890 || m->set == S_FT920 || m->set == S_FT990 || m->set == S_FT1000);
}

void cat_yaesu_atu(int model, bool on) {
    if (cat_yaesu_has_atu(model)) fixed(*find(model), on ? 0x01 : 0x00, 0x81);
}

void cat_yaesu_atu_tune(int model) {
    if (cat_yaesu_has_atu(model)) fixed(*find(model), 0x00, 0x82);
}

void cat_yaesu_split_step(int model, bool tx_changed, long long rx_hz, int scan_rx_mode, int scan_tx_mode) {
    const YaesuModel* m = find(model);
    if (m == nullptr) return;
    if ((model == RADIO_MODEL_FT920 || model == RADIO_MODEL_FT920DATA) && tx_changed) {
        bool data = model == RADIO_MODEL_FT920DATA;
        freq_block(*m, data ? rx_hz - kDataOffsetHz : rx_hz, 0x8A);
        plat_sleep_ms(kSplitPauseMs);
        mode_block(*m, data ? (scan_rx_mode == 1 ? 22 : 21) : scan_tx_mode, C_FT920_SUB);
        plat_sleep_ms(kSplitPauseMs);
    } else if (model == RADIO_MODEL_FT990 && tx_changed) {
        fixed(*m, 0x00, 0x85);
        plat_sleep_ms(kSplitPauseMs);
    } else if (model == RADIO_MODEL_FT1000MP_QSS) {
        freq_block(*m, rx_hz, 0x0A);
        plat_sleep_ms(kSplitPauseMs);
        mode_block(*m, scan_tx_mode, C_FT990);
        plat_sleep_ms(kSplitPauseMs);
    }
}

void cat_yaesu_scan_start(int model) {
    if (model == RADIO_MODEL_FT920 || model == RADIO_MODEL_FT920DATA || model == RADIO_MODEL_FT990)
        fixed(*find(model), 0x01, 0x01);
    else if (model == RADIO_MODEL_FT1000MP_QSS) fixed(*find(model), 0x01, 0x83);
    else return;
    step_pause();
}

void cat_yaesu_scan_stop(int model) {
    if (model == RADIO_MODEL_FT920 || model == RADIO_MODEL_FT920DATA || model == RADIO_MODEL_FT990)
        fixed(*find(model), 0x00, 0x01);
    else if (model == RADIO_MODEL_FT1000MP_QSS) fixed(*find(model), 0x00, 0x83);
    else return;
    step_pause();
}

void cat_yaesu_release(int model) {
    const YaesuModel* m = find(model);
    if (m == nullptr) return;
    switch (model) {
        case RADIO_MODEL_FT650:
        case RADIO_MODEL_FT847: fixed(*m, 0x00, 0x80); return;
        case RADIO_MODEL_FT757GX: fixed(*m, 0x00, 0x04); return;
        case RADIO_MODEL_FT767: fixed(*m, 0x01, 0x00); return;
        case RADIO_MODEL_FT817:
        case RADIO_MODEL_FT817DIG:
        case RADIO_MODEL_FT897:
            mode_block(*m, 1, m->column);
            fixed(*m, 0x00, 0x80);
            return;
        case RADIO_MODEL_FT920:
        case RADIO_MODEL_FT920DATA:
        case RADIO_MODEL_FT990: fixed(*m, 0x00, 0x01); return;
        case RADIO_MODEL_FT980: fixed(*m, 0x00, 0x00); return;
        case RADIO_MODEL_FT1000MP_QSS:
            fixed(*m, 0x00, 0x83);
            step_pause();
            fixed(*m, 0x00, 0x01);
            step_pause();
            fixed(*m, 0x00, 0x05);
            return;
        case RADIO_MODEL_FRG8800: fixed(*m, 0x80, 0x00); return;
        default: return;  // FT600, FT890, FT1000MP, FRG100
    }
}

void cat_yaesu_parse_reply(int model, const char* line, int length) {
    if (model == RADIO_MODEL_FT650 || model == RADIO_MODEL_FT847) return;  // FT650, FT847: released by the timeout
    if (model == RADIO_MODEL_FT980)
        block(0, 0, 0, 0, 0x0B);  // FT980 acknowledges each answer (the FT767 after each block)
    (void)line;
    (void)length;
    radio_reply_done();
}

void cat_ft1000mp_parse_reply(const char* line, int length) { cat_yaesu_parse_reply(71, line, length); }

void cat_yaesu_reset_for_test() { g_remembered = {}; }

// ---- Operations table ------------------------------------------------------------

namespace {

void op_atu(int model, bool on) { cat_yaesu_atu(model, on); }

void op_tune(int model, const ChannelRecord& ch) { cat_yaesu_tune(model, ch); }

void op_ptt_on(int model, bool) { cat_yaesu_ptt_on(model); }

void op_ptt_off(int model, bool) { cat_yaesu_ptt_off(model); }

void op_atu_tune(int model) { cat_yaesu_atu_tune(model); }

// Runs on the keying thread: the modes and the receive frequency are
// copied under the database lock, so that a channel the engine selects or
// rewrites meanwhile is seen whole or not at all.
void op_split_step(int model, bool changed) {
    ChannelRecord ref{};
    int rx_hz = 0;
    {
        CriticalLock hold(db_lock());
        const ChannelRecord* scan = db_scan_channel();
        ref = scan ? *scan : db_current_copy();
        rx_hz = db_current_rx_freq();
    }
    cat_yaesu_split_step(model, changed, rx_hz, ref.rx_mode, ref.tx_mode);
}

void op_scan_start(int model) { cat_yaesu_scan_start(model); }

void op_scan_stop(int model) { cat_yaesu_scan_stop(model); }

void op_dispatch_reply(int model, const char* line, int length) { cat_yaesu_parse_reply(model, line, length); }

void op_release(int model) { cat_yaesu_release(model); }

}  // namespace

constexpr RadioOps cat_yaesu_ops = {
    .family = "Yaesu",
    .setup = cat_yaesu_setup,
    .attenuator = RADIO_NO_OP,
    .antenna = RADIO_NO_OP,
    .atu = op_atu,
    .tune = op_tune,
    .set_volume = RADIO_NO_OP,
    .sync_tx_freq = RADIO_NO_OP,
    .program_channel = RADIO_NO_OP,
    .mute = RADIO_NO_OP,
    .scan_mute = RADIO_NO_OP,
    .ptt_on = op_ptt_on,
    .ptt_off = op_ptt_off,
    .atu_tune = op_atu_tune,
    .split_step = op_split_step,
    .scan_start = op_scan_start,
    .scan_stop = op_scan_stop,
    .dispatch_reply = op_dispatch_reply,
    .tx_poll = RADIO_NO_OP,
    .on_timer = RADIO_NO_OP,
    .release = op_release,
};
static_assert(radio_ops_first_empty(cat_yaesu_ops) == nullptr, "each entry an operation or RADIO_NO_OP");
