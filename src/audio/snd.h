// The sound card: the station's only path to and from the radio's audio.
//
// Both directions run at 48 kHz mono 16-bit through the platform audio
// layer. Two output buffers and two input buffers are kept at the device.
// The audio thread produces each next output buffer (a 392 ms word period
// of ALE tones, the 56 ms PSK burst, or silence), keys the transmitter on
// the change of buffer marks and reports the end of each transmission. The
// receive path decimates every 26.25 ms block to 8 kHz for the tone
// demodulator (and to 9.6 kHz for the serial-tone modem) on the thread that
// receives the block, and hands the buffer straight back to the device.
// From the production of a transmission's first buffer until its closing
// silence buffer has played, received audio is dropped.
//
// The output device's callback only puts played buffers into a lock-free
// queue for the audio thread, which sleeps until one comes back (idle,
// once per 392 ms). An input block is processed in the input device's
// callback where the device allows it (the stream backend's own threads),
// so no thread is woken for it; a sound card's driver thread only queues
// it, and the sound input thread processes it.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/plat_audio.h"

enum ReceiveState : int {
    SND_RX_OFF = 0,     // before the first open
    SND_RX_ON = 1,      // received audio is processed
    SND_RX_MUTED = 2,   // a transmission is keyed: received audio is dropped
    SND_RX_CLOSED = 4,  // after close
};

enum TxBufferMark : int {
    TX_MARK_NONE = 0,  // no buffer of this kind yet
    TX_MARK_LAST = 1,  // silence, or a buffer after which nothing more is pending
    TX_MARK_MORE = 2,  // more transmit audio follows
};

constexpr int kSndOutputHeaders = 10;
constexpr int kSndOutputBufferSamples = 20000;  // room for an interpolated modem block
constexpr int kSndInputHeaders = 10;
constexpr int kSndInputSamples = 1260;        // 26.25 ms at 48 kHz
constexpr int kSndWordPeriodSamples = 18816;  // 49 symbols of 384 samples: 392 ms
constexpr int kSndSymbolsPerPeriod = 49;
constexpr int kSnd8kBlock = 210;                // one input block at 8 kHz
constexpr int kSnd9k6Block = 252;               // one input block at 9.6 kHz
constexpr int kSndKeyingSilenceSamples = 1260;  // keyed silence while the radio keys: 26.25 ms
constexpr int kSndModemBlock = 4000;            // serial-tone modem block at 9.6 kHz

// Opens both directions on the configured devices (falling back once to the
// default device, which then stays configured), starts the two threads and
// queues two buffers each way. A direction that cannot be opened is
// reported and stays closed; the station runs on without it.
void snd_open();
// Stops the threads, closes both devices and frees the buffers.
void snd_close();

// The devices' callback (device thread): queues a finished buffer.
void snd_wave_callback(int event, PlatAudioBuffer* buffer, void* context);
// One word period: the tone of first_symbol, then 48 more symbols taken
// from the transmit symbol queue (a code outside 0..9 plays as silence).
void snd_build_word_period(int first_symbol, std::int16_t* out);
// Builds and writes the next output buffer; keys at a transmission's start.
void snd_produce_tx_buffer();
// Whether the serial-tone modem is in use (the ModemUse setting).
bool snd_serial_modem_active();

// Writers of one output buffer.
void snd_submit_samples(const std::int16_t* samples, int mark);
void snd_submit_psk_burst(int mark);
void snd_submit_modem_block(const float* block, int mark);
// Hands the next input buffer to the device; false when the input is
// closed or that buffer's data still waits to be processed.
bool snd_queue_input_buffer();
void snd_release_header(PlatAudioBuffer* header);

// One pass of each thread's loop; true when it found work. The threads
// sleep between passes until the device hands a buffer back, or (input
// thread) a reset of the demodulator is asked for.
bool snd_audio_pass();
bool snd_input_pass();
// The receiving thread: one recorded block through the receive path
// (resets asked of the demodulator first; decimation, tone demodulator,
// recorder, voice detector, scan dwell and, in use, the serial-tone
// receiver, unless received audio is dropped), then the device's two
// buffers handed back.
void snd_receive_block(PlatAudioBuffer* header);
// Tests: process received blocks on the sound input thread even where the
// input device's callback could (as a sound card's driver thread makes it
// do); read by the next snd_open.
void snd_receive_on_input_thread(bool always);

// Plays 48 kHz mono samples to their end between transmissions, unkeyed;
// returns once they have played, or false at once when the output is
// closed or another sound is playing (snd_play_wav reads them from a file).
bool snd_play_samples(std::vector<std::int16_t> samples);

// State for the status line, tests and the log.
int snd_receive_state();
int snd_last_produced_mark();
int snd_last_played_mark();
bool snd_input_open();
bool snd_output_open();
bool snd_keyed();
// Input blocks dropped because no buffer was free (overrun).
long snd_input_overruns();
// Times the transmitter was keyed since the process started.
long snd_key_count();
// Transmissions that have played out (end-of-transmission reports made).
long snd_transmissions_ended();
// Input blocks through snd_receive_block since the process started
// (processed, or dropped while a transmission is keyed).
long snd_blocks_received();
