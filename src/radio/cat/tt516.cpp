// Ten-Tec TT516.
#include "radio/cat/tt516.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "core/ale_events.h"
#include "core/con.h"
#include "core/db.h"
#include "core/timer.h"
#include "platform/plat_serial.h"
#include "platform/plat_time.h"
#include "radio/radio.h"
#include "radio/radio_ops.h"

namespace {

constexpr int kStepPauseMs = 200;
constexpr std::uint8_t kCr = 0x0D;
// The upload waits for a free queue slot in 10 ms steps, at most 5 s a record.
constexpr int kRoomStepMs = 10;
constexpr int kRoomLimitMs = 5000;
// The whole queue at one command per 50 ms, with room to spare.
constexpr int kDrainLimitMs = kPacedSlots * 100;

// Handed over at set-up; until then replies release through radio control
// directly and commands go to radio_send.
std::atomic<Tt516ReplyFn> g_reply{nullptr};
std::atomic<Tt516SendFn> g_send{nullptr};

void send(const std::uint8_t* bytes, int n) {
    Tt516SendFn fn = g_send.load();
    if (fn != nullptr) fn(bytes, n);
    else radio_send(bytes, n);
}

// Command text (its letters) and optional binary data, then CR.
void send_cmd(const char* text, const std::uint8_t* data = nullptr, int data_len = 0) {
    std::uint8_t buf[16];
    int n = 0;
    for (const char* p = text; *p != '\0'; ++p) buf[n++] = static_cast<std::uint8_t>(*p);
    for (int i = 0; i < data_len; ++i) buf[n++] = data[i];
    buf[n++] = kCr;
    send(buf, n);
}

int mode_char(int mode) {
    switch (mode) {
        case 0: return '2';  // LSB
        case 1:
        case 4:
        case 6:
        case 7: return '1';  // USB and the data modes
        case 2:
        case 8: return '3';  // CW
        case 3: return '4';  // FM
        case 5: return '0';  // AM
        default: return -1;
    }
}

void send_freq(const char* cmd, long long hz) {
    if (hz < 0 || hz > 0xFFFFFFFFLL) return;
    std::uint8_t f[4];
    cat_tt516_put_be32(static_cast<std::uint32_t>(hz), f);
    send_cmd(cmd, f, 4);
}

// While it waits it releases a command whose pacing time is up, as the
// engine thread does on the expiry: at start-up the set-up runs before the
// engine thread, and nothing else would drain the queue.
bool wait_for_room() {
    for (int waited = 0; radio_queue_count() >= kPacedSlots; waited += kRoomStepMs) {
        if (waited >= kRoomLimitMs) return false;
        plat_sleep_ms(kRoomStepMs);
        radio_queue_release_if_due();
    }
    return true;
}

void log_setup(const char* text) {
    char body[96];
    std::snprintf(body, sizeof body, "Radio Setup: %s]", text);
    radio_log(body);
}

}  // namespace

bool cat_tt516_setup() {
    log_setup("TT516 being initialized");
    CommPort& cat = radio_cat_port();
    const char* settings = cat_tt516_get_port_settings(radio_dll_reply_callback);
    std::uint8_t term = cat_tt516_get_terminator();
    if (!cat.set_comm_port(db_get_radio_port()) || !cat.set_input_mode(kSerialInputBinary) ||
        !cat.set_settings(settings) || !cat.set_input_len(0) || !cat.set_port_open(true)) {
        return false;
    }
    radio_set_reply_terminators(term, term);
    cat.set_rts_enable(true);
    cat.set_dtr_enable(true);
    plat_sleep_ms(kStepPauseMs);
    cat_tt516_program_all(radio_send);
    // A full table fills the queue: the rest of the set-up waits for it.
    radio_queue_wait_drained(kDrainLimitMs);
    log_setup("TT-516 SPLIT set to OFF");
    cat_tt516_set_split_off();
    plat_sleep_ms(kStepPauseMs);
    log_setup("TT-516 ATTN set to OFF");
    cat_tt516_set_att_off();
    plat_sleep_ms(kStepPauseMs);
    log_setup("Please set your NOISE BLANKER to OFF");
    log_setup("TT-516 BAND WIDTH set to 2600hz");
    cat_tt516_set_filter(2600);
    plat_sleep_ms(kStepPauseMs);
    log_setup("TT-516 PBT set to OFF");
    cat_tt516_set_pbt(0);
    plat_sleep_ms(kStepPauseMs);
    log_setup("Please set your RIT/XIT to OFF");
    log_setup("Please set your SPEECH PROCESSOR (PROC) to OFF");
    log_setup("Please set your NOTCH FILTER to OFF");
    log_setup("TT516 has been initialized");
    return true;
}

