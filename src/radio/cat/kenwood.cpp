// Kenwood text command set.
#include "radio/cat/kenwood.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/con.h"
#include "core/db.h"
#include "core/db_scan.h"
#include "platform/plat_serial.h"
#include "platform/plat_time.h"
#include "radio/radio.h"
#include "radio/radio_ops.h"

namespace {

constexpr int kStepPauseMs = 200;
constexpr int kSplitPauseMs = 100;
constexpr int kOldRadioSplitMs = 500;
constexpr int kHandshakeRtsCts = 2;
constexpr int kScratch = 49;

enum KenwoodBase : int { KW1 = 1, KW2 = 2, KW3 = 3, KW4 = 4 };

struct KenwoodModel {
    int model;
    KenwoodBase base;  // KENWOOD, KENWOOD2, KENWOOD3, KENWOOD4
    bool handshake;    // the _HS twins: RTS/CTS instead of the raised RTS
    const char* settings;
    const char* setup_line;
};

constexpr KenwoodModel kModels[] = {
    {RADIO_MODEL_KENWOOD, KW1, false, "4800,N,8,2", nullptr},
    {RADIO_MODEL_KENWOOD3, KW3, false, "57600,N,8,1", "Kenwood COM port 57600 baud being initialized"},
    {RADIO_MODEL_KENWOOD2, KW2, false, "9600,N,8,1", "Kenwood COM port 9600 baud being initialized"},
    {RADIO_MODEL_KENWOOD4, KW4, false, "115200,N,8,1", "Kenwood COM port 115200 baud being initialized"},
    {RADIO_MODEL_KENWOOD_HS, KW1, true, "4800,N,8,2", nullptr},
    {RADIO_MODEL_KENWOOD3_HS, KW3, true, "57600,N,8,1", "Kenwood COM port 57600 baud being initialized"},
    {RADIO_MODEL_KENWOOD2_HS, KW2, true, "9600,N,8,1", "Kenwood COM port 9600 baud being initialized"},
    {RADIO_MODEL_KENWOOD4_HS, KW4, true, "115200,N,8,1", "Kenwood COM port 115200 baud being initialized"},
};

const KenwoodModel* find(int model) {
    for (const KenwoodModel& m : kModels) {
        if (m.model == model) return &m;
    }
    return nullptr;
}

struct DetectedRadio {
    int code;
    const char* name;
};
constexpr DetectedRadio kRadios[] = {
    {3, "TS-940S"},  {4, "TS-440S"},   {5, "R-5000"},    {6, "TS-140/680S"}, {8, "TS-950S"},
    {9, "TS-850S"},  {10, "TS-450S"},  {11, "TS-690S"},  {12, "TS-950SDX"},  {13, "TS-50S"},
    {15, "TS-870S"}, {17, "TS-570DG"}, {18, "TS-570SG"}, {19, "TS-2000"},    {20, "TS-480"},
};

bool recognises(const KenwoodModel& m, int code) {
    if (m.base == KW1) {
        for (const DetectedRadio& r : kRadios) {
            if (r.code == code) return true;
        }
        return false;
    }
    return code == 15 || code == 17 || code == 18 || code == 19 || code == 20;
}

void send_text(unsigned char* buf, const char* text) {
    unsigned char own[kScratch];
    unsigned char* out = buf != nullptr ? buf : own;
    int n = static_cast<int>(std::strlen(text));
    if (n > kScratch) return;
    std::memcpy(out, text, static_cast<std::size_t>(n));
    radio_send(out, n);
}

int mode_digit(int mode) {
    switch (mode) {
        case 0: return 1;   // LSB
        case 1: return 2;   // USB
        case 2: return 3;   // CW
        case 3: return 4;   // FM
        case 5: return 5;   // AM
        case 6: return 6;   // FSK
        case 8: return 7;   // CW reverse
        case 9: return 8;   // TUNE
        case 10: return 9;  // FSK reverse
        default: return -1;
    }
}

void send_freq(unsigned char* buf, char vfo, long long hz) {
    if (hz < 0 || hz > 999999999) return;
    char text[20];
    std::snprintf(text, sizeof text, "F%c%011lld;", vfo, hz);
    send_text(buf, text);
}

void send_vfo(unsigned char* buf, char which, int vfo) {
    if (vfo < 0 || vfo > 2) return;
    char text[16];
    std::snprintf(text, sizeof text, "F%c%d;", which, vfo);
    send_text(buf, text);
}

void log_setup(const std::string& text) {
    std::string body = "Radio Setup: " + text + "]";
    radio_log(body.c_str());
}

// One set-up sequence: its lines name the radio ("Kenwood TS-870S ...").
class Sequence {
public:
    Sequence(std::string prefix, std::string name) : prefix_(std::move(prefix)), name_(std::move(name)) {}
    // A command, its line, 200 ms. name: another radio name for this line.
    void cmd(const char* command, const char* text, const char* name = nullptr) {
        send_text(nullptr, command);
        log_setup(prefix_ + (name ? name : name_.c_str()) + " " + text);
        plat_sleep_ms(kStepPauseMs);
    }
    void cmd_as_is(const char* command, const char* text) {
        send_text(nullptr, command);
        log_setup(text);
        plat_sleep_ms(kStepPauseMs);
    }
    void cmd_silent(const char* command) {
        send_text(nullptr, command);
        plat_sleep_ms(kStepPauseMs);
    }
    void line(const char* text, const char* name = nullptr) {
        log_setup(prefix_ + (name ? name : name_.c_str()) + " " + text);
    }
    void as_is(const char* text, bool pause = false) {
        log_setup(text);
        if (pause) plat_sleep_ms(kStepPauseMs);
    }
    void supports_split() { line("supports SPLIT VFO for QS/S"); }
    void split_mode(const char* name = nullptr) { line("SPLIT MODE set to ON for QS/S", name); }
    void ai0(const char* text = "Auto Information set to OFF") { cmd("AI0;", text); }
    void sc0() { cmd("SC0;", "SCAN set to OFF"); }
    void rt0() { cmd("RT0;", "RIT set to OFF"); }
    void xt0() { cmd("XT0;", "XIT set to OFF"); }
    void r1() { as_is("Please select FILTERS of 2.4Khz or better"); }
    void r2() { as_is("Please set your AGC to FAST"); }
    void r3() { as_is("Please set your SPEECH PROCESSOR (PROC) to OFF"); }
    void r4() { as_is("Please set your NOTCH FILTER to OFF"); }
    void r5() { as_is("Please set your NOISE BLANKER to OFF"); }

private:
    std::string prefix_;
    std::string name_;
};

void run_sequence(const KenwoodModel& m, int code) {
    const char* name = nullptr;
    for (const DetectedRadio& r : kRadios) {
        if (r.code == code) name = r.name;
    }
    if (name == nullptr || !recognises(m, code)) {
        Sequence s("UNKNOWN Kenwood radio ", "");
        s.as_is("UNKNOWN Kenwood radio type has been detected");
        s.as_is("Please send your Kenwood radio type and its ID reply to the station's support address");
        s.as_is("UNKNOWN Kenwood will be treated as supporting SPLIT VFO for QS/S");
        Sequence u("UNKNOWN Kenwood radio", "");
        u.cmd("AI0;", "Auto Information set to OFF");
        u.split_mode();
        u.sc0();
        u.rt0();
        u.xt0();
        u.cmd("BC0;", "BEAT CANCELLER set to OFF");
        u.cmd("DL000;", "DIGITAL NOISE LIMITER set to OFF");
        u.cmd("GT001;", "AGC set to FAST");
        u.r5();
        u.cmd("NR0;", "NOISE REDUCTION to OFF");
        u.cmd("NT0;", "AUTO NOTCH to OFF");
        u.cmd("PR0;", "SPEECH PROC to OFF");
        u.cmd("RA00;", "ATTENUATOR to OFF");
        u.cmd("SL04;", "DSP BW LOW END to 300hz");
        u.cmd("SH08;", "DSP BW HIGH END to 2600hz");
        u.cmd("AN1;", "set to ANT 1");
        s.as_is("UNKNOWN Kenwood radio initialized as TS-480");
        return;
    }
    const bool series = code == 19 || code == 20;
    std::string shown = std::string(name) + (series ? " series" : "");
    Sequence s("Kenwood ", name);
    s.line("has been detected", shown.c_str());
    switch (code) {
        case 3:  // TS-940S
            s.supports_split();
            s.ai0();
            s.sc0();
            s.split_mode();
            s.rt0();
            s.xt0();
            s.cmd("SL00;", "XIT SLOPE TUNE LOW set to WIDE");
            s.cmd("SH00;", "SLOPE TUNE HIGH set to WIDE");
            s.r1();
            s.r2();
            s.r3();
            s.r4();
            s.r5();
            break;
        case 4:  // TS-440S
            s.ai0();
            s.split_mode();
            s.sc0();
            s.rt0();
            s.xt0();
            s.r1();
            s.r2();
            s.r3();
            s.r4();
            s.r5();
            break;
        case 5:  // R-5000
            s.ai0();
            s.sc0();
            s.rt0();
            s.cmd("AN1;", "set to ANT 1");
            s.r1();
            s.r2();
            s.r4();
            s.r5();
            break;
        case 6:  // TS-140/680S
        case 9:  // TS-850S
            s.supports_split();
            s.ai0();
            s.split_mode();
            s.sc0();
            s.rt0();
            s.xt0();
            s.r1();
            s.r2();
            s.r3();
            s.r4();
            s.r5();
            break;
        case 8:   // TS-950S
        case 12:  // TS-950SDX
            s.supports_split();
            s.ai0();
            s.split_mode(code == 12 ? "TS-95SDX" : nullptr);
            s.sc0();
            s.cmd("SB0;", "SUB RECEIVER set to OFF");
            s.cmd("MX0;", "AIP set to OFF");
            s.rt0();
            s.xt0();
            s.r1();
            s.r2();
            s.r3();
            s.r4();
            s.r5();
            break;
        case 10:  // TS-450S
            s.supports_split();
            s.ai0();
            s.split_mode();
            s.sc0();
            s.rt0();
            s.xt0();
            s.cmd("MX0;", "AIP set to OFF");
            s.cmd_as_is("FL001007;", "Selected FILTERS of THRU/2.4Khz");
            s.r2();
            s.r3();
            s.r4();
            s.r5();
            break;
        case 11:  // TS-690S
            s.supports_split();
            s.ai0();
            s.split_mode();
            s.sc0();
            s.rt0();
            s.xt0();
            s.cmd("MX0;", "AIP set to OFF");
            s.r1();
            s.r2();
            s.r3();
            s.r4();
            s.r5();
            break;
        case 13:  // TS-50S
            s.supports_split();
            s.ai0();
            s.sc0();
            s.rt0();
            s.xt0();
            s.r1();
            s.r2();
            s.r3();
            s.r4();
            s.r5();
            break;
        case 15: {  // TS-870S
            const char* n4 = m.base == KW4 ? "TS-870" : nullptr;
            s.supports_split();
            s.ai0("AUTO INFORMATION set to OFF");
            s.split_mode();
            s.sc0();
            s.rt0();
            s.xt0();
            s.cmd("AN1;", "set to ANT 1");
            s.cmd("BC0;", "BEAT CANCELLER set to OFF", n4);
            s.cmd("EQ0;", "TRANSMIT EQUALIZER set to OFF", n4);
            s.cmd(m.base == KW1 ? "GT062;" : "GT255;", "AGC set to FAST", n4);
            s.r5();
            s.cmd("NR0;", "NOISE REDUCTION to OFF", n4);
            s.cmd("NT0;", "AUTO NOTCH to OFF", n4);
            s.cmd("PR0;", "SPEECH PROC to OFF", n4);
            if (m.base == KW4) {
                s.cmd_silent("IS0000;");
                s.cmd("IS0000;", "FILTER WIDTH to 0000hz");
            } else {
                s.cmd("IS0192;", "FILTER WIDTH to 300hz");
            }
            s.cmd("FW2600;", "FILTER WIDTH to 2600hz");
            s.cmd("RA00;", "ATTENUATOR to OFF", n4);
            break;
        }
        case 17:  // TS-570DG
        case 18:  // TS-570SG
            s.supports_split();
            s.ai0();
            s.split_mode();
            s.sc0();
            s.rt0();
            s.xt0();
            s.cmd("BC0;", "BEAT CANCELLER set to OFF");
            s.r5();
            s.cmd("NR0;", "NOISE REDUCTION to OFF");
            s.cmd("SL04;", "DSP BW LOW END to 300hz");
            s.cmd("SH05;", "DSP BW HIGH END to 2600hz");
            s.cmd("AN1;", "set to ANT 1");
            if (code == 17) s.r1();
            s.r2();
            s.r3();
            s.r4();
            break;
        case 19:  // TS-2000
            s.supports_split();
            s.ai0();
            s.split_mode();
            s.sc0();
            s.rt0();
            s.xt0();
            s.cmd("AL000;", "NOTCH FILTER set to OFF");
            s.cmd("AM0;", "AUTO MODE set to OFF");
            s.cmd("BC0;", "BEAT CANCELLER set to OFF");
            s.as_is("Please set your TS-2000 AGC for ALE", true);
            s.r5();
            s.cmd("NR0;", "NOISE REDUCTION to OFF");
            s.cmd("NT0;", "AUTO NOTCH to OFF");
            s.cmd("PR0;", "SPEECH PROC to OFF");
            s.cmd("RA00;", "ATTENUATOR to OFF");
            s.cmd("SL04;", "DSP BW LOW END to 300hz");
            s.cmd("SH08;", "DSP BW HIGH END to 3000hz");
            s.as_is("Please select your antenna port for ALE", true);
            break;
        case 20:  // TS-480
            s.supports_split();
            s.ai0();
            s.split_mode();
            s.sc0();
            s.rt0();
            s.xt0();
            s.cmd("BC0;", "BEAT CANCELLER set to OFF");
            s.cmd("DL000;", "DIGITAL NOISE LIMITER set to OFF");
            s.cmd(m.base == KW1 ? "GT002;" : "GT001;", "AGC set to FAST");
            s.r5();
            s.cmd("NR0;", "NOISE REDUCTION to OFF");
            s.cmd("NT0;", "AUTO NOTCH to OFF");
            s.cmd("PR0;", "SPEECH PROC to OFF");
            s.cmd("RA00;", "ATTENUATOR to OFF");
            s.cmd("SL04;", "DSP BW LOW END to 300hz");
            s.cmd("SH08;", "DSP BW HIGH END to 2600hz");
            s.cmd("AN1;", "set to ANT 1");
            break;
        default: break;
    }
    s.line("has been initialized", shown.c_str());
}

}  // namespace

