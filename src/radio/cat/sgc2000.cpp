// SGC-2000 binary frames and channel memory.
#include "radio/cat/sgc2000.h"

#include <cstddef>

#include "core/ale_time.h"
#include "core/db.h"
#include "core/db_age.h"
#include "platform/plat_serial.h"
#include "platform/plat_time.h"
#include "radio/cat/cat_text.h"
#include "radio/radio.h"
#include "radio/radio_ops.h"

namespace {

// Command codes.
constexpr std::uint8_t kCmdSelect = 0x81;
constexpr std::uint8_t kCmdProgram = 0x84;
constexpr std::uint8_t kCmdStart = 0x88;
constexpr std::uint8_t kCmdTime = 0x96;
constexpr std::uint8_t kCmdDate = 0x97;
// Reply code of the clock replies.
constexpr std::uint8_t kReplyClock = 0x81;
constexpr std::uint8_t kModeUsb = 0x40;
constexpr std::uint8_t kModeOther = 0x60;
constexpr std::uint8_t kModeSplit = 0x04;
constexpr int kUsb = 1;
constexpr int kBreakMs = 20;
constexpr int kProgramAllPauseMs = 100;

int g_clock_state = SGC_CLOCK_IDLE;
Sgc2000Clock g_clock{};

std::uint8_t bcd2(int v) { return static_cast<std::uint8_t>((v / 10) << 4 | (v % 10)); }
int from_bcd(std::uint8_t b) { return (b >> 4) * 10 + (b & 0x0F); }

// Header, code and data; the check byte is appended.
void send_frame(std::uint8_t header, const std::uint8_t* body, int n) {
    std::uint8_t f[16];
    f[0] = header;
    unsigned sum = 0;
    for (int i = 0; i < n; ++i) {
        f[1 + i] = body[i];
        sum += body[i];
    }
    f[1 + n] = static_cast<std::uint8_t>(sum & 0xFF);
    radio_send(f, n + 2);
}

void take_date(const std::uint8_t* r) {
    g_clock.date[0] = from_bcd(r[2]);
    g_clock.date[1] = from_bcd(r[3]);
    int yy = from_bcd(r[4]);
    g_clock.year = yy >= 70 ? 1900 + yy : 2000 + yy;
    cat_sgc2000_request_time();
}

void take_time(const std::uint8_t* r) {
    g_clock.time[0] = from_bcd(r[2]);
    g_clock.time[1] = from_bcd(r[3]);
    g_clock.time[2] = from_bcd(r[4]);
    g_clock.zero = 0;
    g_clock_state = SGC_CLOCK_DONE;
    // The station clock hook takes the time without changing anything;
    // which field is which is not known, the order is the reply's.
    AleTime t{};
    t.hours = g_clock.time[0];
    t.minutes = g_clock.time[1];
    t.seconds = g_clock.time[2];
    t.day = g_clock.date[0];
    t.month = g_clock.date[1];
    t.year = g_clock.year - 1900;
    ale_set_station_clock(&t);
    db_age_since_save();
}

}  // namespace

void cat_sgc2000_freq_bcd(int hz, std::uint8_t out[3]) {
    if (hz < 0) hz = 0;
    int m = hz / 1000000 % 100;
    int k = hz % 1000000 / 10000;
    int h = hz % 10000 / 100;
    out[0] = bcd2(h);
    out[1] = bcd2(k);
    out[2] = bcd2(m);
}

std::uint8_t cat_sgc2000_channel_byte(int channel) {
    int n = channel & 0xFF;
    return static_cast<std::uint8_t>(((n / 10) * 16 + n % 10) & 0xFF);
}

void cat_sgc2000_init() {
    const std::uint8_t f[4] = {0x11, kCmdStart, kCmdStart, 0x00};
    radio_send(f, 4);
}

void cat_sgc2000_program_channel(const ChannelRecord& ch) {
    std::uint8_t body[11];
    body[0] = kCmdProgram;
    body[1] = cat_sgc2000_channel_byte(ch.number);
    body[2] = 0x00;
    cat_sgc2000_freq_bcd(ch.rx_freq, body + 3);
    cat_sgc2000_freq_bcd(ch.tx_freq, body + 6);
    std::uint8_t mode = ch.rx_mode == kUsb ? kModeUsb : kModeOther;
    if (ch.rx_freq != ch.tx_freq) mode |= kModeSplit;
    body[9] = mode;
    send_frame(0x0A, body, 10);
}

