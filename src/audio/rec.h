// The recorder: received audio to 8 kHz 16-bit mono WAV files, started by
// hand or by the automatic listening of "Listen Calls".
//
// The sound card's receiving thread hands each processed 210-sample block to
// rec_write_samples, which only copies it into a fixed ring; a writer
// thread of the recorder writes the ring to the file and finishes and
// closes files, so the receiving thread never waits for the disk. Starting and
// stopping run on the engine thread (or the GUI thread); one lock guards
// the writer, the recording flag and the ring's indices.
#pragma once

#include <cstdint>
#include <string>

constexpr int kRecSampleRate = 8000;      // samples/s
constexpr int kRecDefaultLimit = 240000;  // samples (30 s)
constexpr int kRecRingBlocks = 256;       // blocks of 210 the writer may lag (6.7 s)
constexpr int kRecBlockSamples = 210;

// ---- AudioRecorder ----

// Opens path + name as a new file when the recorder is enabled; on success
// the recording runs with its written count at 0.
void rec_start_file(const std::string& name, const std::string& name_text);
// Ends the recording; its file is finished and closed by the writer thread.
void rec_stop();
// Audio thread: queues n (at most 210) samples while recording; the block
// that takes the written count past the limit is the last.
void rec_write_samples(const std::int16_t* samples, int n);
void rec_enable();
void rec_disable();
bool rec_is_enabled();
// The folder prefix; names are appended to it as they stand.
void rec_set_path(const std::string& path);
// Limit := s x 8,000 samples.
void rec_set_max_seconds(int s);
bool rec_is_recording();
// Samples written to the current (or last) recording.
int rec_written();
// Waits until the writer thread has written every queued block and closed
// every stopped file (tests, and before reading a file just recorded).
void rec_flush();
// Blocks lost because the writer thread fell a whole ring behind.
long rec_dropped_blocks();

// ---- Station-level operations ----

// Listening state 0, the recorder settings applied, recording text "".
void rec_init();
// When enabled: "F%d.wav" (seconds since 1970), name text "%s.%s." of the
// date and time and the current channel, recording text "RECORDING".
void rec_start_recording();
void rec_stop_recording();
// One step of the listening and recording state machine for an event;
// acts only while "Listen Calls" is on and the link state is PAUSE SCAN TO
// LISTEN FOR CALL AFTER WORD SYNC.
void rec_auto_record_step(int event);
// Listening state 0..3 (tests and the log).
int rec_listen_state();