bool cat_kenwood_att_atu_allowed() {
    int id = radio_kenwood_id.load();
    return id == 15 || id == 17 || id == 18 || id == 19 || id == 20;
}

bool cat_kenwood_setup(int model) {
    const KenwoodModel* m = find(model);
    if (m == nullptr) return true;
    if (m->setup_line != nullptr) log_setup(m->setup_line);
    if (!radio_setup_open_cat(m->settings, ';', ';')) return false;
    CommPort& cat = radio_cat_port();
    if (m->handshake) cat.set_handshaking(kHandshakeRtsCts);
    else cat.set_rts_enable(true);
    plat_sleep_ms(kStepPauseMs);
    cat_kenwood_read_id(nullptr);
    plat_sleep_ms(kStepPauseMs);
    if (!m->handshake) {
        cat.set_rts_enable(false);
        plat_sleep_ms(kStepPauseMs);
    }
    cat_kenwood_set_rx_vfo(nullptr, 0);
    plat_sleep_ms(kStepPauseMs);
    cat_kenwood_set_tx_vfo(nullptr, 0);
    plat_sleep_ms(kStepPauseMs);
    return true;
}

void cat_kenwood_reply(int model, const char* line, int length) {
    const KenwoodModel* m = find(model);
    if (m == nullptr) return;
    if (length < 2 || line[0] != 'I' || line[1] != 'D') {
        cat_kenwood_parse_reply(line, length);
        return;
    }
    radio_heard();
    int i = 0;
    while (i < length && line[i] == ' ') ++i;
    if (length - i >= 5 && line[i] == 'I' && line[i + 1] == 'D') {
        const char* d = line + i + 2;
        bool digits = d[0] >= '0' && d[0] <= '9' && d[1] >= '0' && d[1] <= '9' && d[2] >= '0' && d[2] <= '9';
        if (digits) {
            int code = (d[0] - '0') * 100 + (d[1] - '0') * 10 + (d[2] - '0');
            if (recognises(*m, code)) radio_kenwood_id = code;
        }
    }
    run_sequence(*m, radio_kenwood_id.load());
}

