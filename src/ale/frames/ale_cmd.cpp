#include "ale/frames/ale_cmd.h"

#include <array>
#include <cstdio>
#include <mutex>
#include <string_view>

#include "ale/frames/ale_frame.h"
#include "ale/frames/ale_parser.h"
#include "ale/frames/cmd_wait.h"
#include "ale/frames/dbm.h"
#include "ale/frames/dtm.h"
#include "core/ale_chars.h"
#include "core/con.h"
#include "core/db.h"

namespace {

// Second characters of the 'm' and 't' families, in the order of their
// CMD states (8 to 13 and 17 to 34).
constexpr std::string_view kMFamily = "acdnqz";
constexpr std::string_view kTFamily = "abcdhlmnopqrstwxyz";
static_assert(CMD_M_FIRST + kMFamily.size() == CMD_NOISE, "'m' family fills 8 to 13");
static_assert(CMD_T_FIRST + kTFamily.size() == CMD_V_CAPABILITIES, "'t' family fills 17 to 34");

struct Described {
    char c2;
    const char* text;
};

constexpr std::array<Described, 5> kMTexts = {{
    {'a', "ANALOG PORT SELECTION "},
    {'c', "CRYPTO NEGOTIATION "},
    {'d', "DATA PORT SELECTION "},
    {'n', nullptr},  // modem negotiation: formatted with the modem's name
    {'q', "DIGITAL SQUELCH "},
}};

constexpr std::array<Described, 18> kTTexts = {{
    {'a', "ADJUST SLOT WIDTH "},
    {'b', "STATION BUSY "},
    {'c', "CHANNEL BUSY "},
    {'d', "SET DWELL TIME "},
    {'h', "HALT AND WAIT "},
    {'l', "CONTACT LATER "},
    {'m', "MEET ME "},
    {'n', "POLL OPERATOR "},
    {'o', "REQUEST OPERATOR ACK "},
    {'p', "SCHEDULE PERIODIC FUNCTION "},
    {'q', "QUIET CONTACT "},
    {'r', "RESPOND AND WAIT "},
    {'s', "SET SOUNDING INTERVAL "},
    {'t', "TUNE AND WAIT "},
    {'w', "SET SLOT WIDTH "},
    {'x', "DO NOT RESPOND "},
    {'y', "YEAR AND DATE "},
    {'z', "ZULU TIME "},
}};

constexpr std::array<Described, 2> kVTexts = {{
    {'c', "CAPABILITIES "},
    {'s', "VERSIONS "},
}};

// First characters with a fixed description.
constexpr std::array<Described, 9> kFixedTexts = {{
    {'`', "ADVANCED LQA "},
    {'b', "DBM "},
    {'c', "CHANNELS "},
    {'f', "FREQUENCY "},
    {'n', "NOISE REPORT "},
    {'p', "POWER CONTROL "},
    {'r', "LQA REPORT "},
    {'|', "USER UNIQUE FUNCTION "},
    {'~', "TIME EXCHANGE "},
}};

// Multipath of an LQA word, bits 10 to 12.
constexpr std::array<const char*, 8> kMultipath = {
    "0 MS", "1 MS", "2 MS", "3 MS", "4 MS", "5 MS", ">6 MS", "UNKNOWN",
};

// Bit error ratio of the 5-bit BER code of an LQA word.
constexpr std::array<const char*, 32> kBerTexts = {
    "0.0",     "0.006993", "0.01409", "0.02129", "0.02860", "0.03602", "0.04356", "0.05124",
    "0.05904", "0.06699",  "0.07508", "0.08333", "0.09175", "0.1003",  "0.1091",  "0.1181",
    "0.1273",  "0.1368",   "0.1464",  "0.1564",  "0.1667",  "0.1773",  "0.1882",  "0.1995",
    "0.2113",  "0.2236",   "0.2365",  "0.2500",  "0.2643",  "0.2795",  ">= 0.3",  "UNKNOWN",
};

// Modem codes of the modem-negotiation word: 0 to 7, then the STANAG
// groups by rate (75 to 4800 bps) from 32, 40, 48 and 56.
constexpr std::array<const char*, 8> kModems = {
    "RESERVED",
    "ALE MODEM",
    "SERIAL-TONE HF MIL-STD-188-110",
    "16-TONE DPSK HF MIL-STD-188-110",
    "39-TONE HF MIL-STD-188-110",
    "ANDVT",
    "FSK 170HZ SHIFT MIL-STD-188-110",
    "FSK 850HZ MIL-STD-188-110",
};
constexpr std::array<std::array<const char*, 7>, 4> kStanagModems = {{
    {"STANAG 4285 75 BPS SHORT INTERLEAVE", "STANAG 4285 150 BPS SHORT INTERLEAVE",
     "STANAG 4285 300 BPS SHORT INTERLEAVE", "STANAG 4285 600 BPS SHORT INTERLEAVE",
     "STANAG 4285 1200 BPS SHORT INTERLEAVE", "STANAG 4285 2400 BPS SHORT INTERLEAVE",
     "STANAG 4285 4800 BPS SHORT INTERLEAVE"},
    {"STANAG 4285 75 BPS LONG INTERLEAVE", "STANAG 4285 150 BPS LONG INTERLEAVE", "STANAG 4285 300 BPS LONG INTERLEAVE",
     "STANAG 4285 600 BPS LONG INTERLEAVE", "STANAG 4285 1200 BPS LONG INTERLEAVE",
     "STANAG 4285 2400 BPS LONG INTERLEAVE", "STANAG 4285 4800 BPS LONG INTERLEAVE"},
    {"STANAG 4529 75 BPS SHORT INTERLEAVE", "STANAG 4529 150 BPS SHORT INTERLEAVE",
     "STANAG 4529 300 BPS SHORT INTERLEAVE", "STANAG 4529 600 BPS SHORT INTERLEAVE",
     "STANAG 4529 1200 BPS SHORT INTERLEAVE", "STANAG 4529 2400 BPS SHORT INTERLEAVE",
     "STANAG 4529 4800 BPS SHORT INTERLEAVE"},
    {"STANAG 4529 75 BPS LONG INTERLEAVE", "STANAG 4529 150 BPS LONG INTERLEAVE", "STANAG 4529 300 BPS LONG INTERLEAVE",
     "STANAG 4529 600 BPS LONG INTERLEAVE", "STANAG 4529 1200 BPS LONG INTERLEAVE",
     "STANAG 4529 2400 BPS LONG INTERLEAVE", "STANAG 4529 4800 BPS LONG INTERLEAVE"},
}};

template <std::size_t N>
const char* find_text(const std::array<Described, N>& table, int c) {
    for (const auto& d : table)
        if (d.c2 == c) return d.text;
    return nullptr;
}

// Parser state (engine thread).
int g_state = CMD_NONE;
std::array<AleWord, kCmdRingSize> g_ring{};
int g_ring_index = 0;
AleWord g_last_lqa = 0;
// The last CMD word was poor.
bool g_cmd_poor = false;
// The word being parsed is a REP word taken as a repeat of that CMD word.
bool g_rep_as_cmd = false;

// Trace capture. Received words come from the engine thread, sent words
// from the thread that sends them; the lock keeps the count and the words
// consistent between them.
std::mutex g_capture_mutex;
std::array<AleWord, kCmdCaptureMax> g_capture{};
int g_capture_count = 0;
bool g_capture_active = false;

void ring_store(AleWord w) {
    g_ring[static_cast<std::size_t>(g_ring_index)] = w;
    g_ring_index = (g_ring_index + 1) % kCmdRingSize;
}

void append_chars(std::string& out, AleWord w) {
    for (int c : {ale_word_char1(w), ale_word_char2(w), ale_word_char3(w)})
        out += (c >= 0x20 && c <= 0x7E) ? static_cast<char>(c) : '?';
}

std::string describe_lqa(AleWord w) {
    std::string s = "LQA ";
    s += (w & (1 << 13)) ? "KA1 = RESPONSE REQUIRED," : "KA1 = NO RESPONSE REQUIRED,";
    char buf[48];
    std::snprintf(buf, sizeof buf, "MULTIPATH = %s,", kMultipath[static_cast<std::size_t>((w >> 10) & 7)]);
    s += buf;
    const int sinad = (w >> 5) & 31;
    if (sinad == 31) {
        s += "SINAD = UNKNOWN,";
    } else {
        std::snprintf(buf, sizeof buf, "SINAD = %d dB,", sinad);
        s += buf;
    }
    s += "BER = ";
    s += kBerTexts[static_cast<std::size_t>(w & 31)];
    return s;
}

std::string describe_dtm(const AleWord* words, int count) {
    const AleWord w = words[0];
    std::string s = "DTM ";
    char buf[32];
    for (int k = 0; k < 4; ++k) {
        std::snprintf(buf, sizeof buf, k < 3 ? "KD%d=%c," : "KD%d=%c ", k + 1, ((w >> (10 + k)) & 1) ? '1' : '0');
        s += buf;
    }
    const int d = w & 0x3FF;
    if (d == 0) s += "NULL ";
    if (d == 352) s += "ARQ ";
    if (d >= 2 && d <= 351) s += "EXTENDED ";
    if (d >= 352) s += (d % 32 == 0) ? "RESERVED " : "BASIC ";
    std::snprintf(buf, sizeof buf, "DC=%.3X ", d);
    s += buf;
    s += '"';
    for (int i = 1; i < count; ++i) append_chars(s, words[i]);
    s += '"';
    return s;
}

void print_decoded(const AleWord* words, int count) {
    if (count < 1) return;
    const std::string text = cmd_describe(words, count);
    if (ale_word_is_text(static_cast<std::uint32_t>(words[0]))) {
        con_print("[[CMD %s ]\n", text.c_str());
    } else {
        con_print("[CMD %s]\n", text.c_str());
    }
}

}  // namespace

