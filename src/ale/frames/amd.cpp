/*
 * Translates between 7-bit codes and readable text, and packs codes into ALE words for sending.
 * Loading fills two tables of 32 lines; decoding maps a code to a built-in word, a character or a
 * line of the selected table, and the kinds of neighbouring tokens decide the blanks. The selected
 * table is shared state that codes 0 and 1 change, so decoding a whole text holds a lock and
 * starts from dictionary 1. The tables have no lock and must be loaded before decoding begins.
 */
#include "ale/frames/amd.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "ale/send/ale_compose.h"
#include "ale/send/ale_txq.h"

namespace {

// Codes 2 to 31 in order.
constexpr std::array<const char*, 30> kBuiltInWords = {
    "A",  "AN", "AND", "ARE",  "AS",    "BE",     "CAN",  "EACH", "EAST", "FOR", "FROM", "IN",   "IS",   "NORTH", "NOT",
    "OF", "ON", "OR",  "SIZE", "SOUTH", "SYSTEM", "THAT", "THE",  "THIS", "TO",  "USE",  "WEST", "WILL", "WITH",  "YOU",
};
constexpr int kFirstWordCode = 2;
constexpr int kFirstCharCode = 32;
constexpr int kFirstLineCode = 96;
constexpr int kFill = ' ';

using Dictionary = std::array<std::array<char, kAmdLineMax + 1>, kAmdDictionaryLines>;
// Written at start-up, read after.
Dictionary g_dict[2] = {};
std::atomic<int> g_current{1};
// One decoding at a time: the decoder walks the current dictionary.
std::mutex g_decode_lock;

// Emptying the whole table first means that a missing or short file leaves empty lines and a
// reload keeps nothing of the earlier text.
void load_file(Dictionary& d, const std::string& path) {
    for (auto& line : d) line.fill('\0');
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (f == nullptr) return;
    for (auto& line : d) {
        char buf[kAmdLineMax + 1];
        if (std::fgets(buf, sizeof buf, f) == nullptr) break;
        buf[std::strcspn(buf, "\r\n")] = '\0';
        std::memcpy(line.data(), buf, std::strlen(buf) + 1);
    }
    std::fclose(f);
}

// Kind OTHER gets no blank in front, so punctuation sticks to the word before it, but a word after
// it does: THE, a comma and NORTH give "THE, NORTH".
bool blank_between(int prev, int kind) {
    if (kind == AMD_KIND_WORD) return prev == AMD_KIND_WORD || prev == AMD_KIND_ALNUM || prev == AMD_KIND_OTHER;
    return kind == AMD_KIND_ALNUM && prev == AMD_KIND_WORD;
}

}  // namespace

void amd_init() { amd_load_dictionaries(); }

void amd_load_dictionaries() { amd_load_dictionaries_from(""); }

void amd_load_dictionaries_from(const std::string& folder) {
    const std::string prefix = folder.empty() ? "" : folder + "/";
    load_file(g_dict[0], prefix + "dict1.txt");
    load_file(g_dict[1], prefix + "dict2.txt");
}

const char* amd_dictionary_line(int dictionary, int i) {
    if (dictionary < 1 || dictionary > 2 || i < 0 || i >= kAmdDictionaryLines) return "";
    return g_dict[dictionary - 1][i].data();
}

void amd_select_dictionary(int dictionary) { g_current.store(dictionary == 2 ? 2 : 1); }
int amd_current_dictionary() { return g_current.load(); }

std::string amd_decode_char(int code, int* kind) {
    const int c = code & 0x7F;
    int k;
    std::string text;
    if (c <= 1) {
        amd_select_dictionary(c + 1);
        k = AMD_KIND_SWITCH;
    } else if (c < kFirstCharCode) {
        text = kBuiltInWords[c - kFirstWordCode];
        k = AMD_KIND_WORD;
    } else if (c < kFirstLineCode) {
        text = std::string(1, static_cast<char>(c));
        k = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ? AMD_KIND_ALNUM : AMD_KIND_OTHER;
    } else {
        text = amd_dictionary_line(amd_current_dictionary(), c - kFirstLineCode);
        k = AMD_KIND_WORD;
    }
    // Only a dictionary line can be empty here. Code 98 with an empty third line in dictionary 1
    // shows as "{1.98}" and keeps the word kind, so it is spaced like a word.
    if (c >= kFirstWordCode && text.empty()) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "{%d.%d}", amd_current_dictionary(), c);
        text = buf;
    }
    if (kind != nullptr) *kind = k;
    return text;
}

std::string amd_decode_text(const std::uint8_t* codes, int n) {
    std::lock_guard<std::mutex> hold(g_decode_lock);
    amd_select_dictionary(1);
    std::string out;
    int prev = AMD_KIND_NONE;
    for (int i = 0; i < n && codes != nullptr; ++i) {
        int kind;
        const std::string piece = amd_decode_char(codes[i], &kind);
        if (blank_between(prev, kind)) out += ' ';
        out += piece;
        prev = kind;
    }
    return out;
}

// The caller's array needs room for the header plus one word per three codes after the second,
// rounded up. Six codes give three words: CMD with NUL and codes 0 and 1, DATA with codes 2 to 4,
// REP with code 5 and two spaces.
int amd_encode_codes(const std::uint8_t* codes, int n, AleWord* words) {
    if (codes == nullptr || n <= 0) return 0;
    auto code = [&](int i) { return i < n ? codes[i] & 0x7F : kFill; };
    int count = 0;
    words[count++] = ale_make_word(PRE_CMD, 0, code(0), code(1));
    for (int i = 2; i < n; i += 3) {
        const int pre = count % 2 == 1 ? PRE_DATA : PRE_REP;
        words[count++] = ale_make_word(pre, code(i), code(i + 1), code(i + 2));
    }
    for (int i = 0; i < count; ++i) ale_crc_add_word(words[i]);
    return count;
}

int amd_encode_coded(const AleTxItem* item, AleWord* words) {
    if (item == nullptr) return 0;
    return amd_encode_codes(ale_item_codes(item), ale_item_int(item, 0), words);
}