const char* cat_tt516_get_port_settings(Tt516ReplyFn callback) {
    g_reply = callback;
    return "1200,N,8,1";
}

std::uint8_t cat_tt516_get_terminator() { return kCr; }

void cat_tt516_put_be32(std::uint32_t v, std::uint8_t* out) {
    out[0] = static_cast<std::uint8_t>(v >> 24);
    out[1] = static_cast<std::uint8_t>(v >> 16);
    out[2] = static_cast<std::uint8_t>(v >> 8);
    out[3] = static_cast<std::uint8_t>(v);
}

bool cat_tt516_memory_record(const ChannelRecord& ch, int number, std::uint8_t out[kTt516RecordBytes]) {
    int rx = mode_char(ch.rx_mode);
    int tx = mode_char(ch.tx_mode);
    if (rx < 0 || tx < 0) return false;
    out[0] = '*';
    out[1] = '@';  // memory write
    out[2] = static_cast<std::uint8_t>((number + 1) & 0xFF);
    out[3] = 0x01;
    out[4] = ch.rx_freq != ch.tx_freq ? 0x01 : 0x00;  // split
    out[5] = 0x01;
    out[6] = '$';
    out[7] = out[8] = out[9] = 0x00;
    out[10] = static_cast<std::uint8_t>(rx);
    cat_tt516_put_be32(static_cast<std::uint32_t>(ch.rx_freq), out + 11);
    out[15] = 0x02;
    out[16] = static_cast<std::uint8_t>(tx);
    cat_tt516_put_be32(static_cast<std::uint32_t>(ch.tx_freq), out + 17);
    out[21] = 0x02;
    out[22] = kCr;
    return true;
}

void cat_tt516_program_all(Tt516SendFn fn) {
    g_send = fn;
    for (int n = 0; n < kDbChannels; ++n) {
        const ChannelRecord* ch = db_channel(n);
        if (ch == nullptr || ch->in_use != 1) continue;
        if (!wait_for_room()) {
            con_print("[%s][%s][Radio Setup: TT516 memory upload stopped at channel %d, the radio does not answer]\n",
                      con_time_text().c_str(), con_channel_text(db_current_channel()).c_str(), n);
            return;
        }
        cat_tt516_write_memory(*ch, n);
    }
}

void cat_tt516_write_memory(const ChannelRecord& ch, int number) {
    if (ch.in_use != 1) return;
    std::uint8_t rec[kTt516RecordBytes];
    if (cat_tt516_memory_record(ch, number, rec)) send(rec, kTt516RecordBytes);
}

void cat_tt516_program_channel(const ChannelRecord& ch, int number) { cat_tt516_write_memory(ch, number); }

void cat_tt516_tune(const ChannelRecord& ch, int number) {
    (void)ch;
    const std::uint8_t memory = static_cast<std::uint8_t>((number + 1) & 0xFF);
    send_cmd("*R", &memory, 1);
}

void cat_tt516_set_att_on() { send_cmd("*J1"); }
void cat_tt516_set_att_off() { send_cmd("*J0"); }
void cat_tt516_ptt_on() { send_cmd("#1"); }
void cat_tt516_ptt_off() { send_cmd("#0"); }

void cat_tt516_poll() {
    send_cmd("?C");
    timer_start(EV_RADIO_TX_POLL_TIMER, kTt516PollMs);
}

