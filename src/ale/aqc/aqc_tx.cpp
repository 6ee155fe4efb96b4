/*
 * Builds AQC-ALE frames as pairs of words and passes them to ale_compose_send in sending order.
 * Every sender ends in aqc_send_pair, which spreads one address over two words and puts a small
 * number in the low bits of each. Called addresses go first under AQC_TO and the own address
 * closes the frame; a sounding repeats the own address alone.
 */
#include "ale/aqc/aqc.h"

#include <algorithm>

#include "ale/coding/lqa.h"
#include "ale/frames/ale_frame.h"
#include "ale/send/ale_compose.h"
#include "ale/send/ale_tx.h"
#include "core/db.h"
#include "core/db_scan.h"

namespace {

// Traffic type of every call: CLEAR VOICE.
constexpr int kTrafficType = 0;
constexpr int kDeMax = 15;

// Saturates instead of wrapping, so a long countdown holds at 15 first: with 20 pairs, k = 20 to
// 16 all go out as 15.
int de(int value) { return std::clamp(value, 0, kDeMax); }

int quality() { return lqa_channel_grade(db_current_channel()); }

bool empty(const char* a) { return a == nullptr || a[0] == '\0'; }

void repeated(int preamble, const char* own) {
    const int pairs = aqc_sound_pairs(db_scan_channel_count());
    const int q = quality();
    for (int k = pairs; k >= 1; --k) aqc_send_pair(preamble, own, k, q);
}

}  // namespace

// The quotient is cut to a whole number before halving: 5 channels give 1.764 / 0.392 = 4.5, so b
// = 4 and 3 pairs are sent.
int aqc_sound_pairs(int channels) {
    const double n = channels;
    const int b = static_cast<int>((0.196 * n + 0.784) / 0.392);
    return b / 2 + 1;
}

// Without the sounding's added 0.784, 5 channels give 2.5, so b = 2 and 2 pairs; 0 channels still
// give 1.
int aqc_call_pairs(int channels) {
    const double n = channels;
    const int b = static_cast<int>(0.196 * n / 0.392);
    return b / 2 + 1;
}

void aqc_send_pair(int preamble, const char* address, int de1, int de2) {
    int idx[kAqcAddressChars];
    aqc_expand_address(address, idx);
    ale_compose_send(((preamble & 7) << 21) | aqc_pack_word(idx[0], idx[1], idx[2]) | de(de1));
    ale_compose_send((AQC_PT2 << 21) | aqc_pack_word(idx[3], idx[4], idx[5]) | de(de2));
}

void aqc_tx_sound_tws(const char* own) { repeated(AQC_TWS, own); }
void aqc_tx_sound_tis(const char* own) { repeated(AQC_TIS, own); }

void aqc_tx_call(const char* called, const char* own, int channels) {
    const int pairs = aqc_call_pairs(channels);
    const int q = quality();
    for (int k = pairs; k >= 1; --k) aqc_send_pair(AQC_TO, called, k, kTrafficType);
    aqc_send_pair(AQC_TIS, own, kDeMax, q);
}

void aqc_tx_response(const char* called, const char* own) {
    aqc_send_pair(AQC_TO, called, 0, kTrafficType);
    aqc_tx_response_own(own);
}

void aqc_tx_response_own(const char* own) { aqc_send_pair(AQC_TIS, own, 0, 0); }

void aqc_tx_list_tis(const char* const* list, int count, const char* own) {
    const int q = quality();
    for (int i = 0; i < count && list != nullptr; ++i) {
        if (empty(list[i])) continue;
        // Each address carries the full count, not a countdown, and skipped empty entries still
        // count.
        aqc_send_pair(AQC_TO, list[i], count == 1 ? 0 : count, kTrafficType);
    }
    aqc_send_pair(AQC_TIS, own, kDeMax, q);
}

void aqc_tx_own_tis(const char* own) { aqc_tx_list_tis(nullptr, 0, own); }

void aqc_tx_inlink(const char* const* list, int count, const char* own) {
    int countdown = count == 1 ? 0 : count;
    // The countdown also steps past empty entries: three addresses with the second empty send 3,
    // then 1.
    for (int i = 0; i < count && list != nullptr; ++i, --countdown) {
        if (empty(list[i])) continue;
        aqc_send_pair(AQC_TO, list[i], countdown, kTrafficType);
    }
    aqc_send_pair(AQC_INK, own, aqc_inlink_de1(), aqc_inlink_de2());
}

int aqc_response_kind() { return ale_rx_call_kind() == RX_CALL_INDIVIDUAL ? 1 : 0; }

int aqc_ack_kind() { return ale_tx_called_count() == 0 ? 1 : 0; }
