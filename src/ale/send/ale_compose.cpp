/*
 * Composed words take two paths: address words leave at once through ale_compose_send, while
 * message words land in the caller's array and are folded into one running CRC. The address path
 * depends on a tag state that each address word reads and then advances, so a composer sets its
 * starting tag before its first word. The TO and FROM sections end with a CRC reset, so they must
 * be composed before the message words the CRC is to cover. Composing the CRC word resets it again
 * for the next message.
 */
#include "ale/send/ale_compose.h"

#include <cstring>

#include "ale/coding/ale_frame_mode.h"
#include "ale/coding/ale_hooks.h"
#include "ale/send/ale_tx.h"
#include "ale/send/ale_txq.h"
#include "core/ale_chars.h"
#include "core/ale_events.h"
#include "core/con.h"
#include "core/crc16.h"
#include "core/db.h"
#include "core/db_scan.h"

namespace {

AleWordSender g_sender = nullptr;
int g_tag_state = TAG_NONE;
int g_crc = 0xFFFF;

constexpr int kMaxScanAddresses = 15;
constexpr int kFastDwellMs = 1000;

int step_tag(int tag) {
    switch (tag) {
        case TAG_SCAN_A: return TAG_SCAN_B;
        case TAG_SCAN_B: return TAG_SCAN_A;
        case TAG_FIRST_TO: return TAG_ADDRESS;
        default: return tag;
    }
}

int length_of(const char* a) { return a == nullptr ? 0 : static_cast<int>(std::strlen(a)); }

// Word periods per channel of a scanning call or sounding: 3 at the slow
// 1,000 ms dwell, else 2.
int words_per_channel() { return db_scan_dwell_ms() == kFastDwellMs ? 3 : 2; }

// The CRC takes the word before any tag is added. The result of 1 lets callers add it straight to
// their word count.
int fold_and_write(AleWord w, int tag, AleWord* out) {
    ale_crc_add_word(w);
    *out = tag == TAG_NONE ? w : ale_word_with_tag(w, tag);
    return 1;
}

// Appends the CRC word to message words of an AQC-ALE frame.
int alternate_crc(AleWord* out) { return ale_frame_mode() == FRAME_ALTERNATE ? ale_compose_crc_word(out) : 0; }

void compose_sounding(int preamble, const char* own) {
    ale_set_tag_state(TAG_SCAN_A);
    const int w = ale_address_words(own);
    // Nothing to send, and the division below needs a non-zero word count.
    if (w == 0) return;
    // Whole addresses only, rounded down: 2 words per channel on 10 channels give 22, so a
    // two-word address goes 11 times and a three-word one 7 times (21 words).
    const int reps = (words_per_channel() * db_scan_channel_count() + 2) / w;
    for (int i = 0; i < reps; ++i) ale_compose_address(preamble, own);
}

}  // namespace

void ale_set_word_sender(AleWordSender sender) { g_sender = sender; }

void ale_compose_send(AleWord w) {
    if (g_sender != nullptr) {
        g_sender(w);
    } else {
        ale_send_word(w);
    }
}

void ale_set_tag_state(int tag) { g_tag_state = (tag >= TAG_NONE && tag <= TAG_MESSAGE) ? tag : TAG_NONE; }
int ale_tag_state() { return g_tag_state; }

void ale_crc_add_word(AleWord w) { crc16_24bit(static_cast<std::uint32_t>(w) & kAleWordMask, &g_crc); }
void ale_crc_reset() { crc16_init(&g_crc); }
int ale_crc_value() { return g_crc; }

// Stops at n, at three characters or at the terminator, whichever comes first, so callers may pass
// 3 for a shorter address: "AB" goes out as "AB@".
void ale_send_address_word(int preamble, const char* chars, int n) {
    int c[3] = {kAddressFill, kAddressFill, kAddressFill};
    for (int i = 0; i < n && i < 3 && chars != nullptr && chars[i] != '\0'; ++i) {
        c[i] = static_cast<unsigned char>(chars[i]);
    }
    AleWord w = ale_make_word(preamble, c[0], c[1], c[2]);
    if (g_tag_state != TAG_NONE) w = ale_word_with_tag(w, g_tag_state);
    // Stepped only after this word took its tag: from TAG_FIRST_TO, this word gets that tag and
    // the next gets TAG_ADDRESS.
    g_tag_state = step_tag(g_tag_state);
    ale_compose_send(w);
}