int cmd_parse_word(RxWordRecord& record) {
    const AleWord w = record.word & kAleWordMask;
    if (ale_word_preamble(w) != PRE_CMD) {
        if (g_state == CMD_AMD) {
            ale_parser_amd_add(w, record.poor != 0);
        } else if (g_state == CMD_DTM) {
            dtm_rx_data_word(record);
        } else {
            ring_store(w);
        }
        return PS_IDLE;
    }
    g_ring_index = 0;
    ring_store(w);
    int next = PS_CMD;
    const int c1 = ale_word_char1(w), c2 = ale_word_char2(w);
    // A REP word is a CMD word only as the repeat of the CMD word before
    // it; after a poor one (a data message's damaged or lost word reads as
    // one) it is as likely a data word.
    const bool after_poor = g_rep_as_cmd && g_cmd_poor;
    g_cmd_poor = record.poor != 0;
    if (ale_char_is_expanded(c1) || c1 == 0) {
        // The protection's receive side has turned to clear text with
        // this word already, on the audio thread.
        // While a data message waits for its CRC word, a word that reads
        // as an AMD header is one of its data words misread after a
        // damaged word: what follows is the data message, not AMD text.
        const bool inside_data = g_state == CMD_DTM;
        g_state = CMD_AMD;
        ale_parser_amd_begin(c1 == 0, inside_data || after_poor);
        ale_parser_amd_add(w, record.poor != 0);
        return PS_AMD;
    }
    switch (c1) {
        case 'a':
            g_state = CMD_LQA;
            g_last_lqa = w;
            ale_rx_set_lqa_report(w);
            break;
        case 'b':
            g_state = CMD_DBM;
            ale_rx_set_data_frame_flag();
            dbm_rx_header(record);
            break;
        case 'c': g_state = CMD_CHANNELS; break;
        case 'd':
            g_state = CMD_DTM;
            ale_rx_set_data_frame_flag();
            dtm_rx_word(record);
            next = PS_DTM;
            break;
        case 'f': g_state = CMD_FREQUENCY; break;
        case 'n': g_state = CMD_NOISE; break;
        case 'p': g_state = CMD_POWER; break;
        case 'r': g_state = CMD_LQA_REPORT; break;
        case '|': g_state = CMD_USER; break;
        case 'm': {
            const auto i = kMFamily.find(static_cast<char>(c2));
            if (i != std::string_view::npos) g_state = CMD_M_FIRST + static_cast<int>(i);
            break;
        }
        case 't': {
            const auto i = kTFamily.find(static_cast<char>(c2));
            if (i != std::string_view::npos) g_state = CMD_T_FIRST + static_cast<int>(i);
            if (c2 == 'w') {
                cmd_decode_wait_time(ale_word_char3(w));
                cmd_set_wait_flag(1);
            }
            break;
        }
        case 'v':
            if (c2 == 'c') g_state = CMD_V_CAPABILITIES;
            if (c2 == 's') g_state = CMD_V_VERSIONS;
            break;
        case 'x':
        case 'y':
        case 'z':
        case '{':
            if (g_state == CMD_DTM) dtm_crc_word(record);
            g_state = CMD_CRC;
            ale_rx_crc_reset();
            record.word = 0;
            break;
        default: break;
    }
    return next;
}