namespace {

// The radio's refusals: "?;" (a command it does not take, or not now),
// "E;" (a communication error) and "O;" (processing not completed).
bool is_refusal(const char* line, int length) {
    return length == 2 && line[1] == ';' && (line[0] == '?' || line[0] == 'E' || line[0] == 'O');
}

}  // namespace

void cat_kenwood_parse_reply(const char* line, int length) {
    if (line != nullptr && is_refusal(line, length)) radio_reply_rejected();
    else radio_reply_done();
}

void cat_kenwood_tune_att(const ChannelRecord& ch) {
    if (!cat_kenwood_att_atu_allowed()) return;
    if (ch.attn == 1) cat_kenwood_set_att_on(radio_next_slot());
    else cat_kenwood_set_att_off(radio_next_slot());
}

void cat_kenwood_tune_atu(bool on) {
    if (!cat_kenwood_att_atu_allowed()) return;
    if (on) cat_kenwood_set_atu_on(radio_next_slot());
    else cat_kenwood_set_atu_off(radio_next_slot());
}

void cat_kenwood_atu_tune_gated() {
    if (cat_kenwood_att_atu_allowed()) cat_kenwood_atu_tune(radio_next_slot());
}

void cat_kenwood_tune(const ChannelRecord& ch) {
    cat_kenwood_set_freq_a(radio_next_slot(), ch.rx_freq);
    radio_kenwood_rx_hz = ch.rx_freq;
    cat_kenwood_set_mode(radio_next_slot(), ch.rx_mode);
}