void cat_tt516_set_split_off() {
    const std::uint8_t off = 0x00;
    send_cmd("*O", &off, 1);
}
void cat_tt516_set_split_on() {
    const std::uint8_t on = 0x01;
    send_cmd("*O", &on, 1);
}
void cat_tt516_set_filter(int hz) {
    (void)hz;  // the one filter this radio is set to: 2.6 kHz (code 20)
    const std::uint8_t code = 0x20;
    send_cmd("*W", &code, 1);
}
void cat_tt516_set_pbt(int offset) {
    const std::uint8_t v[2] = {static_cast<std::uint8_t>((offset >> 8) & 0xFF),
                               static_cast<std::uint8_t>(offset & 0xFF)};
    send_cmd("*P", v, 2);
}
void cat_tt516_set_freq(long long hz) { send_freq("*A", hz); }
void cat_tt516_set_freq_b(long long hz) { send_freq("*B", hz); }
void cat_tt516_set_mode(int mode) {
    int c = mode_char(mode);
    if (c < 0) return;
    const std::uint8_t m[2] = {static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c)};
    send_cmd("*M", m, 2);
}
void cat_tt516_cmd_eva() { send_cmd("*EVA"); }
void cat_tt516_cmd_ema() { send_cmd("*EMA"); }
void cat_tt516_cmd_evb() { send_cmd("*EVB"); }
void cat_tt516_cmd_emb() { send_cmd("*EMB"); }
void cat_tt516_cmd_s(int n) {
    const std::uint8_t b = static_cast<std::uint8_t>(n);
    send_cmd("*S", &b, 1);
}
void cat_tt516_cmd_k() {
    const std::uint8_t z = 0x00;
    send_cmd("*K", &z, 1);
}
void cat_tt516_cmd_hash4() { send_cmd("#4"); }
void cat_tt516_cmd_hash5() { send_cmd("#5"); }
void cat_tt516_cmd_hash6() { send_cmd("#6"); }
void cat_tt516_cmd_hash7(int n) {
    const std::uint8_t b = static_cast<std::uint8_t>(n);
    send_cmd("#7", &b, 1);
}
void cat_tt516_query(char letter) {
    if (std::strchr("ABEFHJKMOPRSVWXY", letter) == nullptr || letter == '\0') return;
    const char text[3] = {'?', letter, '\0'};
    send_cmd(text);
}
void cat_tt516_query_a() { cat_tt516_query('A'); }
void cat_tt516_query_b() { cat_tt516_query('B'); }
void cat_tt516_query_e() { cat_tt516_query('E'); }
void cat_tt516_query_f() { cat_tt516_query('F'); }
void cat_tt516_query_h() { cat_tt516_query('H'); }
void cat_tt516_query_j() { cat_tt516_query('J'); }
void cat_tt516_query_k() { cat_tt516_query('K'); }
void cat_tt516_query_m() { cat_tt516_query('M'); }
void cat_tt516_query_o() { cat_tt516_query('O'); }
void cat_tt516_query_p() { cat_tt516_query('P'); }
void cat_tt516_query_r() { cat_tt516_query('R'); }
void cat_tt516_query_s() { cat_tt516_query('S'); }
void cat_tt516_query_v() { cat_tt516_query('V'); }
void cat_tt516_query_w() { cat_tt516_query('W'); }
void cat_tt516_query_x() { cat_tt516_query('X'); }
void cat_tt516_query_y() { cat_tt516_query('Y'); }
void cat_tt516_reply_done() { radio_reply_done(); }

void cat_tt516_parse_reply(const char* line, int length) {
    (void)line;  // a query answer ("?...") and any other line both release
    (void)length;
    Tt516ReplyFn fn = g_reply.load();
    if (fn != nullptr) fn(1);
    else radio_reply_done();
}

// ---- Operations table ------------------------------------------------------------

namespace {

bool op_setup(int) { return cat_tt516_setup(); }

void op_attenuator(int, const ChannelRecord& ch) {
    if (ch.attn == 1) cat_tt516_set_att_on();
    else cat_tt516_set_att_off();
}

void op_tune(int, const ChannelRecord& ch) { cat_tt516_tune(ch, db_current_channel()); }

void op_program_channel(int, const ChannelRecord& ch) { cat_tt516_program_channel(ch, ch.number); }

void op_ptt_on(int, bool plain) {
    if (!plain) cat_tt516_ptt_on();
}

// Keyed by command for sound-card transmissions only.
bool op_keyed_by_command(int, bool plain) { return !plain; }

void op_ptt_off(int, bool plain) {
    if (!plain) cat_tt516_ptt_off();
}

void op_dispatch_reply(int, const char* line, int length) { cat_tt516_parse_reply(line, length); }

void op_tx_poll(int) { cat_tt516_poll(); }

}  // namespace

constexpr RadioOps cat_tt516_ops = {
    .family = "TT516",
    .setup = op_setup,
    .attenuator = op_attenuator,
    .antenna = RADIO_NO_OP,
    .atu = RADIO_NO_OP,
    .tune = op_tune,
    .set_volume = RADIO_NO_OP,
    .sync_tx_freq = RADIO_NO_OP,
    .program_channel = op_program_channel,
    .mute = RADIO_NO_OP,
    .scan_mute = RADIO_NO_OP,
    .ptt_on = op_ptt_on,
    .ptt_off = op_ptt_off,
    .keyed_by_command = op_keyed_by_command,
    .atu_tune = RADIO_NO_OP,
    .split_step = RADIO_NO_OP,
    .scan_start = RADIO_NO_OP,
    .scan_stop = RADIO_NO_OP,
    .dispatch_reply = op_dispatch_reply,
    .tx_poll = op_tx_poll,
    .on_timer = RADIO_NO_OP,
    .release = RADIO_NO_OP,
};
static_assert(radio_ops_first_empty(cat_tt516_ops) == nullptr, "each entry an operation or RADIO_NO_OP");
