#include "platform/plat_audio.h"

#include "platform/plat_audio_quiet.h"
#include "platform/plat_wake.h"

#include <fcntl.h>
#include <poll.h>
#include <portaudio.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

static_assert(std::endian::native == std::endian::little,
              "stream audio is raw little-endian 16-bit; add a byte swap for this machine");

namespace {

enum class Backend { UNSET, PORTAUDIO, STREAM };

std::mutex g_choice_lock;
Backend g_backend = Backend::UNSET;
int g_stream_rx_fd = -1;
int g_stream_tx_fd = -1;
bool g_stream_paced = true;
bool g_stream_from_env = false;

std::mutex g_pa_lock;
int g_pa_users = 0;

}  // namespace

struct PlatAudioDevice {
    PlatAudioDirection direction = PLAT_AUDIO_INPUT;
    PlatAudioCallback callback = nullptr;
    void* context = nullptr;
    std::string name;
    PlatAudioQueue pending;              // submitted, waiting for the device
    PlatAudioBuffer* current = nullptr;  // device thread only
    std::atomic<long> dropped_samples{0};
    std::atomic<bool> ended{false};
    std::atomic<bool> started{false};
    std::atomic<bool> stop{false};
    PlatWake wake;  // an unpaced stream's worker waits on it for a buffer or the stop

    bool stream = false;
    PaStream* pa = nullptr;
    int fd = -1;
    bool owns_fd = false;
    bool paced = true;
    bool is_socket = false;
    // A regular file, or the null device: a read or write never waits, so
    // no poll is needed before it for a stop to be seen.
    bool never_waits = false;
    std::thread worker;
    // A paced input file's read-ahead (the clock thread's only): one read
    // serves many blocks. What is read and not yet delivered is given back
    // to the file at close, so a descriptor the caller keeps stands where
    // the delivered audio ends.
    std::vector<char> ahead;
    std::size_t ahead_at = 0;  // delivered from ahead so far
    std::size_t ahead_end = 0;
    // A paced output device's own clock (the clock thread's only): blocks
    // due and not yet written, the block being filled, the bytes of it
    // the far end has taken, and whether the far end took no more.
    long owed = 0;
    int block_fill = 0;
    std::size_t block_sent = 0;
    bool far_full = false;
    std::int16_t block[kPlatAudioInputBlock] = {};
};