void cat_kenwood_tune_antenna(int model, int port) {
    const KenwoodModel* m = find(model);
    if (m == nullptr || port < 1) return;
    int id = radio_kenwood_id.load();
    bool allowed = m->base == KW4 ? id == 20 : (cat_kenwood_att_atu_allowed() || (m->base == KW1 && id == 5));
    if (!allowed) return;
    if (port == 1) cat_kenwood_set_ant_1(radio_next_slot());
    else if (port == 2) cat_kenwood_set_ant_2(radio_next_slot());
    else {
        con_print("[%s][%s][ANT SW ERROR: No ANT port change. Kenwood radio only supports 2 ports.\n",
                  con_time_text().c_str(), con_channel_text(db_current_channel()).c_str());
        return;
    }
    plat_sleep_ms(kSplitPauseMs);
}

void cat_kenwood_split_step(int model, int tx_mode) {
    const KenwoodModel* m = find(model);
    if (m == nullptr) return;
    cat_kenwood_set_rx_vfo(radio_next_slot(), 1);
    plat_sleep_ms(kSplitPauseMs);
    cat_kenwood_set_tx_vfo(radio_next_slot(), 0);
    plat_sleep_ms(kSplitPauseMs);
    cat_kenwood_set_mode(radio_next_slot(), tx_mode);
    plat_sleep_ms(kSplitPauseMs);
    cat_kenwood_set_freq_b(radio_next_slot(), radio_kenwood_rx_hz.load());
    plat_sleep_ms(kSplitPauseMs);
    int id = radio_kenwood_id.load();
    if (m->base == KW1 && (id == 3 || id == 6 || id == 8 || id == 12)) plat_sleep_ms(kOldRadioSplitMs);
    cat_kenwood_set_rx_vfo(radio_next_slot(), 0);
    plat_sleep_ms(kSplitPauseMs);
    cat_kenwood_set_tx_vfo(radio_next_slot(), 1);
    plat_sleep_ms(kSplitPauseMs);
}

