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

// Adds one figure (the sound card's receiving thread).
void lqa_accumulate(double figure);
// Adds the sum and count of many figures at once (receiving thread, once per block).
void lqa_accumulate_block(double sum, int count);
// Ends the running measurement: with channel >= 0 and at least one figure,
// folds the mean into that channel; -1 discards. Sum and count restart.
void lqa_close_measurement(int channel);
// Folds one mean into a channel's average and peak.
void lqa_update_channel(int channel, float mean);
// Copy of a channel's figures (zeros for a channel outside 0..256).
ChannelQuality lqa_channel_quality(int channel);
// Sets a channel's figures (tests).
void lqa_set_channel_quality(int channel, ChannelQuality q);
// Clears every channel's figures and the running measurement (tests, start-up).
void lqa_reset_all();

// Channel grade 0..14 from the channel's peak-to-average ratio and its
// average against the weakest measured channel of the current scan group.
// A channel without a measurement (average 0) gets grade 0.
int lqa_channel_grade(int channel);
// Ranks the candidate channels of the current scan group (in use, not
// receive-only) for a call to count stations: for one, by how well it is
// heard (SINAD), unheard channels after by receive frequency, highest
// first; for several, by the summed BER figures of their cells (higher is
// better), best first.
// out_channels must hold 256 entries. Returns 0 when ranked, 1 when there
// is no candidate or a called station is unknown.
int lqa_rank_channels(const char* const* addresses, int count, int* out_channels, int* out_count);
// The candidate channel with the best BER sum over every known station
// (allcalls and anycalls); the lower number on ties; 0 when none.
int lqa_best_channel();
