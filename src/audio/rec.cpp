#include "audio/rec.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/fsk.h"
#include "audio/snd_link.h"
#include "audio/vad.h"
#include "audio/wav.h"
#include "core/ale_events.h"
#include "core/con.h"
#include "core/db.h"
#include "core/timer.h"
#include "platform/plat_time.h"
#include "platform/plat_wake.h"

namespace {

// Listening periods of the automatic recorder, ms.
constexpr int kFirstListenMs = 10000;
constexpr int kSecondListenMs = 15000;
constexpr int kVoiceExtensionMs = 5000;
// A listening dwell that runs out while a frame is being received waits
// for the frame in steps of this much, up to kFrameWaitLimitMs in all.
constexpr int kFrameWaitStepMs = 500;
constexpr int kFrameWaitLimitMs = 60000;
constexpr int kMaxPendingCloses = 64;

struct RecBlock {
    WavFileWriter* writer;
    int n;
    std::int16_t samples[kRecBlockSamples];
};

// The AudioRecorder and its writer thread. Everything below `lock` is
// guarded by it; the writer thread holds it only to move indices, never
// while it writes.
class AudioRecorder {
public:
    ~AudioRecorder() {
        {
            std::lock_guard<std::mutex> hold(lock);
            quit = true;
        }
        wake.notify_all();
        if (thread.joinable()) thread.join();
    }

    std::mutex lock;
    std::condition_variable wake;  // the writer thread: work queued, or quit
    std::condition_variable idle;  // rec_flush: the writer thread caught up
    std::thread thread;
    bool quit = false;
    bool busy = false;  // the writer thread works outside the lock

    WavFileWriter* writer = nullptr;  // of the running recording
    bool recording = false;
    bool enabled = false;
    std::string path = "";  // the working directory until rec_init applies the setting
    int limit = kRecDefaultLimit;
    int written = 0;
    long dropped = 0;

    std::array<RecBlock, kRecRingBlocks> ring{};
    unsigned head = 0;                   // next block the writer thread takes
    unsigned tail = 0;                   // next block the receiving thread fills
    std::vector<WavFileWriter*> closes;  // stopped writers, closed after their blocks

    void start_thread_locked() {
        if (!thread.joinable()) thread = std::thread([this] { run(); });
    }

    // Hands the running writer to the writer thread for closing.
    void stop_locked() {
        recording = false;
        if (writer) {
            closes.push_back(writer);
            writer = nullptr;
            wake.notify_all();
        }
    }

    void run() {
        plat_thread_name("recorder");
        std::unique_lock<std::mutex> hold(lock);
        for (;;) {
            wake.wait(hold, [this] { return quit || head != tail || !closes.empty(); });
            if (head == tail && closes.empty()) break;  // quit with nothing left
            const unsigned first = head, last = tail;
            std::vector<WavFileWriter*> to_close;
            if (!closes.empty()) {
                to_close.swap(closes);
                closes.reserve(kMaxPendingCloses);
            }
            busy = true;
            hold.unlock();
            // Every block of a stopped writer was queued before its stop,
            // so the blocks go first and the closes after them.
            WavFileWriter* last_written = nullptr;
            for (unsigned i = first; i != last; ++i) {
                RecBlock& b = ring[i % kRecRingBlocks];
                if (b.writer != last_written && last_written) wav_flush(*last_written);
                wav_write_samples(*b.writer, b.samples, b.n);
                last_written = b.writer;
            }
            // What was handed over is on disk before the writer rests, so
            // a recording cut off by the process's end keeps its samples.
            if (last_written) wav_flush(*last_written);
            for (WavFileWriter* w : to_close) {
                wav_close(*w);
                delete w;
            }
            hold.lock();
            busy = false;
            head = last;
            if (head == tail && closes.empty()) idle.notify_all();
        }
        busy = false;
        idle.notify_all();
    }
};

AudioRecorder& recorder() {
    static AudioRecorder r;
    return r;
}

int g_listen_state = 0;   // engine thread
int g_frame_wait_ms = 0;  // engine thread: the current dwell's wait for a frame

}  // namespace

void rec_start_file(const std::string& name, const std::string& name_text) {
    AudioRecorder& r = recorder();
    std::string full;
    {
        std::lock_guard<std::mutex> hold(r.lock);
        if (!r.enabled) return;
        full = r.path + name;
    }
    auto* w = new WavFileWriter;
    WavFormat format;  // PCM, 1 channel, 8,000 samples/s, 16,000 bytes/s, align 2, 16 bits
    if (!wav_open_write(*w, full, name_text, format)) {
        delete w;
        return;
    }
    std::lock_guard<std::mutex> hold(r.lock);
    r.closes.reserve(kMaxPendingCloses);
    r.start_thread_locked();
    // A recording still running is ended first, so no file is left open.
    r.stop_locked();
    r.writer = w;
    r.recording = true;
    r.written = 0;
}

void rec_stop() {
    AudioRecorder& r = recorder();
    std::lock_guard<std::mutex> hold(r.lock);
    r.stop_locked();
}