void cat_kenwood_scan_start(int model) {
    const KenwoodModel* m = find(model);
    if (m == nullptr) return;
    int id = radio_kenwood_id.load();
    if (m->base == KW1 && (id == 4 || id == 5)) return;
    cat_kenwood_set_rx_vfo(radio_next_slot(), 0);
    plat_sleep_ms(kStepPauseMs);
    cat_kenwood_set_tx_vfo(radio_next_slot(), 1);
    plat_sleep_ms(kStepPauseMs);
}

void cat_kenwood_scan_stop() {
    cat_kenwood_set_rx_vfo(radio_next_slot(), 0);
    plat_sleep_ms(kStepPauseMs);
    cat_kenwood_set_tx_vfo(radio_next_slot(), 0);
    plat_sleep_ms(kStepPauseMs);
}

void cat_kenwood_release() { cat_kenwood_scan_stop(); }

void cat_kenwood_set_freq_a(unsigned char* buf, long long hz) { send_freq(buf, 'A', hz); }
void cat_kenwood_set_freq_b(unsigned char* buf, long long hz) { send_freq(buf, 'B', hz); }
void cat_kenwood_set_mode(unsigned char* buf, int mode) {
    int d = mode_digit(mode);
    if (d < 0) return;
    char text[16];
    std::snprintf(text, sizeof text, "MD%d;", d);
    send_text(buf, text);
}
void cat_kenwood_set_rx_vfo(unsigned char* buf, int vfo) { send_vfo(buf, 'R', vfo); }
void cat_kenwood_set_tx_vfo(unsigned char* buf, int vfo) { send_vfo(buf, 'T', vfo); }
void cat_kenwood_set_filter_pair(unsigned char* buf, int first, int second) {
    const int firsts[] = {1, -1, -1, 5, 7, 9, 10};  // by argument 0..6
    const int seconds[] = {-1, 2, 3, 5, 7, 9, 10};
    if (first < 0 || first > 6 || second < 0 || second > 6) return;
    if (firsts[first] < 0 || seconds[second] < 0) return;
    char text[32];
    std::snprintf(text, sizeof text, "FL%03d%03d;", firsts[first], seconds[second]);
    send_text(buf, text);
}
void cat_kenwood_set_att_on(unsigned char* buf) { send_text(buf, "RA01;"); }
void cat_kenwood_set_att_off(unsigned char* buf) { send_text(buf, "RA00;"); }
void cat_kenwood_set_atu_on(unsigned char* buf) { send_text(buf, "AC110;"); }
void cat_kenwood_set_atu_off(unsigned char* buf) { send_text(buf, "AC100;"); }
void cat_kenwood_atu_tune(unsigned char* buf) { send_text(buf, "AC111;"); }
void cat_kenwood_set_ant_1(unsigned char* buf) { send_text(buf, "AN1;"); }
void cat_kenwood_set_ant_2(unsigned char* buf) { send_text(buf, "AN2;"); }
void cat_kenwood_ptt_on(unsigned char* buf) { send_text(buf, "TX;"); }
void cat_kenwood_ptt_off(unsigned char* buf) { send_text(buf, "RX;"); }
void cat_kenwood_read_id(unsigned char* buf) { send_text(buf, "ID;"); }