int cmd_parse_rep_as_cmd(RxWordRecord& record) {
    record.word = (record.word & 0x1FFFFF) | (PRE_CMD << 21);
    g_rep_as_cmd = true;
    const int next = cmd_parse_word(record);
    g_rep_as_cmd = false;
    return next;
}

void cmd_finish_amd() {
    if (g_state != CMD_AMD) return;
    // In a NORMAL frame a CRC word closes a data message, never an AMD:
    // the words collected as AMD text were a data message whose header
    // arrived damaged. (An AQC-ALE AMD does end at its CRC word.)
    const AleWord w = ale_parser_current_word().word & kAleWordMask;
    const int c1 = ale_word_char1(w);
    if (ale_rx_frame_mode() != FRAME_ALTERNATE && ale_word_preamble(w) == PRE_CMD && c1 >= 'x' && c1 <= '{') return;
    ale_parser_amd_complete();
}

void cmd_finish_amd_reset() {
    cmd_finish_amd();
    g_state = CMD_NONE;
}

void cmd_reset_state() { g_state = CMD_NONE; }
int cmd_state() { return g_state; }

AleWord cmd_last_word(int index) {
    if (index < 0 || index >= kCmdRingSize) return 0;
    return g_ring[static_cast<std::size_t>(index)];
}