namespace {

// Device thread: copies up to n samples into dst from the submitted
// buffers; returns how many there were.
int out_take(PlatAudioDevice* d, std::int16_t* dst, int n) {
    int done = 0;
    while (done < n) {
        if (!d->current) d->current = d->pending.get();
        PlatAudioBuffer* b = d->current;
        if (!b) break;
        const int take = std::min(n - done, b->length - b->position);
        if (take > 0) {
            std::memcpy(dst + done, b->samples + b->position, static_cast<std::size_t>(take) * sizeof(std::int16_t));
            b->position += take;
            done += take;
        }
        if (b->position >= b->length) {
            d->current = nullptr;
            d->callback(PLAT_AUDIO_OUT_DONE, b, d->context);
        }
    }
    return done;
}

// Device thread: plays n samples into dst from the submitted buffers,
// silence where none is queued (a card's under-run).
void out_fill(PlatAudioDevice* d, std::int16_t* dst, int n) {
    const int done = out_take(d, dst, n);
    std::memset(dst + done, 0, static_cast<std::size_t>(n - done) * sizeof(std::int16_t));
}

// Device thread: records n samples from src into the submitted buffers;
// samples with no buffer to go to are dropped and counted.
void in_take(PlatAudioDevice* d, const std::int16_t* src, int n) {
    while (n > 0) {
        if (!d->current) d->current = d->pending.get();
        PlatAudioBuffer* b = d->current;
        if (!b) {
            d->dropped_samples.fetch_add(n, std::memory_order_relaxed);
            return;
        }
        const int take = std::min(n, b->length - b->position);
        if (take > 0) {
            std::memcpy(b->samples + b->position, src, static_cast<std::size_t>(take) * sizeof(std::int16_t));
            b->position += take;
            src += take;
            n -= take;
        }
        if (b->position >= b->length) {
            d->current = nullptr;
            d->callback(PLAT_AUDIO_IN_DATA, b, d->context);
        }
    }
}

// ---- PortAudio ----

int pa_callback(const void* input, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*,
                PaStreamCallbackFlags, void* user) {
    auto* d = static_cast<PlatAudioDevice*>(user);
    if (d->direction == PLAT_AUDIO_OUTPUT) {
        out_fill(d, static_cast<std::int16_t*>(output), static_cast<int>(frames));
    } else if (input) {
        in_take(d, static_cast<const std::int16_t*>(input), static_cast<int>(frames));
    } else {
        d->dropped_samples.fetch_add(static_cast<long>(frames), std::memory_order_relaxed);
    }
    return paContinue;
}

bool pa_acquire() {
    std::lock_guard<std::mutex> hold(g_pa_lock);
    if (g_pa_users == 0) plat_audio_quiet_libraries();
    if (g_pa_users == 0 && Pa_Initialize() != paNoError) return false;
    ++g_pa_users;
    return true;
}

void pa_release() {
    std::lock_guard<std::mutex> hold(g_pa_lock);
    if (g_pa_users > 0 && --g_pa_users == 0) Pa_Terminate();
}

int pa_open_result(PaError e) {
    switch (e) {
        case paInsufficientMemory: return PLAT_AUDIO_NOMEM;
        case paDeviceUnavailable: return PLAT_AUDIO_ALLOCATED;
        case paInvalidDevice: return PLAT_AUDIO_BADDEVICEID;
        case paInvalidSampleRate:
        case paSampleFormatNotSupported:
        case paInvalidChannelCount: return PLAT_AUDIO_BADFORMAT;
        default: return PLAT_AUDIO_INVALPARAM;
    }
}

int pa_open(PlatAudioDevice* d, int device) {
    if (!pa_acquire()) return PLAT_AUDIO_NODRIVER;
    PaDeviceIndex index = device;
    if (device == -1) {
        index = d->direction == PLAT_AUDIO_INPUT ? Pa_GetDefaultInputDevice() : Pa_GetDefaultOutputDevice();
        if (index == paNoDevice) {
            pa_release();
            return PLAT_AUDIO_NODRIVER;
        }
    } else if (device < -1 || device >= Pa_GetDeviceCount()) {
        pa_release();
        return PLAT_AUDIO_BADDEVICEID;
    }
    const PaDeviceInfo* info = Pa_GetDeviceInfo(index);
    const int channels =
        info ? (d->direction == PLAT_AUDIO_INPUT ? info->maxInputChannels : info->maxOutputChannels) : 0;
    if (channels < 1) {
        pa_release();
        return PLAT_AUDIO_BADDEVICEID;
    }
    PaStreamParameters p{};
    p.device = index;
    p.channelCount = 1;
    p.sampleFormat = paInt16;
    p.suggestedLatency =
        d->direction == PLAT_AUDIO_INPUT ? info->defaultLowInputLatency : info->defaultLowOutputLatency;
    const PaStreamParameters* in = d->direction == PLAT_AUDIO_INPUT ? &p : nullptr;
    const PaStreamParameters* out = d->direction == PLAT_AUDIO_OUTPUT ? &p : nullptr;
    if (Pa_IsFormatSupported(in, out, kPlatAudioRate) != paFormatIsSupported) {
        pa_release();
        return PLAT_AUDIO_BADFORMAT;
    }
    const PaError e =
        Pa_OpenStream(&d->pa, in, out, kPlatAudioRate, paFramesPerBufferUnspecified, paNoFlag, pa_callback, d);
    if (e != paNoError) {
        d->pa = nullptr;
        pa_release();
        return pa_open_result(e);
    }
    const PaHostApiInfo* host = Pa_GetHostApiInfo(info->hostApi);
    d->name = std::to_string(index) + ": " + (info->name ? info->name : "?");
    if (host && host->name) d->name += std::string(" (") + host->name + ")";
    return PLAT_AUDIO_OK;
}

// ---- Stream ----

// Waits until fd is ready or the device stops. False on stop.
bool wait_fd(PlatAudioDevice* d, short events) {
    while (!d->stop.load(std::memory_order_acquire)) {
        pollfd p{d->fd, events, 0};
        const int r = poll(&p, 1, 50);
        if (r > 0) return true;
        if (r < 0 && errno != EINTR) return true;  // let the read or write report it
    }
    return false;
}

// Writes all bytes; false on stop or when the far end has gone.
bool write_all(PlatAudioDevice* d, const void* data, std::size_t n) {
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        if (d->never_waits && d->stop.load(std::memory_order_acquire)) return false;
        if (!d->never_waits && !wait_fd(d, POLLOUT)) return false;
        // Never more than the far end can take now, so that a stop is seen:
        // a socket write does not wait, and 4,096 bytes fit a writable pipe;
        // a file or the null device takes it all.
        const std::size_t chunk = d->never_waits ? n : std::min<std::size_t>(n, 4096);
        const ssize_t w = d->is_socket ? send(d->fd, p, chunk, MSG_DONTWAIT | MSG_NOSIGNAL) : write(d->fd, p, chunk);
        if (w < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            d->ended.store(true, std::memory_order_release);
            return false;
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

// Writes as much of n bytes as the far end takes now, never waiting;
// returns the bytes written. A far end that has gone ends the stream.
std::size_t write_now(PlatAudioDevice* d, const char* p, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
        if (!d->never_waits && !d->is_socket) {
            // A pipe or device: 4,096 bytes fit once it is writable.
            pollfd q{d->fd, POLLOUT, 0};
            const int r = poll(&q, 1, 0);
            if (r == 0) break;
            if (r < 0 && errno == EINTR) continue;
        }
        const std::size_t chunk = d->never_waits ? n - done : std::min<std::size_t>(n - done, 4096);
        const ssize_t w =
            d->is_socket ? send(d->fd, p + done, chunk, MSG_DONTWAIT | MSG_NOSIGNAL) : write(d->fd, p + done, chunk);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (w < 0) {
            d->ended.store(true, std::memory_order_release);
            break;
        }
        if (w == 0) break;
        done += static_cast<std::size_t>(w);
    }
    return done;
}

// Reads up to n bytes, as many as there are; returns the bytes read,
// short at the end of the file or on an error (both setting *end) or on a
// stop.
std::size_t read_upto(PlatAudioDevice* d, void* data, std::size_t n, bool* end) {
    char* p = static_cast<char*>(data);
    std::size_t got = 0;
    while (got < n) {
        if (d->never_waits && d->stop.load(std::memory_order_acquire)) break;
        if (!d->never_waits && !wait_fd(d, POLLIN)) break;
        const ssize_t r = read(d->fd, p + got, n - got);
        if (r < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            *end = true;
            break;
        }
        if (r == 0) {
            *end = true;
            break;
        }
        got += static_cast<std::size_t>(r);
    }
    return got;
}

// Reads exactly n bytes; returns the bytes read (short at end of file or stop).
std::size_t read_full(PlatAudioDevice* d, void* data, std::size_t n) {
    bool end = false;
    const std::size_t got = read_upto(d, data, n, &end);
    if (end) d->ended.store(true, std::memory_order_release);
    return got;
}

constexpr long kBlockNs = 26250000L;  // 1,260 samples at 48 kHz
// A paced output device waits this long for an owner that is late with
// its next buffer before it plays silence, as a card under-runs (210 ms).
constexpr long kLateBlocks = 8;
// The most a paced output device makes up after a stall (60 s).
constexpr long kMaxOwedBlocks = 2286;

// A paced output device's blocks for `due` more block periods (none: a
// pass that only writes what is owed). A stream is a test's or the channel
// simulator's, and the far end buffers it: audio is never dropped or cut
// by a late process. After a stall (of this thread, its process or a far
// end that did not read), the blocks owed are written as fast as the
// owner's queued audio allows, so the stream keeps to real time without a
// gap in what was queued. Silence is played only when nothing is queued
// and the owner is more than kLateBlocks late: an owner that plays nothing
// gets a silent stream that lags real time by that much.
//
// The far end is never waited for: a pass writes what it takes now and
// keeps the rest of the block for the next pass, so a far end that does
// not read holds back this output alone (its owner's buffers wait queued)
// and never the other devices on the clock. Sets far_full when the far end
// took no more.
void paced_output(PlatAudioDevice* d, long due) {
    d->owed = std::min(d->owed + due, kMaxOwedBlocks);
    d->far_full = false;
    while (d->owed > 0 && !d->stop.load(std::memory_order_acquire)) {
        if (d->block_fill < kPlatAudioInputBlock) {
            d->block_fill += out_take(d, d->block + d->block_fill, kPlatAudioInputBlock - d->block_fill);
            if (d->block_fill < kPlatAudioInputBlock) {
                if (d->owed <= kLateBlocks) return;
                std::memset(d->block + d->block_fill, 0,
                            static_cast<std::size_t>(kPlatAudioInputBlock - d->block_fill) * sizeof(std::int16_t));
                d->block_fill = kPlatAudioInputBlock;
            }
        }
        if (!d->ended.load(std::memory_order_acquire)) {
            d->block_sent +=
                write_now(d, reinterpret_cast<const char*>(d->block) + d->block_sent, sizeof d->block - d->block_sent);
            if (d->block_sent < sizeof d->block && !d->ended.load(std::memory_order_acquire)) {
                d->far_full = true;
                return;
            }
        }
        d->block_fill = 0;
        d->block_sent = 0;
        --d->owed;
    }
}

// Blocks a paced input file reads at once.
constexpr std::size_t kAheadBlocks = 32;

// Up to n bytes of the file into dst, through the read-ahead: the file is
// read only when what was read before is used up, so a block sees the
// file as a read of its own at that moment would. Returns the bytes given,
// short only at the end of the file, on an error or on a stop.
std::size_t read_ahead(PlatAudioDevice* d, char* dst, std::size_t n) {
    std::size_t got = 0;
    while (got < n) {
        if (d->ahead_at == d->ahead_end) {
            if (d->ahead.empty()) d->ahead.resize(kAheadBlocks * kPlatAudioInputBlock * sizeof(std::int16_t));
            bool end = false;
            d->ahead_at = 0;
            d->ahead_end = read_upto(d, d->ahead.data(), d->ahead.size(), &end);
            if (d->ahead_end == 0) break;
        }
        const std::size_t take = std::min(n - got, d->ahead_end - d->ahead_at);
        std::memcpy(dst + got, d->ahead.data() + d->ahead_at, take);
        d->ahead_at += take;
        got += take;
    }
    return got;
}

void paced_input_block(PlatAudioDevice* d) {
    std::int16_t block[kPlatAudioInputBlock];
    std::size_t got = 0;
    if (!d->ended.load(std::memory_order_acquire)) {
        if (d->never_waits) {
            // The file has ended for the block it cannot fill, as when
            // each block was read by itself.
            got = read_ahead(d, reinterpret_cast<char*>(block), sizeof block);
            if (got < sizeof block && !d->stop.load(std::memory_order_acquire))
                d->ended.store(true, std::memory_order_release);
        } else {
            got = read_full(d, block, sizeof block);
        }
    }
    if (d->stop.load(std::memory_order_acquire)) return;
    if (got < sizeof block) std::memset(reinterpret_cast<char*>(block) + got, 0, sizeof block - got);
    in_take(d, block, kPlatAudioInputBlock);
}

// Gives a paced input file the bytes read ahead and not delivered.
void give_back_read_ahead(PlatAudioDevice* d) {
    const std::size_t left = d->ahead_end - d->ahead_at;
    if (left > 0) lseek(d->fd, -static_cast<off_t>(left), SEEK_CUR);
    d->ahead_at = d->ahead_end = 0;
}

// The paced stream devices share one clock thread: every 26.25 ms it moves
// one block for each of them, outputs first, so a station that plays and
// records wakes once per block rather than once per device. Between
// passes it also wakes when the far end of an output it could not write
// takes more, and writes what that output owes. A pass never waits on a
// far end. The thread runs while at least one paced device is started.
struct PacedClock {
    std::mutex lock;  // held for a whole pass: a device closes between passes
    std::vector<PlatAudioDevice*> devices;
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> stop;  // the running thread's own flag
    PlatWake wake;
};

PacedClock& paced_clock() {
    static PacedClock* c = new PacedClock;  // lives as long as the process
    return *c;
}

// The most outputs whose far ends the clock watches for room between
// passes; the others are written at the next pass.
constexpr int kMaxWatchedOutputs = 7;

// NOLINTNEXTLINE(performance-unnecessary-value-param): the thread holds its own share of the flag while it runs.
void paced_clock_thread(std::shared_ptr<std::atomic<bool>> stop) {
    plat_thread_name("stream clock");
    PacedClock& c = paced_clock();
    std::int64_t deadline = plat_monotonic_ns();
    while (!stop->load(std::memory_order_acquire)) {
        // Block periods since the last pass, on the clock's own grid.
        const std::int64_t now = plat_monotonic_ns();
        const long due = now < deadline ? 0 : 1 + static_cast<long>((now - deadline) / kBlockNs);
        deadline += due * kBlockNs;
        // The outputs whose far end took no more, to wake for when it
        // takes more. An output that made no headway in a pass of its own
        // waits for the next block period, so a descriptor that polls
        // writable and takes nothing cannot spin the clock.
        int full_fds[kMaxWatchedOutputs];
        int full = 0;
        {
            std::lock_guard<std::mutex> hold(c.lock);
            for (PlatAudioDevice* d : c.devices) {
                if (d->direction != PLAT_AUDIO_OUTPUT || (due == 0 && !d->far_full)) continue;
                const long owed = d->owed;
                const std::size_t sent = d->block_sent;
                paced_output(d, due);
                const bool headway = due > 0 || d->owed != owed || d->block_sent != sent;
                if (d->far_full && headway && full < kMaxWatchedOutputs) full_fds[full++] = d->fd;
            }
            // A file read as input keeps its pace: after a stall it is
            // only late.
            for (PlatAudioDevice* d : c.devices) {
                if (due > 0 && d->direction == PLAT_AUDIO_INPUT) paced_input_block(d);
            }
        }
        // A deadline already past ends the wait at once; room at a full
        // far end ends it early.
        while (!stop->load(std::memory_order_acquire)) {
            const PlatWakeToken token = c.wake.prepare();
            if (stop->load(std::memory_order_acquire)) break;
            if (!c.wake.wait(token, deadline, full_fds, full, POLLOUT)) break;
            if (full > 0) break;
        }
    }
}

void paced_clock_add(PlatAudioDevice* d) {
    PacedClock& c = paced_clock();
    std::lock_guard<std::mutex> hold(c.lock);
    c.devices.push_back(d);
    if (!c.thread.joinable()) {
        c.stop = std::make_shared<std::atomic<bool>>(false);
        c.thread = std::thread(paced_clock_thread, c.stop);
    }
}

void paced_clock_remove(PlatAudioDevice* d) {
    PacedClock& c = paced_clock();
    std::thread ending;
    {
        std::lock_guard<std::mutex> hold(c.lock);
        c.devices.erase(std::remove(c.devices.begin(), c.devices.end(), d), c.devices.end());
        if (!c.devices.empty() || !c.thread.joinable()) return;
        c.stop->store(true, std::memory_order_release);
        ending = std::move(c.thread);
    }
    c.wake.signal();
    ending.join();
}

// An unpaced output device's thread: writes each queued buffer as fast as
// the far end takes it.
void stream_output_thread(PlatAudioDevice* d) {
    plat_thread_name("stream tx");
    while (!d->stop.load(std::memory_order_acquire)) {
        if (!d->current) d->current = d->pending.get();
        PlatAudioBuffer* b = d->current;
        if (!b) {
            const PlatWakeToken token = d->wake.prepare();
            if (d->pending.count() == 0 && !d->stop.load(std::memory_order_acquire)) d->wake.wait(token, -1);
            continue;
        }
        const int n = b->length - b->position;
        if (n > 0 && !d->ended.load(std::memory_order_acquire)) {
            if (!write_all(d, b->samples + b->position, static_cast<std::size_t>(n) * sizeof(std::int16_t)) &&
                d->stop.load(std::memory_order_acquire)) {
                break;
            }
        }
        b->position = b->length;
        d->current = nullptr;
        d->callback(PLAT_AUDIO_OUT_DONE, b, d->context);
    }
}

// An unpaced input device's thread: the far end waits for us, so a block
// is read only into a queued buffer.
void stream_input_thread(PlatAudioDevice* d) {
    plat_thread_name("stream rx");
    std::int16_t block[kPlatAudioInputBlock];
    while (!d->stop.load(std::memory_order_acquire)) {
        if (!d->current && d->pending.count() == 0) {
            const PlatWakeToken token = d->wake.prepare();
            if (d->pending.count() == 0 && !d->stop.load(std::memory_order_acquire)) d->wake.wait(token, -1);
            continue;
        }
        std::size_t got = 0;
        if (!d->ended.load(std::memory_order_acquire)) got = read_full(d, block, sizeof block);
        if (d->stop.load(std::memory_order_acquire)) break;
        if (got < sizeof block) {
            // The file has ended: a partial block is delivered padded,
            // then nothing more comes.
            if (got > 0) {
                std::memset(reinterpret_cast<char*>(block) + got, 0, sizeof block - got);
                in_take(d, block, kPlatAudioInputBlock);
            }
            while (!d->stop.load(std::memory_order_acquire)) {
                const PlatWakeToken token = d->wake.prepare();
                if (!d->stop.load(std::memory_order_acquire)) d->wake.wait(token, -1);
            }
            break;
        }
        in_take(d, block, kPlatAudioInputBlock);
    }
}

// fd for a stream direction from "fd:N" or a path; -1 when there is none.
int stream_fd_from_text(const char* text, PlatAudioDirection direction, bool* owns) {
    *owns = false;
    if (!text || !*text) return -1;
    if (std::strncmp(text, "fd:", 3) == 0) {
        char* end = nullptr;
        const long v = std::strtol(text + 3, &end, 10);
        if (end == text + 3 || *end != '\0' || v < 0 || v > 1000000) return -1;
        return static_cast<int>(v);
    }
    struct stat st {};
    int fd = -1;
    if (stat(text, &st) == 0 && S_ISFIFO(st.st_mode)) {
        // Read and write: never blocks at open and never sees the far end's
        // close as end of file.
        fd = open(text, O_RDWR | O_CLOEXEC);
    } else if (direction == PLAT_AUDIO_INPUT) {
        fd = open(text, O_RDONLY | O_CLOEXEC);
    } else {
        fd = open(text, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    }
    if (fd >= 0) *owns = true;
    return fd;
}

// The null device: reads end at once and writes go nowhere, never waiting.
bool is_null_device(const struct stat& st) {
    struct stat null {};
    return S_ISCHR(st.st_mode) && stat("/dev/null", &null) == 0 && S_ISCHR(null.st_mode) && null.st_rdev == st.st_rdev;
}

int stream_open(PlatAudioDevice* d, int device) {
    if (device != -1 && device != 0) return PLAT_AUDIO_BADDEVICEID;
    int fd = -1;
    bool owns = false;
    bool paced = true;
    {
        std::lock_guard<std::mutex> hold(g_choice_lock);
        paced = g_stream_paced;
        if (g_stream_from_env) {
            const char* var = d->direction == PLAT_AUDIO_INPUT ? "HFSTATION_AUDIO_RX" : "HFSTATION_AUDIO_TX";
            fd = stream_fd_from_text(std::getenv(var), d->direction, &owns);
            const char* pace = std::getenv("HFSTATION_AUDIO_PACE");
            paced = !(pace && std::strcmp(pace, "0") == 0);
        } else {
            fd = d->direction == PLAT_AUDIO_INPUT ? g_stream_rx_fd : g_stream_tx_fd;
        }
    }
    if (fd < 0) return PLAT_AUDIO_NODRIVER;
    if (d->direction == PLAT_AUDIO_OUTPUT)
        std::signal(SIGPIPE, SIG_IGN);  // a gone reader ends the stream, not the process
    struct stat st {};
    const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    d->is_socket = S_ISSOCK(st.st_mode);
    d->never_waits = regular || is_null_device(st);
    d->stream = true;
    d->fd = fd;
    d->owns_fd = owns;
    // Input from a pipe or socket follows its writer's pace; a file is
    // read in real time only when pacing.
    d->paced = d->direction == PLAT_AUDIO_INPUT ? paced && regular : paced;
    d->name = std::string("stream ") + (d->direction == PLAT_AUDIO_INPUT ? "rx" : "tx") + " fd " + std::to_string(fd) +
              (d->paced ? " (real time)" : " (unpaced)");
    return PLAT_AUDIO_OK;
}

Backend current_backend() {
    std::lock_guard<std::mutex> hold(g_choice_lock);
    if (g_backend == Backend::UNSET) {
        const char* b = std::getenv("HFSTATION_AUDIO");
        if (b && std::strcmp(b, "stream") == 0) {
            g_backend = Backend::STREAM;
            g_stream_from_env = true;
        } else {
            g_backend = Backend::PORTAUDIO;
        }
    }
    return g_backend;
}

}  // namespace

const char* plat_audio_result_text(int result) {
    switch (result) {
        case PLAT_AUDIO_OK: return "OK";
        case PLAT_AUDIO_BADDEVICEID: return "BADDEVICEID";
        case PLAT_AUDIO_ALLOCATED: return "ALLOCATED";
        case PLAT_AUDIO_NODRIVER: return "NODRIVER";
        case PLAT_AUDIO_NOMEM: return "NOMEM";
        case PLAT_AUDIO_INVALPARAM: return "INVALID PARAM";
        case PLAT_AUDIO_BADFORMAT: return "BADFORMAT";
        default: return "ERROR";
    }
}

void plat_audio_use_portaudio() {
    std::lock_guard<std::mutex> hold(g_choice_lock);
    g_backend = Backend::PORTAUDIO;
    g_stream_from_env = false;
}

void plat_audio_use_stream(int rx_fd, int tx_fd, bool paced) {
    std::lock_guard<std::mutex> hold(g_choice_lock);
    g_backend = Backend::STREAM;
    g_stream_rx_fd = rx_fd;
    g_stream_tx_fd = tx_fd;
    g_stream_paced = paced;
    g_stream_from_env = false;
}

void plat_audio_use_environment() {
    std::lock_guard<std::mutex> hold(g_choice_lock);
    g_backend = Backend::UNSET;
    g_stream_from_env = false;
}

const char* plat_audio_backend_name() { return current_backend() == Backend::STREAM ? "stream" : "PortAudio"; }

int plat_audio_open(PlatAudioDirection direction, int device, PlatAudioCallback callback, void* context,
                    PlatAudioDevice** out) {
    *out = nullptr;
    if (!callback) return PLAT_AUDIO_INVALPARAM;
    auto* d = new (std::nothrow) PlatAudioDevice;
    if (!d) return PLAT_AUDIO_NOMEM;
    d->direction = direction;
    d->callback = callback;
    d->context = context;
    const int r = current_backend() == Backend::STREAM ? stream_open(d, device) : pa_open(d, device);
    if (r != PLAT_AUDIO_OK) {
        delete d;
        return r;
    }
    *out = d;
    return PLAT_AUDIO_OK;
}

std::string plat_audio_name(const PlatAudioDevice* dev) { return dev ? dev->name : std::string(); }

bool plat_audio_submit(PlatAudioDevice* dev, PlatAudioBuffer* buffer) {
    if (!dev || !buffer) return false;
    buffer->position = 0;
    if (!dev->pending.put(buffer)) return false;
    dev->wake.signal();
    return true;
}

void plat_audio_start(PlatAudioDevice* dev) {
    if (!dev || dev->started.exchange(true)) return;
    if (dev->stream && dev->paced) {
        paced_clock_add(dev);
    } else if (dev->stream) {
        dev->worker = std::thread(dev->direction == PLAT_AUDIO_INPUT ? stream_input_thread : stream_output_thread, dev);
    } else if (dev->pa) {
        Pa_StartStream(dev->pa);
    }
}

void plat_audio_close(PlatAudioDevice* dev) {
    if (!dev) return;
    dev->stop.store(true, std::memory_order_release);
    dev->wake.signal();
    if (dev->stream) {
        if (dev->paced && dev->started.load()) paced_clock_remove(dev);
        if (dev->worker.joinable()) dev->worker.join();
        if (!dev->owns_fd) give_back_read_ahead(dev);
        if (dev->owns_fd) close(dev->fd);
    } else if (dev->pa) {
        if (dev->started.load()) Pa_StopStream(dev->pa);
        Pa_CloseStream(dev->pa);
        pa_release();
    }
    delete dev;
}

bool plat_audio_callback_may_work(const PlatAudioDevice* dev) { return dev && dev->stream; }

long plat_audio_dropped_blocks(const PlatAudioDevice* dev) {
    return dev ? dev->dropped_samples.load(std::memory_order_relaxed) / kPlatAudioInputBlock : 0;
}

bool plat_audio_input_ended(const PlatAudioDevice* dev) { return dev && dev->ended.load(std::memory_order_acquire); }