void ale_compose_address(int preamble, const char* address) {
    // Entry 0 is a placeholder, as the first piece takes the caller's preamble. "ABCDEFG" goes as
    // ABC with that preamble, DEF with DATA and G@@ with REP.
    static constexpr int kPiecePreambles[5] = {-1, PRE_DATA, PRE_REP, PRE_DATA, PRE_REP};
    if (!ale_address_is_valid(address)) con_print("INVALID ADDRESS\n");
    const int len = length_of(address);
    // This limit also keeps the piece index inside the five-entry table.
    if (len == 0 || len > kAleAddressMax) return;
    for (int piece = 0; piece * 3 < len; ++piece) {
        const int pre = piece == 0 ? preamble : kPiecePreambles[piece];
        const int n = len - piece * 3 < 3 ? len - piece * 3 : 3;
        ale_send_address_word(pre, address + piece * 3, n);
    }
}

void ale_compose_to_section(int count, const char* const* addresses) {
    ale_set_tag_state(TAG_FIRST_TO);
    if (count == 1) {
        ale_compose_address(PRE_TO, addresses[0]);
        ale_compose_address(PRE_TO, addresses[0]);
    } else if (count > 1) {
        // Short addresses after a short address that went out as TO ride
        // on REP, so a list of three-character names alternates TO, REP.
        int prev_pre = PRE_REP;
        int prev_len = 0;
        // The previous preamble and length carry over into the second round. ABC, DEF, GHI go TO,
        // REP, TO and then REP, TO, REP. A short address after a long one goes as TO.
        for (int round = 0; round < 2; ++round) {
            for (int i = 0; i < count; ++i) {
                const int len = length_of(addresses[i]);
                const int pre = (len <= 3 && prev_pre != PRE_REP && prev_len <= 3) ? PRE_REP : PRE_TO;
                ale_compose_address(pre, addresses[i]);
                prev_pre = pre;
                prev_len = len;
            }
        }
    }
    ale_crc_reset();
}

void ale_compose_scanning_call(int count, const char* const* addresses, int n) {
    const int r = (db_scan_dwell_ms() == kFastDwellMs ? 3 : 2) * n + 1;
    // The two scan tags alternate, so the start is chosen by parity to make a run of exactly r
    // words end on TAG_SCAN_B: 21 words start with B, 10 words with A.
    ale_set_tag_state(r % 2 == 1 ? TAG_SCAN_B : TAG_SCAN_A);
    if (count <= 0 || addresses == nullptr) return;
    if (count == 1) {
        for (int i = 0; i < r; ++i) ale_send_address_word(PRE_TO, addresses[0], 3);
        return;
    }
    // First pieces of the addresses, each kept once (compared as three
    // bytes, NUL-padded); "@@@" is never sent in this phase.
    char kept[kMaxScanAddresses][3];
    int k = 0;
    for (int i = 0; i < count && i < kMaxScanAddresses; ++i) {
        char piece[3] = {0, 0, 0};
        for (int j = 0; j < 3 && addresses[i] != nullptr && addresses[i][j] != '\0'; ++j) {
            piece[j] = addresses[i][j];
        }
        if (std::memcmp(piece, "@@@", 3) == 0) continue;
        bool seen = false;
        for (int j = 0; j < k && !seen; ++j) seen = std::memcmp(kept[j], piece, 3) == 0;
        if (!seen) std::memcpy(kept[k++], piece, 3);
    }
    if (k == 1) {
        // A kept piece has no terminator, so the count of 3 is what bounds the read.
        for (int i = 0; i < r; ++i) ale_send_address_word(PRE_THRU, kept[0], 3);
    } else if (k >= 2) {
        // Rounded up to a multiple of k so that each kept piece goes equally often: 4 pieces with
        // r = 21 give 24 words, 6 of each.
        const int words = k * ((r + k - 1) / k);
        for (int i = 0; i < words; ++i) {
            ale_send_address_word(i % 2 == 0 ? PRE_THRU : PRE_REP, kept[i % k], 3);
        }
    }
}

void ale_compose_scan_group_call(int count, const char* const* addresses) {
    ale_compose_scanning_call(count, addresses, db_scan_channel_count());
}

void ale_compose_tis(const char* own) {
    ale_set_tag_state(TAG_ADDRESS);
    ale_compose_address(PRE_TIS, own);
}

void ale_compose_tws(const char* own) {
    ale_set_tag_state(TAG_ADDRESS);
    ale_compose_address(PRE_TWS, own);
}

