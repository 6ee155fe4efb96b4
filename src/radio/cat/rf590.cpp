// RF-590 binary frames and RF-590A text commands.
#include "radio/cat/rf590.h"

#include <array>

#include "core/db.h"
#include "radio/cat/cat_text.h"
#include "radio/radio.h"
#include "radio/radio_ops.h"

namespace {

constexpr std::uint8_t kSync1 = 0xFF;
constexpr std::uint8_t kSync2 = 0xF5;
constexpr std::uint8_t kAddr1 = 0x01;
constexpr std::uint8_t kAddr2 = 0x01;
constexpr std::uint8_t kBodyLength = 0x02;
constexpr int kFrameBytes = 10;
constexpr char kCr = 0x0D;
constexpr int kRf590a = RADIO_MODEL_RF590A;
constexpr double kPassbandLimitKhz = 9.99;

// Command codes of the binary frames.
constexpr std::uint8_t kFreq10M1M = 0xC1;
constexpr std::uint8_t kFreq100k10k = 0xC3;
constexpr std::uint8_t kFreq1k100 = 0xC5;
constexpr std::uint8_t kFreq10_1 = 0xC7;
constexpr std::uint8_t kMode = 0xC9;

struct BinaryMode {
    int mode;
    std::uint8_t code;
};
constexpr std::array kBinaryModes = {BinaryMode{0, 4}, BinaryMode{1, 3}, BinaryMode{2, 0}, BinaryMode{3, 8},
                                     BinaryMode{4, 8}, BinaryMode{5, 2}, BinaryMode{7, 4}, BinaryMode{15, 5}};

struct TextMode {
    int mode;
    const char* format;
};
constexpr std::array kTextModes = {
    TextMode{0, "$1,D6%c"},   // LSB
    TextMode{1, "$1,D7%c"},   // USB
    TextMode{2, "$1,D3%c"},   // CW
    TextMode{7, "$1,D3%c"},   // RTTY
    TextMode{3, "$1,D2%c"},   // FM
    TextMode{4, "$1,D2%c"},   // FMW
    TextMode{5, "$1,D1%c"},   // AM
    TextMode{15, "$1,D5%c"},  // ISB
};

// AGC speeds 0..5; above 5 as 3.
constexpr std::array kAgc = {"$1,A4%c", "$1,A3%c", "$1,A2%c", "$1,A1%c", "$1,A5%c", "$1,A6%c"};

std::uint8_t digit_pair(int hi, int lo) { return static_cast<std::uint8_t>(hi << 4 | lo); }

}  // namespace

std::uint16_t cat_rf590_crc(const std::uint8_t* data, int n) {
    std::uint8_t hi = 0;
    std::uint8_t lo = 0;
    for (int i = 0; i < n; ++i) {
        std::uint8_t x = data[i] ^ hi;
        x = static_cast<std::uint8_t>(x ^ (x >> 4));
        hi = static_cast<std::uint8_t>(lo ^ ((x << 4) & 0xFF) ^ (x >> 3));
        lo = static_cast<std::uint8_t>(((x << 5) & 0xFF) ^ x);
    }
    return static_cast<std::uint16_t>(hi << 8 | lo);
}

void cat_rf590_build_frame(std::uint8_t addr1, std::uint8_t addr2, std::uint8_t length, std::uint8_t code,
                           std::uint8_t value) {
    std::uint8_t f[kFrameBytes] = {kSync1, kSync2, addr1, addr2, length};
    f[5] = static_cast<std::uint8_t>(addr1 ^ addr2 ^ length);
    f[6] = code;
    f[7] = value;
    // The radio checks the CRC over the body from its value byte on.
    std::uint16_t crc = cat_rf590_crc(f + 7, 1);
    f[8] = static_cast<std::uint8_t>(crc >> 8);
    f[9] = static_cast<std::uint8_t>(crc);
    radio_send(f, kFrameBytes);
}

void cat_rf590_set_freq(int hz) {
    if (hz < 0) return;
    int d[8];
    int f = hz % 100000000;
    for (int i = 7; i >= 0; --i) {
        d[i] = f % 10;
        f /= 10;
    }
    cat_rf590_build_frame(kAddr1, kAddr2, kBodyLength, kFreq10M1M, digit_pair(d[0], d[1]));
    cat_rf590_build_frame(kAddr1, kAddr2, kBodyLength, kFreq100k10k, digit_pair(d[2], d[3]));
    cat_rf590_build_frame(kAddr1, kAddr2, kBodyLength, kFreq1k100, digit_pair(d[4], d[5]));
    cat_rf590_build_frame(kAddr1, kAddr2, kBodyLength, kFreq10_1, digit_pair(d[6], d[7]));
}

