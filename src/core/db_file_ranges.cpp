// Range checks of an image read from a file. A file whose CRC is good may
// still hold values no dialog or command could have stored (a file from
// another build, a corruption the CRC-16 missed): each such field is
// brought into its range, and a console line names it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>

#include "core/con.h"
#include "core/db.h"

namespace {

// A field's name as its line gives it ("CHANNEL 5 TX AUDIO"), put together
// only when the field is changed.
struct Name {
    const char* what;
    int n = -1;  // the record's number, -1 none
    const char* field = "";
    int m = -1;                       // a second number after the field, -1 none
    Name(const char* w) : what(w) {}  // NOLINT: a plain field name
    Name(const char* w, int number, const char* f, int second = -1) : what(w), n(number), field(f), m(second) {}
    std::string text() const {
        char buf[96];
        if (n < 0) std::snprintf(buf, sizeof buf, "%s", what);
        else if (m < 0) std::snprintf(buf, sizeof buf, "%s %d %s", what, n, field);
        else std::snprintf(buf, sizeof buf, "%s %d %s %d", what, n, field, m);
        return buf;
    }
};

// A checked value: fixes it when it is outside [lo, hi] and says so.
// Indices and codes fall back to a default (a neighbouring index would name
// another record); levels and times are clamped to the nearer bound.
class Checker {
public:
    explicit Checker(bool report) : report_(report) {}

