// Sound files played through the sound card's own output (the tuner
// trigger "atu_tune.wav" and the voice identification "voice_id.wav").
#pragma once

#include <cstdint>
#include <vector>

// Reads a RIFF/WAVE file of 8- or 16-bit PCM, mono or stereo, at any rate,
// into 48 kHz mono 16-bit samples (channels averaged, rate changed by
// linear interpolation). False, with a console line, when the file is
// missing or not such a file.
bool snd_load_wav_48k(const char* path, std::vector<std::int16_t>* out);

// Plays a sound file to its end through the sound card's output, between
// transmissions (queued ALE words are played first), without keying the
// radio; returns once its last buffer has played. Returns false at once
// when the output is closed, another file is playing, or the file cannot
// be read.
bool snd_play_wav(const char* path);