void cat_rf590_set_mode(int mode) {
    for (const BinaryMode& m : kBinaryModes) {
        if (m.mode == mode) {
            cat_rf590_build_frame(kAddr1, kAddr2, kBodyLength, kMode, m.code);
            return;
        }
    }
}

void cat_rf590_parse_reply(const char* line, int length) {
    (void)line;
    (void)length;
    radio_reply_done();
}

void cat_rf590a_set_freq(int hz) { cat_text_send("$1,F%8.6f%c", hz / 1000000.0, kCr); }

void cat_rf590a_set_mode(int mode) {
    for (const TextMode& m : kTextModes) {
        if (m.mode == mode) {
            cat_text_send(m.format, kCr);
            return;
        }
    }
}

void cat_rf590a_set_filter(double hz) {
    double khz = hz / 1000.0;
    if (hz <= 150.0) khz = 0.15;
    if (hz >= 16000.0) khz = 16.0;
    cat_text_send("$1,I%2.1f%c", khz, kCr);
}

void cat_rf590a_set_att_on() { cat_text_send("$1,A20%c", kCr); }
void cat_rf590a_set_att_off() { cat_text_send("$1,A0%c", kCr); }
void cat_rf590a_set_attenuation(int db) { cat_text_send("$1,A%d%c", db, kCr); }

void cat_rf590a_set_agc(int speed) {
    const char* f =
        speed >= 0 && speed < static_cast<int>(kAgc.size()) ? kAgc[static_cast<std::size_t>(speed)] : "$1,A1%c";
    cat_text_send(f, kCr);
}

void cat_rf590a_set_noise_blanker(int on) { cat_text_send(on == 1 ? "$1,N1%c" : "$1,N0%c", kCr); }

void cat_rf590a_set_passband(double khz) {
    if (khz > kPassbandLimitKhz) khz = kPassbandLimitKhz;
    if (khz < -kPassbandLimitKhz) khz = -kPassbandLimitKhz;
    if (khz < 0) cat_text_send("$1,B-%1.3f%c", -khz, kCr);
    else cat_text_send("$1,B%1.3f%c", khz, kCr);
}

void cat_rf590a_parse_reply(const char* line, int length) {
    (void)line;
    (void)length;
    radio_reply_done();
}

bool cat_rf590_setup(int model) {
    if (model != kRf590a) {
        cat_setup_line("RF-590 being initialized");
        if (!radio_setup_open_cat("19200,O,8,2", kCr, kCr)) return false;
        cat_setup_line("RF-590 has been initialized");
        return true;
    }
    cat_setup_line("RF-590A being initialized");
    if (!radio_setup_open_cat("19200,O,7,1", kCr, kCr)) return false;
    cat_rf590a_set_filter(2700.0);
    cat_setup_pause();
    cat_setup_line("RF-590A Filter set to 2700hz");
    cat_rf590a_set_att_off();
    cat_setup_pause();
    cat_setup_line("RF-590A Attenuator set to OFF");
    cat_setup_line("Please set your NOISE BLANKER to OFF");
    cat_rf590a_set_agc(3);
    cat_setup_pause();
    cat_setup_line("RF-590A AGC set to FAST");
    cat_setup_line("RF-590A has been initialized");
    return true;
}

void cat_rf590_family_tune(int model, int hz, int mode) {
    if (model == kRf590a) {
        cat_rf590a_set_freq(hz);
        cat_rf590a_set_mode(mode);
    } else {
        cat_rf590_set_freq(hz);
        cat_rf590_set_mode(mode);
    }
}

void cat_rf590_family_att(int model, bool on) {
    if (model != kRf590a) return;
    if (on) cat_rf590a_set_att_on();
    else cat_rf590a_set_att_off();
}

void cat_rf590_family_parse_reply(int model, const char* line, int length) {
    if (model == kRf590a) cat_rf590a_parse_reply(line, length);
    else cat_rf590_parse_reply(line, length);
}

// ---- Operations table ------------------------------------------------------------

namespace {

void op_attenuator(int model, const ChannelRecord& ch) { cat_rf590_family_att(model, ch.attn == 1); }

void op_tune(int model, const ChannelRecord& ch) { cat_rf590_family_tune(model, ch.rx_freq, ch.rx_mode); }

void op_dispatch_reply(int model, const char* line, int length) { cat_rf590_family_parse_reply(model, line, length); }

}  // namespace

constexpr RadioOps cat_rf590_ops = {
    .family = "RF590",
    .setup = cat_rf590_setup,
    .attenuator = op_attenuator,
    .antenna = RADIO_NO_OP,
    .atu = RADIO_NO_OP,
    .tune = op_tune,
    .set_volume = RADIO_NO_OP,
    .sync_tx_freq = RADIO_NO_OP,
    .program_channel = RADIO_NO_OP,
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
static_assert(radio_ops_first_empty(cat_rf590_ops) == nullptr, "each entry an operation or RADIO_NO_OP");