void rec_write_samples(const std::int16_t* samples, int n) {
    AudioRecorder& r = recorder();
    n = std::clamp(n, 0, kRecBlockSamples);
    std::lock_guard<std::mutex> hold(r.lock);
    if (!r.recording || !r.enabled || !r.writer) return;
    if (r.tail - r.head >= static_cast<unsigned>(kRecRingBlocks)) {
        ++r.dropped;
    } else {
        RecBlock& b = r.ring[r.tail % kRecRingBlocks];
        b.writer = r.writer;
        b.n = n;
        std::memcpy(b.samples, samples, sizeof(std::int16_t) * static_cast<std::size_t>(n));
        ++r.tail;
        r.wake.notify_all();
    }
    r.written += n;
    // The close list has room reserved; should it ever be full, the
    // recording only stops taking blocks and rec_stop closes the file.
    if (r.written > r.limit) {
        if (r.closes.size() < r.closes.capacity()) {
            r.stop_locked();
        } else {
            r.recording = false;
        }
    }
}

void rec_enable() {
    std::lock_guard<std::mutex> hold(recorder().lock);
    recorder().enabled = true;
}

void rec_disable() {
    std::lock_guard<std::mutex> hold(recorder().lock);
    recorder().enabled = false;
}

bool rec_is_enabled() {
    std::lock_guard<std::mutex> hold(recorder().lock);
    return recorder().enabled;
}

void rec_set_path(const std::string& path) {
    std::lock_guard<std::mutex> hold(recorder().lock);
    recorder().path = path;
}

void rec_set_max_seconds(int s) {
    std::lock_guard<std::mutex> hold(recorder().lock);
    recorder().limit =
        static_cast<int>(std::clamp<long long>(static_cast<long long>(s) * kRecSampleRate, INT32_MIN, INT32_MAX));
}

bool rec_is_recording() {
    std::lock_guard<std::mutex> hold(recorder().lock);
    return recorder().recording;
}

int rec_written() {
    std::lock_guard<std::mutex> hold(recorder().lock);
    return recorder().written;
}

void rec_flush() {
    AudioRecorder& r = recorder();
    std::unique_lock<std::mutex> hold(r.lock);
    if (!r.thread.joinable()) return;
    r.wake.notify_all();
    r.idle.wait(hold, [&r] { return r.head == r.tail && r.closes.empty() && !r.busy; });
}

long rec_dropped_blocks() {
    std::lock_guard<std::mutex> hold(recorder().lock);
    return recorder().dropped;
}

void rec_init() {
    g_listen_state = 0;
    if (db_recorder_enabled()) {
        rec_enable();
    } else {
        rec_disable();
    }
    rec_set_path(db_recorder_path());
    rec_set_max_seconds(db_get_recorder_max());
    con_set_recording_text("");
}

void rec_start_recording() {
    if (!rec_is_enabled()) return;
    const std::time_t now = plat_utc_now();
    char name[32];
    std::snprintf(name, sizeof name, "F%lld.wav", static_cast<long long>(now));
    const std::string name_text = con_date_time_text(now) + "." + con_channel_text(db_current_channel()) + ".";
    con_set_recording_text("RECORDING");
    rec_start_file(name, name_text);
}

void rec_stop_recording() {
    con_set_recording_text("");
    rec_stop();
}

void rec_auto_record_step(int event) {
    const SndLinkHooks& link = snd_link_hooks();
    const int state = link.link_state ? link.link_state() : 0;
    if (!db_listen_calls() || state != ST_PAUSE_SCAN_AFTER_SYNC) return;
    if (event == EV_DWELL_TIMER && fsk_is_synchronised() && g_frame_wait_ms < kFrameWaitLimitMs) {
        // A frame is being received: it is finished and handled before
        // the station goes back to scanning.
        g_frame_wait_ms += kFrameWaitStepMs;
        timer_start(EV_DWELL_TIMER, kFrameWaitStepMs);
        return;
    }
    if (event == EV_DWELL_TIMER || event == EV_FRAME_NOT_FOR_ME) g_frame_wait_ms = 0;
    const bool ends_listening = event == EV_RX_THIS_WAS || event == EV_RX_FRAME_END || event == EV_DWELL_TIMER;
    switch (g_listen_state) {
        case 0:
        case 1:
        case 2:
            if (event == EV_FRAME_NOT_FOR_ME) {
                if (g_listen_state == 0) {
                    timer_start(EV_DWELL_TIMER, kFirstListenMs);
                } else if (g_listen_state == 1) {
                    timer_start(EV_DWELL_TIMER, kSecondListenMs);
                } else {
                    const long long ms =
                        rec_is_enabled() ? static_cast<long long>(db_get_recorder_max()) * 1000 : db_listen_time_ms();
                    timer_start(EV_DWELL_TIMER, static_cast<int>(std::clamp<long long>(ms, 0, INT32_MAX)));
                    rec_start_recording();
                }
                ++g_listen_state;
            } else if (ends_listening) {
                if (link.return_to_scan) link.return_to_scan();
                g_listen_state = 0;
            }
            break;
        case 3:
            if (event == EV_VOICE_DETECTED) {
                timer_extend(EV_DWELL_TIMER, kVoiceExtensionMs);
                vad_reset();
            } else if (event == EV_FRAME_NOT_FOR_ME_CLEAR || event == EV_INITIATE_KILL || event == EV_DWELL_TIMER) {
                rec_stop_recording();
                g_listen_state = 0;
                if (link.return_to_scan) link.return_to_scan();
            }
            break;
        default: break;
    }
}

int rec_listen_state() { return g_listen_state; }
