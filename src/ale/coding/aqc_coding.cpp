/*
 * Packs and unpacks AQC words, three base-40 characters in each, and builds the DE message words.
 * It also holds the station's in-link DE fields and the response-slot table as atomics, which
 * setters and senders may use from different threads without a lock. Related fields are therefore
 * not read as one snapshot.
 */
#include "ale/coding/aqc_coding.h"

#include <atomic>
#include <cstring>

#include "ale/coding/ale_timers.h"

namespace {

constexpr int kAtIndex = 12;

std::atomic<int> g_command_count{0};
std::atomic<int> g_orderwire{0};
std::atomic<int> g_inlink{0};
std::atomic<int> g_ack{0};

// A sum or copy taken while another thread stores entries can mix old and new widths.
std::array<std::atomic<int>, kAqcSlotCount> g_slots{};
// The table holds its defaults from the start, before the controller resets it.
[[maybe_unused]] const bool g_slots_ready = (aqc_slot_table_reset(), true);

}  // namespace

int aqc_char_index(int c) {
    if (c == '*') return 0;
    if (c >= '0' && c <= '9') return 1 + (c - '0');
    if (c == '?') return 11;
    if (c >= 'A' && c <= 'Z') return 13 + (c - 'A');
    if (c == '-') return 39;
    // Lower-case letters end here too; nothing is upper-cased.
    return kAtIndex;
}

char aqc_index_char(int index) {
    if (index == 0) return '*';
    if (index >= 1 && index <= 10) return static_cast<char>('0' + index - 1);
    if (index == 11) return '?';
    if (index >= 13 && index <= 38) return static_cast<char>('A' + index - 13);
    if (index == 39) return '-';
    return '@';
}

// "ABC" has indexes 13, 14, 15 and gives 20800 + 560 + 15 = 21375. Indexes up to 39 keep the
// result within 16 bits.
int aqc_pack_triple(int i1, int i2, int i3) { return i1 * 1600 + i2 * 40 + i3; }

AleWord aqc_pack_word(int i1, int i2, int i3) {
    AleWord w = (aqc_pack_triple(i1, i2, i3) & 0xFFFF) << 4;
    // Bit 19 is the top bit of the triple, set from 32768 up. Without the copy aqc_word_check
    // would reject such words.
    if (w & (1 << 19)) w |= 1 << 20;
    return w;
}

void aqc_expand_address(const char* address, int out[kAqcAddressChars]) {
    const char* a = address != nullptr ? address : "";
    // Reads at most six characters, so a longer address is cut.
    const std::size_t len = strnlen(a, kAqcAddressChars);
    if (a[0] == '@' || a[0] == '?') {
        for (int i = 0; i < 3; ++i) {
            const int c = static_cast<std::size_t>(i) < len ? static_cast<unsigned char>(a[i]) : '@';
            // "@?A" becomes 12, 11, 13, 12, 11, 13, the second half repeating the first.
            out[i] = out[i + 3] = aqc_char_index(c);
        }
        return;
    }
    for (int i = 0; i < kAqcAddressChars; ++i)
        out[i] = aqc_char_index(static_cast<std::size_t>(i) < len ? static_cast<unsigned char>(a[i]) : '@');
}

void aqc_unpack_word(AleWord w, char out[4], int* de) {
    const int v = (w >> 4) & 0xFFFF;
    // Undoes the packing: 21375 gives 13, 14, 15. Values from 64000 up, which packing never makes,
    // give a first index of 40 and so '@'.
    out[0] = aqc_index_char(v / 1600);
    out[1] = aqc_index_char((v / 40) % 40);
    out[2] = aqc_index_char(v % 40);
    out[3] = 0;
    if (de != nullptr) *de = w & 0xF;
}

void aqc_set_command_count(int n) { g_command_count.store(n & 7); }

void aqc_set_orderwire_code(int code) {
    g_orderwire.store(code & 7);
    if ((code & 7) == OW_M141) g_ack.store(0);
}

void aqc_fields_reset() {
    g_command_count.store(0);
    g_orderwire.store(0);
    g_inlink.store(0);
    g_ack.store(0);
}

void aqc_set_inlink_flag(int on) { g_inlink.store(on ? 1 : 0); }
void aqc_set_ack_flag(int on) { g_ack.store(on ? 1 : 0); }
int aqc_command_count() { return g_command_count.load(); }
int aqc_orderwire_code() { return g_orderwire.load(); }
int aqc_inlink_flag() { return g_inlink.load(); }
int aqc_ack_flag() { return g_ack.load(); }
// The ack flag lands in bit 3 above the three-bit count: count 3 with ack gives 11.
int aqc_inlink_de1() { return g_command_count.load() + 8 * g_ack.load(); }
int aqc_inlink_de2() { return g_orderwire.load() + 8 * g_inlink.load(); }

void aqc_slot_table_reset() {
    for (int i = 0; i < kAqcSlotCount; ++i)
        g_slots[static_cast<std::size_t>(i)].store(kAqcDefaultSlotWidths[static_cast<std::size_t>(i)]);
}

void aqc_slot_set(int index, int value) {
    // A value out of range is dropped silently and the old width stays.
    if (index < 0 || index >= kAqcSlotCount || value < 0 || value >= 512) return;
    g_slots[static_cast<std::size_t>(index)].store(value);
}

int aqc_slot_width(int index) {
    if (index < 0 || index >= kAqcSlotCount) return 0;
    return g_slots[static_cast<std::size_t>(index)].load();
}

int aqc_slot_sum(int n) {
    if (n >= kAqcSlotCount) return 0;
    int sum = 0;
    // For n below 1 the loop does not run and the sum is 0.
    for (int i = 0; i < n; ++i) sum += g_slots[static_cast<std::size_t>(i)].load();
    return sum;
}

std::array<int, kAqcSlotCount> aqc_slot_widths() {
    std::array<int, kAqcSlotCount> out{};
    for (int i = 0; i < kAqcSlotCount; ++i)
        out[static_cast<std::size_t>(i)] = g_slots[static_cast<std::size_t>(i)].load();
    return out;
}

AleWord aqc_de_channel_word(int channel, int rx_mode, int tx_mode) {
    // A mode of 0 sets its bit, any other leaves it clear. Channel 5 with both modes 0 gives
    // 0xC10550.
    return (AQC_CMD << 21) | (kAqcDeChannel << 16) | ((channel & 0xFF) << 8) | (rx_mode == 0 ? 1 << 6 : 0) |
           (tx_mode == 0 ? 1 << 4 : 0);
}

AleWord aqc_de_freq_word(int preamble, int freq_hz) {
    // Counted in steps of 100 Hz, rounded down: 7102350 Hz becomes 71023. Zero and negative
    // frequencies are sent as 0.
    const int f = freq_hz > 0 ? freq_hz / 100 : 0;
    return ((preamble & 7) << 21) | (f & 0x1FFFFF);
}

AleWord aqc_de_slot_word(int slot, int value) {
    // Slot 3 with value 20 gives 0xC21814.
    return (AQC_CMD << 21) | (kAqcDeSlot << 16) | ((slot & 0x1F) << 11) | (value & 0x7FF);
}