// ---- Operations table ------------------------------------------------------------

namespace {

void op_attenuator(int, const ChannelRecord& ch) { cat_kenwood_tune_att(ch); }

void op_atu(int, bool on) { cat_kenwood_tune_atu(on); }

void op_tune(int model, const ChannelRecord& ch) {
    cat_kenwood_tune(ch);
    // The antenna is selected after the frequency.
    if (db_get_antenna_switch_type() == ANTSW_INTERNAL) cat_kenwood_tune_antenna(model, ch.antenna);
}

void op_ptt_on(int, bool) { cat_kenwood_ptt_on(radio_next_slot()); }

void op_ptt_off(int, bool) { cat_kenwood_ptt_off(radio_next_slot()); }

void op_atu_tune(int) { cat_kenwood_atu_tune_gated(); }

// Runs on the keying thread: the mode is read under the database lock, as
// the engine selects and rewrites channels on its own thread.
void op_split_step(int model, bool) {
    int tx_mode = 0;
    {
        CriticalLock hold(db_lock());
        const ChannelRecord* scan = db_scan_channel();
        tx_mode = scan ? scan->tx_mode : db_current_copy().tx_mode;
    }
    cat_kenwood_split_step(model, tx_mode);
}

void op_scan_start(int model) { cat_kenwood_scan_start(model); }

void op_scan_stop(int) { cat_kenwood_scan_stop(); }

void op_dispatch_reply(int model, const char* line, int length) { cat_kenwood_reply(model, line, length); }

void op_release(int) { cat_kenwood_release(); }

}  // namespace

constexpr RadioOps cat_kenwood_ops = {
    .family = "Kenwood",
    .setup = cat_kenwood_setup,
    .attenuator = op_attenuator,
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
static_assert(radio_ops_first_empty(cat_kenwood_ops) == nullptr, "each entry an operation or RADIO_NO_OP");
