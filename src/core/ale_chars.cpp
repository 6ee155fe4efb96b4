#include "core/ale_chars.h"

#include <cstring>

namespace {

constexpr int kPreambleData = 0;
constexpr int kPreambleCmd = 6;
constexpr int kPreambleRep = 7;

int preamble(std::uint32_t w) { return static_cast<int>((w >> 21) & 7u); }
int char1(std::uint32_t w) { return static_cast<int>((w >> 14) & 0x7Fu); }
int char2(std::uint32_t w) { return static_cast<int>((w >> 7) & 0x7Fu); }
int char3(std::uint32_t w) { return static_cast<int>(w & 0x7Fu); }

// Per-thread ring of texts, so that a few may be used in one printf.
constexpr int kTextRing = 8;
char* next_text_buffer() {
    thread_local char ring[kTextRing][3];
    thread_local int next = 0;
    char* b = ring[next];
    next = (next + 1) % kTextRing;
    return b;
}

const char* two_digit_text(int v, bool f_for_50) {
    char* b = next_text_buffer();
    if (v == 49) {
        b[0] = ' ';
        b[1] = '-';
    } else if (v == 50 && f_for_50) {
        b[0] = ' ';
        b[1] = 'F';
    } else if (v < 0 || v > 99) {
        b[0] = '?';
        b[1] = '?';
    } else {
        b[0] = v < 10 ? ' ' : static_cast<char>('0' + v / 10);
        b[1] = static_cast<char>('0' + v % 10);
    }
    b[2] = '\0';
    return b;
}

}  // namespace

int ale_char_is_basic(int c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || c == '@' || c == '?'; }

int ale_char_is_expanded(int c) { return c >= 0x20 && c <= 0x5F; }

int ale_char_is_null(int c) { return c == 0; }

int ale_word_is_text(std::uint32_t w) {
    const int p = preamble(w);
    if (p != kPreambleData && p != kPreambleCmd && p != kPreambleRep) return 0;
    return ale_char_is_expanded(char1(w)) && ale_char_is_expanded(char2(w)) && ale_char_is_expanded(char3(w));
}

int ale_word_is_basic(std::uint32_t w) {
    return ale_char_is_basic(char1(w)) && ale_char_is_basic(char2(w)) && ale_char_is_basic(char3(w));
}

int ale_is_cmd_x_word(std::uint32_t w) {
    const int c = char1(w);
    return preamble(w) == kPreambleCmd && c >= 'x' && c <= '{';
}

int ale_address_is_valid(const char* a) {
    if (a == nullptr) return 0;
    int n = 0;
    for (; a[n] != '\0'; ++n) {
        if (n >= kAleAddressMax) return 0;
        if (!ale_char_is_basic(static_cast<unsigned char>(a[n]))) return 0;
    }
    return n >= 1;
}

int ale_address_words(const char* a) {
    if (a == nullptr) return 0;
    const std::size_t n = std::strlen(a);
    return static_cast<int>((n + 2) / 3);
}

int ale_address_equal(const char* a, const char* b) {
    if (a == nullptr || b == nullptr || a[0] == '\0') return 0;
    return std::strcmp(a, b) == 0;
}

int ale_address_has_wildcard(const char* a) {
    if (a == nullptr || a[0] == '@') return 0;
    if (!ale_char_is_basic(static_cast<unsigned char>(a[0]))) return 0;
    return std::strchr(a, '?') != nullptr;
}

int ale_call_words(const char* called, const char* caller, int flag) {
    const int words = 6 * ale_address_words(called) + 3 * ale_address_words(caller) + 8;
    return flag == 0 ? words - 3 : words;
}

const char* ale_ber_text(int v) { return two_digit_text(v, true); }

const char* ale_lqa_value_text(int v) { return two_digit_text(v, false); }

int ale_clamp_0_30(double x) {
    if (!(x > 0.0)) return 0;  // also NaN
    if (x >= 30.0) return 30;
    return static_cast<int>(x);
}

int ale_lqa_complement(int x) { return x < 30 ? 30 - x : 0; }
