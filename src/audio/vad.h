// Voice-activity detector on the 8 kHz receive stream.
//
// Works on the zero crossings of the audio rather than its level: each
// sample is hard-limited, band-passed around 550 Hz (about 500 to 600 Hz
// at unity gain, -20 dB at 400 and 700 Hz), rectified and smoothed to an
// envelope (corner near 5 Hz). A 210-sample block whose envelope peak
// exceeds 0.2 is a hit; more than 20 hits before the block count passes 50
// (about 1.3 s of processed audio) post API_VOICE_DETECTED to the engine
// thread. Speech keeps shifting energy through the band as its pitch
// harmonics and formants move; ALE tones start at 750 Hz and hop every
// 8 ms, and white noise limits to noise whose band share stays low. (A
// 2500 Hz tone held steady for over half a second would count: limited at
// 8 kHz, its third harmonic folds to 500 Hz.)
//
// Audio thread only, apart from vad_reset (the engine thread calls it from
// the recorder, between blocks).
#pragma once

constexpr int kVadBlock = 210;  // samples per block (26.25 ms at 8 kHz)

struct VadBiquad {
    double a1, a2, b0, b1, b2;
};

struct VadBiquadState {
    double w1 = 0.0;
    double w2 = 0.0;
};

// One direct-form-II step; y is accumulated in single precision.
float vad_biquad_step(VadBiquadState& state, const VadBiquad& c, double x);

// One block of kVadBlock samples in -1..1 (overwritten). Does nothing
// while voice detection is off.
void vad_process_block(float* samples);
// Clears the three filter states and the hit count.
void vad_reset();
void vad_init();

// Counts, for tests and the log.
int vad_hit_count();
int vad_block_count();
