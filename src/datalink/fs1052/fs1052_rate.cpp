// Data rates of the link: the serial-tone modem's modes, rate steps, the
// rate codes of the frames, adaptation after each acknowledged series, and
// the air times that set the link's waiting times.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>

#include "datalink/fs1052/fs1052.h"

namespace {

struct RateRow {
    int index;
    const char* name;
    int rate_code;
    int bits_per_block;  // bit/s x block duration
    int interleaver_long;
    float block_duration;  // s
    int frames_per_series;
    int bps;
};

// The modes of the serial-tone modem in index order.
constexpr std::array<RateRow, 14> kRates = {{
    {0, "75NS", 0, 45, 0, 0.6f, 8, 75},
    {1, "75NL", 0, 360, 1, 4.8f, 8, 75},
    {2, "150S", 1, 90, 0, 0.6f, 16, 150},
    {3, "150L", 1, 720, 1, 4.8f, 16, 150},
    {4, "300S", 2, 180, 0, 0.6f, 32, 300},
    {5, "300L", 2, 1440, 1, 4.8f, 32, 300},
    {6, "600S", 3, 360, 0, 0.6f, 64, 600},
    {7, "600L", 3, 2880, 1, 4.8f, 64, 600},
    {8, "1200S", 4, 720, 0, 0.6f, 128, 1200},
    {9, "1200L", 4, 5760, 1, 4.8f, 128, 1200},
    {10, "2400S", 5, 1440, 0, 0.6f, 255, 2400},
    {11, "2400L", 5, 11520, 1, 4.8f, 255, 2400},
    {12, "2400V", 5, 1440, 0, 0.6f, 255, 2400},
    {13, "4800S", 6, 2880, 0, 0.6f, 510, 4800},
}};

constexpr bool rows_in_order() {
    for (std::size_t i = 0; i < kRates.size(); ++i)
        if (kRates[i].index != static_cast<int>(i)) return false;
    return true;
}
static_assert(rows_in_order(), "rate table row i must hold mode index i");

// Step-down targets: index -> half rate with the same interleaver, -1 none.
constexpr std::array<int, 14> kStepDown = {-1, -1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 8, 10};

}  // namespace

void fs1052_set_rate_record(Fs1052RateRecord& r, int mode_index) {
    r.mode_index = mode_index;
    if (mode_index < 0 || mode_index >= static_cast<int>(kRates.size())) {
        // Unknown mode: 600S timing, bits per block left as they were.
        std::strcpy(r.name, "600S");
        r.rate_code = 3;
        r.interleaver_long = 0;
        r.block_duration = 0.6f;
        r.frames_per_series = 255;
        return;
    }
    const RateRow& row = kRates[mode_index];
    std::strcpy(r.name, row.name);
    r.rate_code = row.rate_code;
    r.bits_per_block = row.bits_per_block;
    r.interleaver_long = row.interleaver_long;
    r.block_duration = row.block_duration;
    r.frames_per_series = row.frames_per_series;
}

long fs1052_data_frame_bits(int frames, int bytes_per_frame) {
    if (frames <= 0) return 0;
    return static_cast<long>(frames) * (8L * bytes_per_frame + 88);
}

int fs1052_control_frame_bits(int control_type) {
    switch (control_type) {
        case 1: return 80;
        case 2: return 360;
        case 3: return 456;
        default: return 520;
    }
}

float fs1052_air_time(const Fs1052RateRecord& rate, long bits) {
    const long per_block = rate.bits_per_block > 0 ? rate.bits_per_block : 1;
    const long blocks = (bits + kFs1052FlushBits + per_block - 1) / per_block;
    return rate.block_duration * static_cast<float>(blocks);
}

int fs1052_period_ms(float seconds) { return static_cast<int>(static_cast<double>(seconds) * 1000.0); }

void Fs1052Link::fs1052_rate_step_up(Fs1052RateRecord& r) {
    CriticalLock lock(cs_);
    if (r.mode_index >= 0 && r.mode_index <= 9) fs1052_set_rate_record(r, r.mode_index + 2);
}

void Fs1052Link::fs1052_rate_step_down(Fs1052RateRecord& r) {
    CriticalLock lock(cs_);
    if (r.mode_index < 0 || r.mode_index >= static_cast<int>(kRates.size())) return;
    const int to = kStepDown[r.mode_index];
    if (to < 0) return;
    if (params_.min_arq_rate < kRates[r.mode_index].bps) fs1052_set_rate_record(r, to);
}

void Fs1052Link::step_tx_rate(bool up, const char* reason) {
    CriticalLock lock(cs_);
    char before[sizeof tx_data_rate_.name];
    std::memcpy(before, tx_data_rate_.name, sizeof before);
    if (up) fs1052_rate_step_up(tx_data_rate_);
    else fs1052_rate_step_down(tx_data_rate_);
    if (std::strcmp(before, tx_data_rate_.name) != 0)
        fs1052_log("DATA RATE %s TO %s: %s\n", before, tx_data_rate_.name, reason);
    else if (up) fs1052_log("DATA RATE %s KEPT, THE TOP: %s\n", before, reason);
    else
        fs1052_log("DATA RATE %s KEPT, MINIMUM ARQ RATE %d BPS: %s\n", before, static_cast<int>(params_.min_arq_rate),
                   reason);
}