AleWord cmd_last_lqa_word() { return g_last_lqa; }

void cmd_capture_word(AleWord w) {
    if (!db_trace_commands()) return;
    w &= kAleWordMask;
    const int p = ale_word_preamble(w);
    std::array<AleWord, kCmdCaptureMax> flushed;
    int flushed_count = 0;
    {
        std::lock_guard<std::mutex> lock(g_capture_mutex);
        if ((p == PRE_TWS || p == PRE_TIS || p == PRE_CMD) && g_capture_active) {
            flushed = g_capture;
            flushed_count = g_capture_count;
            g_capture_count = 0;
            g_capture_active = false;
        }
        if (p == PRE_CMD) {
            g_capture_count = 0;
            g_capture_active = true;
        }
        if (g_capture_active) {
            if (g_capture_count < kCmdCaptureMax) ++g_capture_count;
            g_capture[static_cast<std::size_t>(g_capture_count - 1)] = w;
        }
    }
    print_decoded(flushed.data(), flushed_count);
}

void cmd_decode_for_trace() {
    std::array<AleWord, kCmdCaptureMax> words;
    int count = 0;
    {
        std::lock_guard<std::mutex> lock(g_capture_mutex);
        words = g_capture;
        count = g_capture_count;
    }
    print_decoded(words.data(), count);
}

void cmd_capture_clear() {
    std::lock_guard<std::mutex> lock(g_capture_mutex);
    g_capture_count = 0;
    g_capture_active = false;
}

std::string cmd_describe(const AleWord* words, int count) {
    if (words == nullptr || count < 1) return {};
    const AleWord w = words[0] & kAleWordMask;
    if (ale_word_is_text(static_cast<std::uint32_t>(w))) {
        std::string s = "AMD] ";
        for (int i = 0; i < count; ++i) append_chars(s, words[i]);
        return s;
    }
    const int c1 = ale_word_char1(w), c2 = ale_word_char2(w), c3 = ale_word_char3(w);
    if (const char* fixed = find_text(kFixedTexts, c1)) return fixed;
    char buf[96];
    switch (c1) {
        case 'a': return describe_lqa(w);
        case 'd': return describe_dtm(words, count);
        case 'm':
            if (c2 == 'n') {
                std::snprintf(buf, sizeof buf, "MODEM NEGOTIATION %s\n", cmd_modem_name(c3));
                return buf;
            } else if (const char* t = find_text(kMTexts, c2)) {
                return t;
            }
            return {};
        case 't':
            if (const char* t = find_text(kTTexts, c2)) return t;
            return {};
        case 'v':
            if (const char* t = find_text(kVTexts, c2)) return t;
            return {};
        case 'x':
        case 'y':
        case 'z':
        case '{': std::snprintf(buf, sizeof buf, "CRC %.4X", w & 0xFFFF); return buf;
        default: return {};
    }
}

const char* cmd_modem_name(int code) {
    if (code >= 0 && code < static_cast<int>(kModems.size())) return kModems[static_cast<std::size_t>(code)];
    if (code >= 32 && code < 64) {
        const int group = (code - 32) / 8, rate = (code - 32) % 8;
        if (rate < 7) return kStanagModems[static_cast<std::size_t>(group)][static_cast<std::size_t>(rate)];
    }
    return "RESERVED";
}

const char* cmd_ber_text(int code) { return kBerTexts[static_cast<std::size_t>(code & 31)]; }
