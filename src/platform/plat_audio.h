// Sound devices: 48,000 samples per second, mono, signed 16-bit.
//
// A device plays or records caller-owned buffers in the order they are
// submitted and hands each one back, finished, through the callback given
// at open. The callback runs on the device's own thread. For PortAudio that
// is the driver's real-time thread: the callback must only put the buffer
// into a PlatAudioQueue and return, never block. A stream device's thread
// is the backend's own (see plat_audio_callback_may_work): there the
// callback may do the owner's work on the buffer itself and hand it back
// at once, which saves waking another thread for every block.
//
// Two backends, chosen once per process (before the first open):
// - PortAudio, for real sound cards (the default). Devices are PortAudio
//   device indices; -1 is the system's default device.
// - Stream, for tests and the channel simulator: transmit audio is written
//   to a file descriptor and receive audio read from one, as raw signed
//   16-bit little-endian samples at 48 kHz with no header (sox reads them as
//   "-t raw -r 48000 -e signed -b 16 -c 1"). Paced, a device moves samples
//   in real time like a card: an output device writes its queued audio
//   whole, makes up the blocks it owes after a stall from what is queued,
//   and writes silence only once nothing has been queued for 210 ms; an
//   output whose far end does not read is held back alone (its queued
//   audio waits, nothing is lost) while the other devices keep their
//   pace; a paced input device (a file) drops input that finds no buffer.
//   Unpaced, it moves them as fast as the far end reads and writes, reads
//   input only into a queued buffer and writes only queued buffers (a
//   pipe's own flow control then sets the pace, and nothing is lost).
//   Input from a pipe or socket is never paced by the clock: its writer's
//   pace rules.
//
// Environment (read by the first open when no backend was chosen in code):
//   HFSTATION_AUDIO=stream       use the stream backend (else PortAudio)
//   HFSTATION_AUDIO_RX=path|fd:N receive audio from a file, FIFO or inherited fd
//   HFSTATION_AUDIO_TX=path|fd:N transmit audio to a file, FIFO or inherited fd
//   HFSTATION_AUDIO_PACE=0       unpaced (default 1: real time)
// A stream device without its path or fd fails to open as NODRIVER.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

constexpr int kPlatAudioRate = 48000;
constexpr int kPlatAudioInputBlock = 1260;  // samples per recorded buffer (26.25 ms)

// Open results, numbered as the sound card's failure messages know them.
enum PlatAudioResult : int {
    PLAT_AUDIO_OK = 0,
    PLAT_AUDIO_BADDEVICEID = 2,
    PLAT_AUDIO_ALLOCATED = 4,
    PLAT_AUDIO_NODRIVER = 6,
    PLAT_AUDIO_NOMEM = 7,
    PLAT_AUDIO_INVALPARAM = 11,
    PLAT_AUDIO_BADFORMAT = 32,
};
// "BADDEVICEID", "ALLOCATED", "NODRIVER", "NOMEM", "INVALID PARAM", "BADFORMAT".
const char* plat_audio_result_text(int result);

enum PlatAudioDirection : int { PLAT_AUDIO_INPUT = 0, PLAT_AUDIO_OUTPUT = 1 };
enum PlatAudioEvent : int { PLAT_AUDIO_OUT_DONE = 1, PLAT_AUDIO_IN_DATA = 2 };

struct PlatAudioBuffer {
    std::int16_t* samples = nullptr;
    int capacity = 0;                    // samples the storage holds
    int length = 0;                      // samples to play, or to record before it is handed back
    std::atomic<std::intptr_t> user{0};  // the owner's word (transmit mark, busy flag)
    int position = 0;                    // device's progress through the buffer (device only)
};

using PlatAudioCallback = void (*)(int event, PlatAudioBuffer* buffer, void* context);

// Lock-free queue of buffer pointers for one producer thread and one
// consumer thread (a device thread and a station thread).
class PlatAudioQueue {
public:
    static constexpr int kCapacity = 32;
    // False when full.
    bool put(PlatAudioBuffer* b) {
        const unsigned w = write_.load(std::memory_order_relaxed);
        if (w - read_.load(std::memory_order_acquire) >= kCapacity) return false;
        slots_[w % kCapacity] = b;
        write_.store(w + 1, std::memory_order_release);
        return true;
    }
    // Null when empty.
    PlatAudioBuffer* get() {
        const unsigned r = read_.load(std::memory_order_relaxed);
        if (r == write_.load(std::memory_order_acquire)) return nullptr;
        PlatAudioBuffer* b = slots_[r % kCapacity];
        read_.store(r + 1, std::memory_order_release);
        return b;
    }
    int count() const {
        return static_cast<int>(write_.load(std::memory_order_acquire) - read_.load(std::memory_order_acquire));
    }

private:
    PlatAudioBuffer* slots_[kCapacity] = {};
    std::atomic<unsigned> write_{0};
    std::atomic<unsigned> read_{0};
};

struct PlatAudioDevice;

// Backend choice (tests and the channel simulator; before the first open).
void plat_audio_use_portaudio();
// rx_fd and tx_fd stay the caller's; -1 leaves that direction without a stream.
void plat_audio_use_stream(int rx_fd, int tx_fd, bool paced);
// Forgets the choice, so the next open reads the environment again.
void plat_audio_use_environment();
// "PortAudio" or "stream".
const char* plat_audio_backend_name();

// Opens a device (-1 the default). Returns PLAT_AUDIO_OK and the device,
// or a failure code and null.
int plat_audio_open(PlatAudioDirection direction, int device, PlatAudioCallback callback, void* context,
                    PlatAudioDevice** out);
// The device's name as the log shows it.
std::string plat_audio_name(const PlatAudioDevice* dev);
// Queues a buffer to play (output) or fill (input). False when the device
// holds too many already (the buffer stays the caller's).
bool plat_audio_submit(PlatAudioDevice* dev, PlatAudioBuffer* buffer);
void plat_audio_start(PlatAudioDevice* dev);
// Stops the device; queued buffers are not handed back and stay the
// caller's. Null does nothing.
void plat_audio_close(PlatAudioDevice* dev);
// True when the device's callback runs on a thread of this layer's own that
// may spend a block's work in it and take the owner's locks (a stream
// device: the paced devices' shared clock thread, whose other devices then
// wait for it, or an unpaced device's worker); false for a driver's
// real-time thread (PortAudio) and for null. The callback may submit the
// finished buffer (or another) to its device again before it returns.
bool plat_audio_callback_may_work(const PlatAudioDevice* dev);
// Input blocks of 1,260 samples lost because no buffer was queued.
long plat_audio_dropped_blocks(const PlatAudioDevice* dev);
// True once a stream input has reached the end of its file.
bool plat_audio_input_ended(const PlatAudioDevice* dev);
