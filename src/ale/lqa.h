// Link-quality measurement per channel and the ranking of channels for a call.
//
// The tone demodulator adds one figure per 8 kHz sample (its total over the
// tone bins); when the dwell on a channel ends, the mean is folded into
// that channel's slow average and decaying peak, from which a channel
// grade 0..14 is derived. Channels of the current scan group are ranked for
// a call from the link-quality cells kept per other station and channel.
#pragma once

constexpr int kLqaChannels = 257;  // channel numbers 0 to 256

// In-memory figures of one channel (never saved).
struct ChannelQuality {
    float average = 0.0f;  // slow average of closed measurements (weight 0.0001)
    float peak = 0.0f;     // largest mean, decaying by 0.9999 per close
};

// Adds one figure (audio thread).
void lqa_accumulate(double figure);
// Adds the sum and count of many figures at once (audio thread, once per block).
void lqa_accumulate_block(double sum, int count);
// Ends the running measurement: with channel >= 0 and at least one figure,
// folds the mean into that channel; -1 discards. Sum and count restart.
void lqa_close_measurement(int channel);
// Folds one mean into a channel's average and peak.
void lqa_update_channel(int channel, float mean);
// Copy of a channel's figures (zeros for a channel outside 0..256).
ChannelQuality lqa_channel_quality(int channel);
// Clears every channel's figures and the running measurement (tests, start-up).
void lqa_reset_all();