void Fs1052Link::fs1052_apply_rate_code(int relative, int code, int interleaver_long, Fs1052RateRecord& r) {
    CriticalLock lock(cs_);
    if (code == 7) return;
    if (!relative) {
        if (code >= 0 && code <= 5) fs1052_set_rate_record(r, 2 * code + (interleaver_long ? 1 : 0));
        else if (code == 6) fs1052_set_rate_record(r, 13);
        return;
    }
    int index = r.mode_index;
    if (!interleaver_long) {
        if (index >= 1 && index <= 11 && (index & 1)) --index;
    } else {
        if (index >= 0 && index <= 10 && !(index & 1)) ++index;
        else if (index == 12) index = 11;
    }
    if (index != r.mode_index) fs1052_set_rate_record(r, index);
    switch (code) {
        case 0: fs1052_rate_step_down(r); [[fallthrough]];
        case 1: fs1052_rate_step_down(r); [[fallthrough]];
        case 2: fs1052_rate_step_down(r); break;
        case 6: fs1052_rate_step_up(r); [[fallthrough]];
        case 5: fs1052_rate_step_up(r); [[fallthrough]];
        case 4: fs1052_rate_step_up(r); break;
        default: break;  // 3 SAME
    }
}

void Fs1052Link::fs1052_adapt_rate() {
    CriticalLock lock(cs_);
    const int sent = tx_series_.frames;
    const int acked = acked_frames_;
    fs1052_log("BLOCKS SENT %d ACKED %d\n", sent, acked);
    if (acked >= sent && acked > 4) step_tx_rate(true, "EVERY FRAME ACKNOWLEDGED");
    else if (acked < sent && acked < sent / 2) step_tx_rate(false, "FEWER THAN HALF THE FRAMES ACKNOWLEDGED");
    acked_frames_ = 0;
}

void Fs1052Link::fs1052_set_start_rates() {
    CriticalLock lock(cs_);
    const int m = current_tx_ >= 0 ? current_tx_ : fs1052_best_waiting_message();
    const bool broadcast = m >= 0 && tx_slots_[m].broadcast;
    const int mode = broadcast ? params_.broadcast_rate : params_.start_mode;
    fs1052_set_rate_record(control_rate_, mode);
    fs1052_set_rate_record(tx_data_rate_, mode);
}

float Fs1052Link::fs1052_control_wait() {
    CriticalLock lock(cs_);
    return fs1052_air_time(control_rate_, fs1052_control_frame_bits(pending_.control_type)) +
           control_rate_.block_duration + 25.4f;
}

float Fs1052Link::fs1052_series_wait() {
    CriticalLock lock(cs_);
    return fs1052_air_time(tx_data_rate_, fs1052_data_frame_bits(tx_series_.frames, tx_series_.bytes_per_frame)) +
           tx_data_rate_.block_duration + 25.4f;
}

float Fs1052Link::fs1052_remaining_series_time(int sequence) {
    CriticalLock lock(cs_);
    if (sequence < 2) return 0.0f;
    return fs1052_air_time(receive_rate_, fs1052_data_frame_bits(sequence - 1, rx_series_.bytes_per_frame));
}

float Fs1052Link::fs1052_expected_series_time() {
    CriticalLock lock(cs_);
    return fs1052_air_time(receive_rate_, fs1052_data_frame_bits(rx_series_.frames, rx_series_.bytes_per_frame)) +
           receive_rate_.block_duration;
}

float Fs1052Link::fs1052_random_resend_delay() {
    // A fresh draw on every attempt, among waits from 48.8 s to 78.8 s that
    // lie one announcement's time on the air (and half a second) apart,
    // centred on 63.8 s, each with equal chance: two stations whose
    // announcements met go again at the same moment only when they draw
    // the same wait, and any other two waits keep their announcements
    // apart, however slow the rate. 63.8 s on average at the first draw.
    // Each resend that went unanswered again doubles the waits to draw
    // from, on the same grid (up to four times as many): two stations whose
    // announcements keep meeting meet again half as often each time.
    CriticalLock lock(cs_);
    const float on_air = fs1052_air_time(control_rate_, fs1052_control_frame_bits(pending_.control_type)) +
                         control_rate_.block_duration + 0.5f;
    const float span = static_cast<float>(kFs1052ResendMaxMs - kFs1052ResendMinMs) / 1000.0f;
    const int waits = std::max(2, static_cast<int>(span / on_air) + 1);
    const float step = span / static_cast<float>(waits - 1) < on_air ? span / static_cast<float>(waits - 1) : on_air;
    const int growth = 1 << std::clamp(resends_ - 1, 0, kResendDoublings);
    std::uniform_int_distribution<int> pick(0, waits * growth - 1);
    const float centre = static_cast<float>(kFs1052ResendMinMs + kFs1052ResendMaxMs) / 2000.0f;
    return centre + (static_cast<float>(pick(backoff_rng_)) - static_cast<float>(waits - 1) / 2.0f) * step;
}

int Fs1052Link::fs1052_link_timeout_code() {
    CriticalLock lock(cs_);
    const int code = static_cast<int>(std::ceil(params_.retries * 48.8 / 30.0)) - 1;
    if (code < 0) return 0;
    return code > 15 ? 15 : code;
}

int Fs1052Link::fs1052_max_series_frames(const Fs1052RateRecord& rate, int bytes_per_frame) {
    CriticalLock lock(cs_);
    int n = rate.frames_per_series;
    if (n > kFs1052FrameSlots) n = kFs1052FrameSlots;
    // One transmission must fit the modem: a type-4 control frame with its
    // three sync bytes, the frames, the flush bits and one interleaver block.
    const long room =
        kFs1052ModemMaxBits - kFs1052FlushBits - rate.bits_per_block - (3 * 8 + fs1052_control_frame_bits(4));
    const long per_frame = 8L * bytes_per_frame + 88;
    const long fit = room > 0 ? room / per_frame : 0;
    if (fit < n) n = static_cast<int>(fit);
    return n;
}