void ale_compose_from(const char* own) {
    ale_set_tag_state(TAG_ADDRESS);
    ale_compose_address(PRE_FROM, own);
    ale_crc_reset();
}

void ale_compose_tis_sounding(const char* own) { compose_sounding(PRE_TIS, own); }
void ale_compose_tws_sounding(const char* own) { compose_sounding(PRE_TWS, own); }

AleWord ale_lqa_word(std::int32_t v, int ka1, bool known) {
    int mp = kLqaNoMultipath, sinad = 31, ber = 31;
    if (known) {
        mp = lqa_multipath(v);
        const int s = lqa_sinad(v);
        // Capped at 30 because 31 is taken by "no value".
        sinad = s == kLqaNoSinad ? 31 : (s > 30 ? 30 : s);
        // A BER of 50 ("F"), the no-value 49 or anything outside 0 to 30
        // has no place in the 5-bit field: it goes as "no value".
        const int b = lqa_ber(v);
        // The scale is reversed: a stored 0 is sent as 30 and a stored 30 as 0.
        ber = (b >= 0 && b <= 30) ? 30 - b : 31;
    }
    // The base has bits 0 to 13 clear, so the sums cannot carry into it. KA1 set, multipath 2,
    // SINAD 20 and a BER field of 20 add 0x2A94, giving 0xD86A94.
    return kLqaWordBase + ((ka1 ? 1 : 0) << 13) + ((mp & 7) << 10) + ((sinad & 31) << 5) + (ber & 31);
}

// The array needs room for two words, as a CRC word may follow.
int ale_compose_lqa_word_for(const char* station, int ka1, AleWord* out) {
    const OtherAddressRecord* other = (station != nullptr && station[0] != '\0') ? db_find_other(station) : nullptr;
    const int ch = db_current_channel();
    // The channel is checked here because it indexes the station's cells on the next line.
    const bool known = other != nullptr && ch >= 0 && ch < kDbChannels;
    const AleWord w = ale_lqa_word(known ? other->cells[ch].other : kLqaNoValue, ka1, known);
    int n = fold_and_write(w, TAG_MESSAGE, out);
    n += alternate_crc(out + n);
    return n;
}

int ale_compose_lqa_word(int ka1, AleWord* out) { return ale_compose_lqa_word_for(ale_tx_first_called(), ka1, out); }

int ale_amd_char(int c) {
    c &= 0xFF;
    if (c >= 'a' && c <= 'z') return c - 'a' + 'A';
    return ale_char_is_expanded(c) ? c : '?';
}

int ale_compose_amd(const char* text, AleWord* out) {
    const int len = length_of(text);
    int n = 0;
    // A text that is too long adds no text words, but the CRC step below still runs.
    if (len <= kAmdMaxText) {
        ale_tell_amd_composed();
        for (int i = 0; i < len; i += 3) {
            int c[3] = {kTextFill, kTextFill, kTextFill};
            for (int j = 0; j < 3 && i + j < len; ++j) c[j] = ale_amd_char(static_cast<unsigned char>(text[i + j]));
            const int word_no = i / 3;
            const int pre = word_no == 0 ? PRE_CMD : (word_no % 2 == 1 ? PRE_DATA : PRE_REP);
            // Only the CMD word is tagged here; the rest are stored untagged. "HELLO" becomes CMD
            // "HEL" and DATA "LO ".
            n += fold_and_write(ale_make_word(pre, c[0], c[1], c[2]), word_no == 0 ? TAG_MESSAGE : TAG_NONE, out + n);
        }
    }
    n += alternate_crc(out + n);
    return n;
}

int ale_compose_crc_word(AleWord* out) {
    // A running CRC of 0x1234 has the complement 0xEDCB and gives 0xDEEDCB.
    const AleWord w = kCrcWordBase + ((g_crc ^ 0xFFFF) & 0xFFFF);
    *out = ale_word_with_tag(w, TAG_MESSAGE);
    ale_crc_reset();
    return 1;
}

void ale_send_crc_word() {
    AleWord w;
    ale_compose_crc_word(&w);
    ale_compose_send(w);
}

int ale_copy_item_words(const AleTxItem* item, AleWord* out) {
    const int n = ale_item_int(item, 0);
    const AleWord* words = ale_item_word_list(item);
    for (int i = 0; i < n; ++i) {
        // Folded but not followed by a CRC word; closing the CRC is left to the caller. The words
        // are copied with their bits unchanged.
        ale_crc_add_word(words[i]);
        out[i] = words[i];
    }
    return n < 0 ? 0 : n;
}
