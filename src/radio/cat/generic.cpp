// The generic radio command file.
#include "radio/cat/generic.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/db.h"
#include "platform/plat_notice.h"
#include "platform/plat_serial.h"
#include "platform/plat_time.h"
#include "radio/radio.h"
#include "radio/radio_ops.h"

namespace {

constexpr int kLineChars = 1023;
constexpr int kSettlePauseMs = 200;
constexpr int kCommandBytes = kCatSlotSize - 1;  // 49

GenericRadioCommands g_commands{};

// atoi without its overflow: optional blanks and sign, then digits up to
// the first other character; clamped so that a long digit run stays defined.
long parse_decimal(const char* p) {
    while (*p == ' ' || *p == '\t') ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    long v = 0;
    while (*p >= '0' && *p <= '9') {
        if (v < 100000000L) v = v * 10 + (*p - '0');
        ++p;
    }
    return negative ? -v : v;
}

// The text from the nth character on (1-based), or "" when the line is shorter.
const char* from_char(const char* line, std::size_t nth) {
    std::size_t len = std::strlen(line);
    return len >= nth ? line + nth - 1 : line + len;
}

void send_entry(const GenericEntry& e) {
    if (!g_commands.channels_loaded || !e.valid) return;
    for (int at = 0; at < e.length; at += kCommandBytes) {
        int n = e.length - at < kCommandBytes ? e.length - at : kCommandBytes;
        radio_send(e.bytes + at, n);
    }
}

}  // namespace

const GenericRadioCommands& cat_generic_commands() { return g_commands; }

void cat_generic_reset_for_test() { std::memset(&g_commands, 0, sizeof g_commands); }

bool cat_generic_setup() {
    CommPort& cat = radio_cat_port();
    if (!cat.set_comm_port(db_get_radio_port()) || !cat.set_port_open(true) ||
        !cat.set_input_mode(kSerialInputBinary)) {
        return false;
    }
    g_commands.channels_loaded = false;
    cat_generic_load_file();
    if (!cat.set_input_len(0)) return false;
    radio_set_reply_terminators('\r', '\r');
    plat_sleep_ms(kSettlePauseMs);
    return true;
}

void cat_generic_strip_eol(char* line) {
    char* out = line;
    for (const char* p = line; *p != '\0'; ++p) {
        if (*p != '\r' && *p != '\n') *out++ = *p;
    }
    *out = '\0';
}

void cat_generic_parse_tokens(GenericEntry& entry, const char* text) {
    std::uint8_t bytes[kGenericEntryBytes];
    int n = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p != '!' || n >= kGenericEntryBytes) continue;
        char kind = p[1];
        if (kind == 'A' || kind == 'a') {
            bytes[n++] = static_cast<std::uint8_t>(p[2]);  // NUL at the line's end
        } else if (kind == 'D' || kind == 'd') {
            bytes[n++] = static_cast<std::uint8_t>(parse_decimal(p + 2) & 0xFF);
        }
    }
    if (n == 0) return;
    std::memcpy(entry.bytes, bytes, static_cast<std::size_t>(n));
    entry.length = n;
    entry.valid = true;
}

void cat_generic_load_file(const char* path) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path, "r"), std::fclose);
    if (!f) {
        plat_notice("Generic Radio Command file not found.");
        return;
    }
    char line[kLineChars + 1];
    while (std::fgets(line, sizeof line, f.get()) != nullptr) {
        if (line[0] == '#') continue;
        cat_generic_strip_eol(line);
        if (std::strncmp(line, "CPARAMS", 7) == 0) radio_cat_port().set_settings(from_char(line, 9));
        if (std::strncmp(line, "START", 5) == 0) cat_generic_parse_tokens(g_commands.start, from_char(line, 7));
        if (std::strncmp(line, "STOP", 4) == 0) cat_generic_parse_tokens(g_commands.stop, from_char(line, 6));
        if (std::strncmp(line, "CHAN", 4) == 0) {
            long number = parse_decimal(line + 4);
            if (number < 0 || number >= kGenericChannels) continue;
            cat_generic_parse_tokens(g_commands.channel[number], from_char(line, 6));
            g_commands.channels_loaded = true;
        }
    }
}

void cat_generic_send_start() { send_entry(g_commands.start); }
void cat_generic_send_stop() { send_entry(g_commands.stop); }
void cat_generic_send_channel(const ChannelRecord& ch) { send_entry(g_commands.channel[ch.number]); }

// ---- Operations table ------------------------------------------------------------

namespace {

bool op_setup(int) { return cat_generic_setup(); }

void op_tune(int, const ChannelRecord& ch) { cat_generic_send_channel(ch); }

void op_release(int) { cat_generic_send_stop(); }

}  // namespace

constexpr RadioOps cat_generic_ops = {
    .family = "generic",
    .setup = op_setup,
    .attenuator = RADIO_NO_OP,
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
    .dispatch_reply = RADIO_NO_OP,
    .tx_poll = RADIO_NO_OP,
    .on_timer = RADIO_NO_OP,
    .release = op_release,
};
static_assert(radio_ops_first_empty(cat_generic_ops) == nullptr, "each entry an operation or RADIO_NO_OP");