    void clamp(const Name& name, std::int32_t& v, std::int32_t lo, std::int32_t hi) {
        if (v < lo) set(name, v, lo);
        else if (v > hi) set(name, v, hi);
    }
    void range_or(const Name& name, std::int32_t& v, std::int32_t lo, std::int32_t hi, std::int32_t fallback) {
        if (v < lo || v > hi) set(name, v, fallback);
    }
    void one_of(const Name& name, std::int32_t& v, std::initializer_list<std::int32_t> allowed, std::int32_t fallback) {
        for (std::int32_t a : allowed)
            if (v == a) return;
        set(name, v, fallback);
    }
    // A switch is 0 or 1; anything else was meant as on.
    void flag(const Name& name, std::int32_t& v) {
        if (v != 0 && v != 1) set(name, v, 1);
    }
    void flag(const Name& name, std::uint8_t& v) {
        if (v > 1) {
            std::int32_t w = v;
            set(name, w, 1);
            v = 1;
        }
    }
    template <class Byte>
    void byte_index(const Name& name, Byte& v, int size) {
        if (static_cast<int>(v) >= size) {
            std::int32_t w = static_cast<std::int32_t>(v);
            set(name, w, 0);
            v = 0;
        }
    }
    void note(const std::string& text) {
        if (report_) con_print("* DATABASE %s\n", text.c_str());
        ++changed_;
    }
    int changed() const { return changed_; }

private:
    void set(const Name& name, std::int32_t& v, std::int32_t to) {
        if (report_)
            con_print("* DATABASE %s WAS %ld, SET TO %ld\n", name.text().c_str(), static_cast<long>(v),
                      static_cast<long>(to));
        v = to;
        ++changed_;
    }
    bool report_;
    int changed_ = 0;
};

template <std::size_t N>
void terminate_text(char (&text)[N]) {
    text[N - 1] = '\0';
}

Name numbered(const char* what, int n, const char* field) { return Name(what, n, field); }

constexpr std::int32_t kMaxFrequencyHz = 1000000000;  // what the channel dialog takes
constexpr std::int32_t kAgeMax = kAgeNever;

void check_lqa_value(Checker& k, const Name& name, std::int32_t& v) {
    // Each field on its own: a value it cannot hold becomes "no value".
    std::int32_t ber = lqa_ber(v), sinad = lqa_sinad(v), mp = lqa_multipath(v);
    if (!(ber <= 30 || ber == kLqaNoBer || ber == kLqaBerF)) ber = kLqaNoBer;
    if (!(sinad <= 30 || sinad == kLqaNoSinad)) sinad = kLqaNoSinad;
    const std::int32_t fixed = ber | (sinad << 6) | (mp << 12);
    if (fixed != v) k.one_of(name, v, {}, fixed);
}

// Nonzero when check_lqa_value or the age clamps would change a cell of
// these four fields: bits above the three LQA fields, a BER or SINAD no
// cell can hold, or an age below 0 (the top is "never").
constexpr std::uint32_t lqa_cell_bad(std::uint32_t other, std::uint32_t other_age, std::uint32_t own,
                                     std::uint32_t own_age) {
    constexpr std::uint64_t kBerOk =
        ((std::uint64_t{1} << 31) - 1) | (std::uint64_t{1} << kLqaNoBer) | (std::uint64_t{1} << kLqaBerF);
    constexpr std::uint64_t kSinadOk = ((std::uint64_t{1} << 31) - 1) | (std::uint64_t{1} << kLqaNoSinad);
    const std::uint64_t fields_ok = (kBerOk >> (other & 0x3F)) & (kBerOk >> (own & 0x3F)) &
                                    (kSinadOk >> ((other >> 6) & 0x3F)) & (kSinadOk >> ((own >> 6) & 0x3F));
    return ((other | own) >> 15) | ((other_age | own_age) >> 31) | static_cast<std::uint32_t>(~fields_ok & 1);
}
static_assert(lqa_cell_bad(kLqaNoValue, static_cast<std::uint32_t>(kAgeNever), kLqaNoValue, 0) == 0);
static_assert(lqa_cell_bad(31, 0, 0, 0) != 0 && lqa_cell_bad(0, 0, 50 << 6, 0) != 0);
static_assert(lqa_cell_bad(0, 0x80000000u, 0, 0) != 0 && lqa_cell_bad(0x8000, 0, 0, 0) != 0);

// The cells are looked at 16 at a time in a copy on the stack, each field
// at a fixed place there: the row is 5 KB and read at every load.
constexpr int kLqaBlock = 16;
constexpr int kLqaCellWords = static_cast<int>(sizeof(LqaCell) / sizeof(std::uint32_t));
static_assert(sizeof(LqaCell) == 20 && offsetof(LqaCell, other) == 0 && offsetof(LqaCell, other_age) == 4 &&
              offsetof(LqaCell, own) == 8 && offsetof(LqaCell, own_age) == 12);

template <std::size_t... I>
std::uint32_t lqa_block_bad(const std::uint32_t (&w)[kLqaBlock * kLqaCellWords], std::index_sequence<I...>) {
    return (lqa_cell_bad(w[I * kLqaCellWords], w[I * kLqaCellWords + 1], w[I * kLqaCellWords + 2],
                         w[I * kLqaCellWords + 3]) |
            ...);
}

// True when the checks would leave each of the 16 cells from `first` on as
// it is, as they do for nearly every file: those cells are then passed
// over.
bool lqa_block_in_range(const LqaCell (&cells)[kDbChannels], int first) {
    std::uint32_t w[kLqaBlock * kLqaCellWords];
    const int n = std::min(kLqaBlock, kDbChannels - first);
    if (n < kLqaBlock) std::memset(w, 0, sizeof w);  // cells of zeros are in range
    std::memcpy(w, &cells[first], static_cast<std::size_t>(n) * sizeof(LqaCell));
    return lqa_block_bad(w, std::make_index_sequence<kLqaBlock>{}) == 0;
}

void check_channels(Checker& k, StationDatabase& image) {
    for (int n = 0; n < kDbChannels; ++n) {
        ChannelRecord& ch = image.channels[n];
        ch.number = static_cast<std::uint8_t>(n & 0xFF);
        k.flag(numbered("CHANNEL", n, "IN USE"), ch.in_use);
        k.flag(numbered("CHANNEL", n, "ATTN"), ch.attn);
        k.one_of(numbered("CHANNEL", n, "PERMISSION"), ch.permission, {kPermRxOnly, kPermTx, 2, kPermTxRx},
                 kPermRxOnly);
        k.range_or(numbered("CHANNEL", n, "OWN ADDRESS"), ch.self_index, 0, kDbOwnAddresses - 1, 0);
        k.clamp(numbered("CHANNEL", n, "ANTENNA"), ch.antenna, 0, 10);
        k.clamp(numbered("CHANNEL", n, "TX AUDIO"), ch.tx_audio, 0, 100);
        k.range_or(numbered("CHANNEL", n, "GROUPS"), ch.groups, 0, 0xFFFF, ch.groups & 0xFFFF);
        k.range_or(numbered("CHANNEL", n, "RX MODE"), ch.rx_mode, 0, 10, 1);
        k.range_or(numbered("CHANNEL", n, "TX MODE"), ch.tx_mode, 0, 10, 0);
        k.range_or(numbered("CHANNEL", n, "USAGE"), ch.usage, kUsageBoth, kUsageData, kUsageBoth);
        k.range_or(numbered("CHANNEL", n, "KEY"), ch.key_index, 0, kDbKeySlots - 1, 0);
        k.clamp(numbered("CHANNEL", n, "TX FREQUENCY"), ch.tx_freq, 0, kMaxFrequencyHz);
        k.clamp(numbered("CHANNEL", n, "RX FREQUENCY"), ch.rx_freq, 0, kMaxFrequencyHz);
        k.clamp(numbered("CHANNEL", n, "SOUNDING COUNTDOWN"), ch.sound_countdown, 0, kAgeMax);
        k.flag(numbered("CHANNEL", n, "ATU"), ch.atu);
    }
}

void check_addresses(Checker& k, StationDatabase& image) {
    for (int i = 0; i < kDbOwnAddresses; ++i) {
        image.own[i].index = static_cast<std::uint8_t>(i);
        terminate_text(image.own[i].name);
        k.flag(numbered("OWN ADDRESS", i, "IN USE"), image.own[i].in_use);
    }
    for (int i = 0; i < kDbOtherAddresses; ++i) {
        OtherAddressRecord& o = image.other[i];
        o.index = static_cast<std::uint8_t>(i);
        terminate_text(o.name);
        k.flag(numbered("OTHER ADDRESS", i, "IN USE"), o.in_use);
        k.flag(numbered("OTHER ADDRESS", i, "DYNAMIC"), o.dynamic);
        k.clamp(numbered("OTHER ADDRESS", i, "TWR"), o.twr_ms, 0, 2147483647);
        k.clamp(numbered("OTHER ADDRESS", i, "TT"), o.tt_ms, 0, 2147483647);
        k.clamp(numbered("OTHER ADDRESS", i, "AGE"), o.age, 0, kAgeMax);
        // One line for a station's cells, however many were off.
        Checker quiet(false);
        for (int first = 0; first < kDbChannels; first += kLqaBlock) {
            if (lqa_block_in_range(o.cells, first)) continue;
            for (int n = first; n < std::min(first + kLqaBlock, kDbChannels); ++n) {
                LqaCell& c = o.cells[n];
                check_lqa_value(quiet, "LQA", c.other);
                check_lqa_value(quiet, "LQA", c.own);
                quiet.clamp("LQA AGE", c.other_age, 0, kAgeMax);
                quiet.clamp("LQA AGE", c.own_age, 0, kAgeMax);
            }
        }
        if (quiet.changed() > 0)
            k.note(numbered("OTHER ADDRESS", i, "LQA VALUES OUT OF RANGE:").text() + " " +
                   std::to_string(quiet.changed()) + " RESET");
    }
    for (int i = 0; i < kDbNets; ++i) {
        NetRecord& net = image.nets[i];
        net.index = static_cast<std::uint8_t>(i);
        terminate_text(net.name);
        k.flag(numbered("NET", i, "IN USE"), net.in_use);
        k.byte_index(numbered("NET", i, "OWN ADDRESS"), net.self_index, kDbOwnAddresses);
        k.byte_index(numbered("NET", i, "MEMBER COUNT"), net.member_count, kDbNetMembers + 1);
        k.range_or(numbered("NET", i, "SELF SLOT"), net.self_slot, 0, kDbNetMembers - 1, 0);
        k.range_or(numbered("NET", i, "SELF MEMBER"), net.self_member, 0, kDbNetMembers, 0);
        for (int m = 0; m < kDbNetMembers; ++m) {
            const int size = (m == net.self_slot) ? kDbOwnAddresses : kDbOtherAddresses;
            k.range_or(Name("NET", i, "MEMBER", m + 1), net.members[m], 0, size - 1, 0);
        }
    }
}

void check_keys_and_amd(Checker& k, StationDatabase& image) {
    for (int s = 0; s < kDbKeySlots; ++s) {
        LpKeySlot& key = image.keys[s];
        k.range_or(numbered("KEY", s, "HIGH BITS"), key.key_high, 0, 0xFFFFFF, key.key_high & 0xFFFFFF);
        k.range_or(numbered("KEY", s, "LEVELS"), key.levels, 0, 0x1F, 1);
        k.flag(numbered("KEY", s, "VALID"), key.valid);
    }
    k.range_or("AMD WRITE INDEX", image.amd_write_index, 0, kDbAmdRecords - 1, 0);
    for (int i = 0; i < kDbAmdRecords; ++i) {
        AmdRecord& amd = image.amd[i];
        terminate_text(amd.sender);
        terminate_text(amd.text);
        k.flag(numbered("AMD", i, "USED"), amd.used);
        k.range_or(numbered("AMD", i, "CHANNEL"), amd.channel, 0, kDbChannels - 1, 0);
    }
}

void check_config(Checker& k, StationConfig& c) {
    k.range_or("SCAN GROUP", c.scan_group, 0, kDbScanGroups - 1, 0);
    for (auto& g : c.groups) terminate_text(g.label);
    terminate_text(c.port_note);
    terminate_text(c.my_address);
    terminate_text(c.recorder_path);
    terminate_text(c.motd);
    terminate_text(c.data_rate);

    k.range_or("SCAN RATE", c.scan_rate, 0, 3, 0);
    k.clamp("TWA", c.twa_s, 0, 2147483);  // the link timers count it in ms
    k.range_or("RADIO MODEL", c.radio_model, 0, 121, 118);
    k.flag("CUSTOM PORT", c.custom_port);
    k.clamp("CUSTOM BAUD RATE", c.custom_baud, 0, 240000);
    k.flag("SECURE FILE TRANSFERS", c.secure_transfer);
    k.flag("SECURE E-MAIL", c.secure_email);
    k.clamp("PTTD", c.pttd_ms, 0, 100000);
    k.clamp("SYNC VOTES", c.sync_votes, 0, 48);
    k.clamp("SYNC ERRORS", c.sync_errors, 0, 3);
    k.clamp("FRAME VOTES", c.frame_votes, 0, 48);
    k.clamp("FRAME ERRORS", c.frame_errors, 0, 3);
    k.clamp("SCLC", c.sclc, 0, 256);
    k.clamp("DBM RETRIES", c.dbm_retries, 0, 30);
    k.clamp("DBM MAX FRAME TIME", c.dbm_max_frame_s, 10, 1800);
    k.clamp("DTM RETRIES", c.dtm_retries, 0, 30);
    k.clamp("DTM MAX FRAME TIME", c.dtm_max_frame_s, 10, 1800);
    k.range_or("DBM MODE", c.dbm_mode, 1, 2, 1);
    k.range_or("DTM MODE", c.dtm_mode, 1, 2, 1);
    k.clamp("LQA TIMEOUT", c.lqa_timeout_min, 1, 1000);
    k.clamp("SOUND EVERY", c.sound_every_min, 1, 300);
    k.clamp("RESOUND AFTER", c.resound_after_min, 0, 300);
    k.clamp("CLOCK AGE", c.clock_age_min, 0, kAgeMax);
    k.clamp("DCD THRESHOLD", c.dcd_threshold, 0, 20);
    k.clamp("TXAL", c.txal, 0, 31);
    k.clamp("RXAL", c.rxal, 0, 31);
    k.clamp("MXAL", c.mxal, 0, 31);
    k.clamp("RADIO PORT", c.radio_port, 1, 9);
    k.clamp("CALL ATTEMPTS", c.call_attempts, 1, 5);
    k.clamp("LISTEN TIME", c.listen_time_s, 1, 86400);
    k.clamp("RECORDER MAXIMUM PERIOD", c.recorder_max_s, 0, 86400);
    k.range_or("WAVE INPUT DEVICE", c.wave_in_device, -1, 255, -1);
    k.range_or("WAVE OUTPUT DEVICE", c.wave_out_device, -1, 255, -1);
    k.flag("INPUT SELECT", c.input_select);
    k.clamp("MAIL FILE COUNTER", c.mail_counter, 0, 2147483647);
    if (c.tcp_port > 0xFFFFu) {
        std::int32_t v = static_cast<std::int32_t>(c.tcp_port);
        k.one_of("TCP PORT", v, {}, 0);
        c.tcp_port = 0;
    }
    for (auto [name, field] : {std::pair<const char*, std::int32_t*>{"TCP INTERFACE", &c.tcp_enabled},
                               {"SCANNING", &c.scanning},
                               {"SOUNDING", &c.sounding},
                               {"AQC-ALE", &c.aqc_mode},
                               {"AQC BURST", &c.aqc_burst},
                               {"VOICE DETECT", &c.voice_detect},
                               {"POLLING", &c.polling},
                               {"GPS", &c.gps},
                               {"LQA EXCHANGE", &c.lqa},
                               {"ECHO", &c.echo},
                               {"BELLS", &c.bells},
                               {"ALLCALLS", &c.allcalls},
                               {"ANYCALLS", &c.anycalls},
                               {"WILDCARDS", &c.wildcards},
                               {"TIS SOUNDING", &c.tis_sounding},
                               {"MOTD ON", &c.motd_on},
                               {"LP", &c.lp},
                               {"LINKED TWX", &c.linked_twx},
                               {"DISPLAY SOUNDS", &c.display_sounds},
                               {"LISTEN CALLS", &c.listen_calls},
                               {"DISPLAY BAD DATA", &c.display_bad_data},
                               {"FREQUENCY DISPLAY", &c.freq_display},
                               {"ATU TONE TUNE", &c.atu_tone_tune},
                               {"RX AUTO-FILL", &c.rx_auto_fill},
                               {"E-MAIL SERVERS", &c.email_enabled},
                               {"LOG TO DISK", &c.log_to_disk},
                               {"RTS FOR PTT", &c.rts_ptt},
                               {"DTR FOR PTT", &c.dtr_ptt},
                               {"RTS FOR MUTE", &c.rts_mute},
                               {"DTR FOR MUTE", &c.dtr_mute},
                               {"GROUP TX AUDIO", &c.group_tx_audio}})
        k.flag(name, *field);
    for (int t = 0; t < 6; ++t) k.flag(numbered("TRACE", t, "SWITCH"), c.trace[t]);
    k.flag("RECORDER ENABLED", c.recorder_enabled);

    Fs1052Parameters& p = c.fs1052;
    k.flag("FS1052 IMMEDIATE MODE", p.immediate_mode);
    k.flag("FS1052 NEGOTIATE MODE", p.negotiate_mode);
    k.range_or("FS1052 ARQ MODE", p.arq_mode, 0, 3, 0);
    k.range_or("FS1052 START MODE", p.start_mode, 0, 13, 6);
    k.clamp("FS1052 BYTES PER FRAME", p.bytes_per_frame, 56, 1023);
    k.clamp("FS1052 RETRIES", p.retries, 1, 100);
    k.flag("FS1052 TRACE", p.trace);
    k.range_or("FS1052 BROADCAST RATE", p.broadcast_rate, 0, 13, 4);
    k.clamp("FS1052 BROADCAST TRANSMISSIONS", p.broadcast_count, 0, 50);
    k.one_of("FS1052 MINIMUM ARQ RATE", p.min_arq_rate, {75, 150, 300, 600, 1200}, 150);

    // As the window's start-up has it: an unknown protocol is ASYNC.
    k.range_or("DATA LINK PROTOCOL", c.data_link_protocol, 0, 2, 0);
    k.range_or("MODEM USE", c.modem_use, 0, 2, 0);
    k.one_of("MODEM CARRIER", c.modem_carrier_hz, {1200, 1500, 1800}, 1200);
    k.one_of("MODEM SAMPLE RATE", c.modem_rate, {6400, 7200, 8000, 9600}, 6400);
    k.clamp("ATU TUNE WORDS", c.atu_tune_words, 0, 27);
    k.range_or("CAT PORT IN USE", c.cat_port_in_use, 0, 9, 0);
    k.range_or("ALTERNATE PTT PORT", c.alt_ptt_port, 0, 9, 0);
    k.range_or("ATU PORT", c.atu_port, 0, 9, 0);
    k.range_or("ANTENNA SWITCH PORT", c.antsw_port, 0, 9, 0);
    k.range_or("TUNER TYPE", c.tuner_type, 0, 4, 0);
    k.range_or("TUNER CHOICE", c.tuner_choice, 0, 4, 0);
    k.range_or("ANTENNA SWITCH TYPE", c.antsw_type, 0, 6, 0);
    k.range_or("ANTENNA SWITCH CHOICE", c.antsw_choice, 0, 6, 0);
    k.clamp("ATU TUNE LEVEL", c.atu_tune_level, 0, 100);
}

}  // namespace

int db_sanitize(StationDatabase& image, bool report) {
    Checker k(report);
    check_channels(k, image);
    check_addresses(k, image);
    check_keys_and_amd(k, image);
    check_config(k, image.config);
    return k.changed();
}
