#include "audio/vad.h"

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <mutex>

#include "core/db.h"
#include "core/evt.h"

namespace {

// Two band-pass halves (poles near 504 and 594 Hz at 8 kHz), then the
// envelope low-pass (corner near 5 Hz, gain about 1.07).
constexpr std::array<VadBiquad, 3> kSections = {{
    {-1.8091, 0.961124, 0.082616, -0.072968, 0.082616},
    {-1.74553, 0.954811, 0.082616, -0.163297, 0.082616},
    {-1.99444, 0.994455, 0.000004, 0.000008, 0.000004},
}};

constexpr float kHitLevel = 0.2f;  // envelope peak of a hit block
constexpr int kBlockWindow = 50;   // blocks before both counts restart
constexpr int kHitsNeeded = 20;    // hits beyond which voice is detected

// The filters and counts; the mutex only ever meets the engine thread's
// vad_reset, which takes as long as clearing six doubles.
std::mutex g_lock;
std::array<VadBiquadState, 3> g_state{};
std::int32_t g_hits = 0;
std::int32_t g_blocks = 0;

void reset_locked() {
    g_state.fill(VadBiquadState{});
    g_hits = 0;
}

}  // namespace

float vad_biquad_step(VadBiquadState& s, const VadBiquad& c, double x) {
    const double w = x - c.a1 * s.w1 - c.a2 * s.w2;
    float y = 0.0f;
    y += c.b0 * w;
    y += c.b1 * s.w1;
    y += c.b2 * s.w2;
    s.w2 = s.w1;
    s.w1 = w;
    return y;
}

void vad_process_block(float* samples) {
    if (!db_voice_detect_enabled()) return;
    bool detected = false;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        float peak = 0.0f;
        for (int i = 0; i < kVadBlock; ++i) {
            float x = samples[i] > 0.0f ? 1.0f : (samples[i] < 0.0f ? -1.0f : 0.0f);
            x = vad_biquad_step(g_state[0], kSections[0], x);
            x = vad_biquad_step(g_state[1], kSections[1], x);
            x = std::fabs(x);
            x = vad_biquad_step(g_state[2], kSections[2], x);
            samples[i] = x;
            if (std::fabs(x) > peak) peak = std::fabs(x);
        }
        ++g_blocks;
        if (peak > kHitLevel) ++g_hits;
        if (g_blocks > kBlockWindow) {
            g_blocks = 0;
            g_hits = 0;
        }
        if (g_hits > kHitsNeeded) {
            detected = true;
            reset_locked();
        }
    }
    if (detected) {
        if (ApiEvent* ev = evt_alloc(0)) {
            ev->type = API_VOICE_DETECTED;
            evt_post(ev);
        }
    }
}

void vad_reset() {
    std::lock_guard<std::mutex> hold(g_lock);
    reset_locked();
}

void vad_init() {}

int vad_hit_count() {
    std::lock_guard<std::mutex> hold(g_lock);
    return g_hits;
}

int vad_block_count() {
    std::lock_guard<std::mutex> hold(g_lock);
    return g_blocks;
}
