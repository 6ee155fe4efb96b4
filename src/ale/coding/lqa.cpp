#include "ale/coding/lqa.h"

#include <mutex>

namespace {

// The running measurement is filled on the audio thread and closed on the
// engine thread; the small lock makes each close take whole figures.
std::mutex g_acc_lock;
double g_sum = 0.0;
int g_count = 0;

std::mutex g_quality_lock;
ChannelQuality g_quality[kLqaChannels];

}  // namespace

void lqa_accumulate(double figure) { lqa_accumulate_block(figure, 1); }

void lqa_accumulate_block(double sum, int count) {
    if (count <= 0) return;
    std::lock_guard<std::mutex> hold(g_acc_lock);
    g_sum += sum;
    g_count += count;
}

void lqa_close_measurement(int channel) {
    double sum = 0.0;
    int count = 0;
    {
        std::lock_guard<std::mutex> hold(g_acc_lock);
        sum = g_sum;
        count = g_count;
        g_sum = 0.0;
        g_count = 0;
    }
    if (channel < 0 || count == 0) return;
    lqa_update_channel(channel, static_cast<float>(sum / count));
}

void lqa_update_channel(int channel, float mean) {
    if (channel < 0 || channel >= kLqaChannels) return;
    std::lock_guard<std::mutex> hold(g_quality_lock);
    ChannelQuality& q = g_quality[channel];
    if (mean > q.peak) {
        q.peak = mean;
    } else {
        q.peak = q.peak * 0.9999f;
    }
    q.average = q.average * 0.9999f + mean * 0.0001f;
}

ChannelQuality lqa_channel_quality(int channel) {
    if (channel < 0 || channel >= kLqaChannels) return {};
    std::lock_guard<std::mutex> hold(g_quality_lock);
    return g_quality[channel];
}

void lqa_set_channel_quality(int channel, ChannelQuality q) {
    if (channel < 0 || channel >= kLqaChannels) return;
    std::lock_guard<std::mutex> hold(g_quality_lock);
    g_quality[channel] = q;
}

void lqa_reset_all() {
    {
        std::lock_guard<std::mutex> hold(g_acc_lock);
        g_sum = 0.0;
        g_count = 0;
    }
    std::lock_guard<std::mutex> hold(g_quality_lock);
    for (ChannelQuality& q : g_quality) q = ChannelQuality{};
}