void cat_sgc2000_select_channel(int channel) {
    const std::uint8_t body[3] = {kCmdSelect, cat_sgc2000_channel_byte(channel), 0x00};
    send_frame(0x03, body, 3);
}

void cat_sgc2000_request_date() {
    send_frame(0x01, &kCmdDate, 1);
    g_clock_state = SGC_CLOCK_DATE_REQUESTED;
}

void cat_sgc2000_request_time() {
    send_frame(0x01, &kCmdTime, 1);
    g_clock_state = SGC_CLOCK_TIME_REQUESTED;
}

void cat_sgc2000_program_all() {
    for (int n = 1; n < kDbChannels; ++n) {
        const ChannelRecord* ch = db_channel(n);
        if (ch == nullptr || ch->in_use != 1) continue;
        ChannelRecord copy = *ch;
        copy.number = static_cast<std::uint8_t>(n);
        cat_sgc2000_program_channel(copy);
        plat_sleep_ms(kProgramAllPauseMs);
    }
    cat_sgc2000_request_date();
}

void cat_sgc2000_parse_reply(const char* line, int length) {
    if (length < 1) return;
    const auto* r = reinterpret_cast<const std::uint8_t*>(line);
    if (r[0] < 16) radio_reply_done();
    // The NUL that ended the line follows the frame's check byte.
    int n = r[length - 1] == 0x00 ? length - 1 : length;
    if (n < 3) return;
    unsigned sum = 0;
    for (int i = 1; i < n - 1; ++i) sum += r[i];
    if ((sum & 0xFF) != r[n - 1] || r[1] != kReplyClock) return;
    // The clock fields sit in bytes 2..4: a shorter reply carries none.
    if (n < 6) return;
    if (g_clock_state == SGC_CLOCK_DATE_REQUESTED) take_date(r);
    else if (g_clock_state == SGC_CLOCK_TIME_REQUESTED) take_time(r);
}

int cat_sgc2000_clock_state() { return g_clock_state; }
Sgc2000Clock cat_sgc2000_clock() { return g_clock; }
void cat_sgc2000_reset_for_test() {
    g_clock_state = SGC_CLOCK_IDLE;
    g_clock = Sgc2000Clock{};
}

bool cat_sgc2000_setup() {
    if (!radio_setup_open_cat("9600,N,8,1", 0x00, 0x00)) return false;
    CommPort& cat = radio_cat_port();
    if (!cat.set_break(true)) return false;
    plat_sleep_ms(kBreakMs);
    if (!cat.set_break(false)) return false;
    plat_sleep_ms(kBreakMs);
    cat_sgc2000_init();
    plat_sleep_ms(kBreakMs);
    cat_setup_line("SGC-2000 being initialized");
    cat_setup_line("SGC-2000 has been initialized");
    // The station's catch-up ageing waits for the radio's time; ask for
    // the date, whose reply asks for the time.
    cat_sgc2000_request_date();
    return true;
}

// ---- Operations table ------------------------------------------------------------

namespace {

bool op_setup(int) { return cat_sgc2000_setup(); }

void op_tune(int, const ChannelRecord&) { cat_sgc2000_select_channel(db_current_channel()); }

void op_program_channel(int, const ChannelRecord& ch) { cat_sgc2000_program_channel(ch); }

void op_dispatch_reply(int, const char* line, int length) { cat_sgc2000_parse_reply(line, length); }

}  // namespace

constexpr RadioOps cat_sgc2000_ops = {
    .family = "SGC-2000",
    .setup = op_setup,
    .attenuator = RADIO_NO_OP,
    .antenna = RADIO_NO_OP,
    .atu = RADIO_NO_OP,
    .tune = op_tune,
    .set_volume = RADIO_NO_OP,
    .sync_tx_freq = RADIO_NO_OP,
    .program_channel = op_program_channel,
    .mute = RADIO_NO_OP,
    .scan_mute = RADIO_NO_OP,
    .ptt_on = RADIO_NO_OP,
    .ptt_off = RADIO_NO_OP,
    .atu_tune = RADIO_NO_OP,
    .split_step = RADIO_NO_OP,
    .scan_start = RADIO_NO_OP,
    .scan_stop = RADIO_NO_OP,
    .dispatch_reply = op_dispatch_reply,
    .tx_poll = RADIO_NO_OP,
    .on_timer = RADIO_NO_OP,
    .release = RADIO_NO_OP,
};
static_assert(radio_ops_first_empty(cat_sgc2000_ops) == nullptr, "each entry an operation or RADIO_NO_OP");
