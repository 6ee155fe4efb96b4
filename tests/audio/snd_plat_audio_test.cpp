// The stream backend of the platform audio layer: order and hand-back of
// buffers, input that finds no buffer, files paced in real time, and the
// environment settings that select and connect it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/plat_audio.h"

namespace {

using namespace std::chrono_literals;

struct Returned {
    std::mutex lock;
    std::vector<std::pair<int, PlatAudioBuffer*>> events;
    std::size_t size() {
        std::lock_guard<std::mutex> hold(lock);
        return events.size();
    }
};

void on_buffer(int event, PlatAudioBuffer* b, void* ctx) {
    auto* r = static_cast<Returned*>(ctx);
    std::lock_guard<std::mutex> hold(r->lock);
    r->events.emplace_back(event, b);
}

bool wait_for(const std::function<bool()>& cond, std::chrono::milliseconds limit = 5s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (cond()) return true;
        std::this_thread::sleep_for(1ms);
    }
    return cond();
}

struct Buffers {
    std::vector<std::vector<std::int16_t>> storage;
    std::vector<PlatAudioBuffer> bufs;
    Buffers(int n, int len) : storage(n, std::vector<std::int16_t>(len)), bufs(n) {
        for (int i = 0; i < n; ++i) {
            bufs[i].samples = storage[i].data();
            bufs[i].capacity = bufs[i].length = len;
        }
    }
};

// A stream output device writing into one end of a socket pair; the test
// reads the other end (`far`). Closed, and the backend set back from the
// environment, at the end of the test.
class StreamOutput : public ::testing::Test {
protected:
    void open(bool paced) {
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv_), 0);
        plat_audio_use_stream(-1, sv_[0], paced);
        ASSERT_EQ(plat_audio_open(PLAT_AUDIO_OUTPUT, -1, on_buffer, &r, &dev), PLAT_AUDIO_OK);
        far = sv_[1];
    }
    void close_device() {
        if (dev != nullptr) plat_audio_close(dev);
        dev = nullptr;
    }
    void TearDown() override {
        close_device();
        for (int fd : sv_)
            if (fd >= 0) close(fd);
        plat_audio_use_environment();
    }
    Returned r;
    PlatAudioDevice* dev = nullptr;
    int far = -1;

private:
    int sv_[2] = {-1, -1};
};

TEST_F(StreamOutput, PlaysBuffersInOrderAndHandsThemBack) {
    ASSERT_NO_FATAL_FAILURE(open(false));
    EXPECT_NE(plat_audio_name(dev).find("tx"), std::string::npos);
    Buffers b(3, 100);
    for (int i = 0; i < 3; ++i) {
        for (int k = 0; k < 100; ++k) b.storage[i][k] = static_cast<std::int16_t>(i * 1000 + k);
        ASSERT_TRUE(plat_audio_submit(dev, &b.bufs[i]));
    }
    plat_audio_start(dev);
    std::vector<std::int16_t> got(300);
    std::size_t bytes = 0;
    while (bytes < 600) {
        const ssize_t n = read(far, reinterpret_cast<char*>(got.data()) + bytes, 600 - bytes);
        ASSERT_GT(n, 0);
        bytes += static_cast<std::size_t>(n);
    }
    ASSERT_TRUE(wait_for([&] { return r.size() == 3; }));
    close_device();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(r.events[i].first, PLAT_AUDIO_OUT_DONE);
        EXPECT_EQ(r.events[i].second, &b.bufs[i]);
        for (int k = 0; k < 100; ++k) ASSERT_EQ(got[i * 100 + k], i * 1000 + k);
    }
}

// A paced output whose owner hands over each buffer only after the last
// one has played, and 40 ms late at that: the stream holds the buffers'
// samples back to back, never silence between them (the far end of a
// stream buffers; only an owner late by more than 210 ms under-runs).
// Once nothing more comes, the stream goes on with silence.
TEST_F(StreamOutput, PacedWaitsForALateOwnerInsteadOfPlayingSilence) {
    ASSERT_NO_FATAL_FAILURE(open(true));
    constexpr int kBuffers = 6;
    constexpr int kLen = 2000;  // not a whole number of blocks
    Buffers b(kBuffers, kLen);
    for (int i = 0; i < kBuffers; ++i)
        for (int k = 0; k < kLen; ++k) b.storage[i][k] = static_cast<std::int16_t>(1 + i * kLen + k);
    std::vector<std::int16_t> got;
    std::mutex got_lock;
    std::atomic<bool> reading{true};
    std::thread reader([&] {
        std::int16_t buf[2048];
        while (reading.load()) {
            const ssize_t n = recv(far, buf, sizeof buf, MSG_DONTWAIT);
            if (n > 0) {
                std::lock_guard<std::mutex> hold(got_lock);
                got.insert(got.end(), buf, buf + n / 2);
            } else {
                std::this_thread::sleep_for(1ms);
            }
        }
    });
    ASSERT_TRUE(plat_audio_submit(dev, &b.bufs[0]));
    plat_audio_start(dev);
    for (int i = 1; i < kBuffers; ++i) {
        ASSERT_TRUE(wait_for([&] { return r.size() == static_cast<std::size_t>(i); }));
        std::this_thread::sleep_for(40ms);
        ASSERT_TRUE(plat_audio_submit(dev, &b.bufs[i]));
    }
    constexpr std::size_t kAfter = 5 * kPlatAudioInputBlock;
    const bool all = wait_for(
        [&] {
            std::lock_guard<std::mutex> hold(got_lock);
            return got.size() >= kBuffers * kLen + kAfter;
        },
        10s);
    close_device();
    reading.store(false);
    reader.join();
    ASSERT_TRUE(all) << "the stream stopped";
    // The device may start with silence while the first buffer was queued
    // after its first block; from the first sample on, nothing is missing.
    const auto first = std::find(got.begin(), got.end(), std::int16_t{1});
    ASSERT_NE(first, got.end());
    const std::size_t at = static_cast<std::size_t>(first - got.begin());
    ASSERT_GE(got.size() - at, kBuffers * kLen + kAfter);
    for (std::size_t i = 0; i < kBuffers * kLen; ++i) ASSERT_EQ(got[at + i], static_cast<std::int16_t>(1 + i)) << i;
    for (std::size_t i = kBuffers * kLen; i < kBuffers * kLen + kAfter; ++i) ASSERT_EQ(got[at + i], 0) << i;
}

// A file read in real time: blocks that find no buffer queued are dropped
// and counted, never written over a buffer still held by its owner.
TEST(PlatAudioStream, PacedInputDropsBlocksThatFindNoBuffer) {
    const auto path = std::filesystem::temp_directory_path() / ("plat_audio_rx_" + std::to_string(getpid()) + ".raw");
    {
        std::vector<std::int16_t> s(4 * kPlatAudioInputBlock);
        for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<std::int16_t>(i / kPlatAudioInputBlock + 1);
        std::ofstream f(path, std::ios::binary);
        f.write(reinterpret_cast<const char*>(s.data()), static_cast<long>(s.size() * 2));
    }
    setenv("HFSTATION_AUDIO", "stream", 1);
    setenv("HFSTATION_AUDIO_RX", path.c_str(), 1);
    setenv("HFSTATION_AUDIO_PACE", "1", 1);
    plat_audio_use_environment();
    EXPECT_STREQ(plat_audio_backend_name(), "stream");
    Returned r;
    PlatAudioDevice* dev = nullptr;
    ASSERT_EQ(plat_audio_open(PLAT_AUDIO_INPUT, -1, on_buffer, &r, &dev), PLAT_AUDIO_OK);
    EXPECT_NE(plat_audio_name(dev).find("real time"), std::string::npos) << plat_audio_name(dev);
    Buffers b(1, kPlatAudioInputBlock);
    ASSERT_TRUE(plat_audio_submit(dev, &b.bufs[0]));
    plat_audio_start(dev);
    ASSERT_TRUE(wait_for([&] { return plat_audio_input_ended(dev) && plat_audio_dropped_blocks(dev) >= 3; }));
    EXPECT_EQ(r.size(), 1u);
    EXPECT_EQ(b.storage[0][0], 1) << "the first block went into the one buffer";
    EXPECT_EQ(b.storage[0][kPlatAudioInputBlock - 1], 1);
    plat_audio_close(dev);
    std::filesystem::remove(path);
    unsetenv("HFSTATION_AUDIO");
    unsetenv("HFSTATION_AUDIO_RX");
    unsetenv("HFSTATION_AUDIO_PACE");
    plat_audio_use_environment();
}

// What a paced input file's blocks carry, with the device's end-of-file
// flag as it stood when each was handed back; each buffer goes back to
// the device at once, so no block is dropped.
struct Recording {
    PlatAudioDevice* dev = nullptr;
    std::mutex lock;
    std::vector<std::int16_t> samples;
    std::vector<bool> ended_at;  // per block
    std::size_t blocks() {
        std::lock_guard<std::mutex> hold(lock);
        return ended_at.size();
    }
};

void record_and_requeue(int, PlatAudioBuffer* b, void* ctx) {
    auto* r = static_cast<Recording*>(ctx);
    {
        std::lock_guard<std::mutex> hold(r->lock);
        r->samples.insert(r->samples.end(), b->samples, b->samples + b->length);
        r->ended_at.push_back(plat_audio_input_ended(r->dev));
    }
    plat_audio_submit(r->dev, b);
}

// A file the caller opened, read in real time in two sittings: every
// sample comes once and in order, the descriptor is left where the
// delivered audio ends (the second sitting goes on from there), and the
// end of the file shows only with the block that holds the file's last
// samples.
TEST(PlatAudioStream, PacedInputFileComesWholeAcrossAReopenAndEndsWithItsLastBlock) {
    const auto path = std::filesystem::temp_directory_path() / ("plat_audio_ra_" + std::to_string(getpid()) + ".raw");
    constexpr int kSamples = 5 * kPlatAudioInputBlock + kPlatAudioInputBlock / 2;
    {
        std::vector<std::int16_t> s(kSamples);
        for (int i = 0; i < kSamples; ++i) s[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(i + 1);
        std::ofstream f(path, std::ios::binary);
        f.write(reinterpret_cast<const char*>(s.data()), static_cast<long>(s.size() * 2));
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    plat_audio_use_stream(fd, -1, true);
    Recording first;
    Buffers b1(1, kPlatAudioInputBlock);
    ASSERT_EQ(plat_audio_open(PLAT_AUDIO_INPUT, -1, record_and_requeue, &first, &first.dev), PLAT_AUDIO_OK);
    ASSERT_TRUE(plat_audio_submit(first.dev, &b1.bufs[0]));
    plat_audio_start(first.dev);
    ASSERT_TRUE(wait_for([&] { return first.blocks() >= 2; }));
    plat_audio_close(first.dev);
    const std::size_t sat = first.blocks();
    ASSERT_LT(sat, 5u) << "the machine was too slow to close the device in time";
    EXPECT_EQ(lseek(fd, 0, SEEK_CUR), static_cast<off_t>(sat * kPlatAudioInputBlock * 2));

    Recording second;
    Buffers b2(1, kPlatAudioInputBlock);
    ASSERT_EQ(plat_audio_open(PLAT_AUDIO_INPUT, -1, record_and_requeue, &second, &second.dev), PLAT_AUDIO_OK);
    ASSERT_TRUE(plat_audio_submit(second.dev, &b2.bufs[0]));
    plat_audio_start(second.dev);
    ASSERT_TRUE(wait_for([&] { return second.blocks() >= 6 - sat + 1; }));
    plat_audio_close(second.dev);
    close(fd);
    std::filesystem::remove(path);
    plat_audio_use_environment();

    std::vector<std::int16_t> all = first.samples;
    all.insert(all.end(), second.samples.begin(), second.samples.end());
    ASSERT_GE(all.size(), static_cast<std::size_t>(7 * kPlatAudioInputBlock));
    for (int i = 0; i < kSamples; ++i) ASSERT_EQ(all[static_cast<std::size_t>(i)], i + 1) << i;
    for (std::size_t i = kSamples; i < all.size(); ++i) ASSERT_EQ(all[i], 0) << i;
    std::vector<bool> ended = first.ended_at;
    ended.insert(ended.end(), second.ended_at.begin(), second.ended_at.end());
    for (std::size_t k = 0; k < 5; ++k) EXPECT_FALSE(ended[k]) << "block " << k << " is whole";
    for (std::size_t k = 5; k < ended.size(); ++k) EXPECT_TRUE(ended[k]) << "block " << k;
}

TEST(PlatAudioStream, EnvironmentNamesDescriptorsAndRefusesWhatIsMissing) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    setenv("HFSTATION_AUDIO", "stream", 1);
    setenv("HFSTATION_AUDIO_TX", ("fd:" + std::to_string(sv[0])).c_str(), 1);
    unsetenv("HFSTATION_AUDIO_RX");
    plat_audio_use_environment();
    Returned r;
    PlatAudioDevice* dev = nullptr;
    EXPECT_EQ(plat_audio_open(PLAT_AUDIO_INPUT, -1, on_buffer, &r, &dev), PLAT_AUDIO_NODRIVER);
    EXPECT_EQ(dev, nullptr);
    EXPECT_EQ(plat_audio_open(PLAT_AUDIO_OUTPUT, 3, on_buffer, &r, &dev), PLAT_AUDIO_BADDEVICEID);
    ASSERT_EQ(plat_audio_open(PLAT_AUDIO_OUTPUT, -1, on_buffer, &r, &dev), PLAT_AUDIO_OK);
    EXPECT_NE(plat_audio_name(dev).find("fd " + std::to_string(sv[0])), std::string::npos);
    plat_audio_close(dev);
    EXPECT_EQ(fcntl(sv[0], F_GETFD), 0) << "a descriptor given by number stays open";
    for (const char* bad : {"fd:", "fd:x", "fd:-3", ""}) {
        setenv("HFSTATION_AUDIO_TX", bad, 1);
        plat_audio_use_environment();
        EXPECT_EQ(plat_audio_open(PLAT_AUDIO_OUTPUT, -1, on_buffer, &r, &dev), PLAT_AUDIO_NODRIVER) << bad;
    }
    EXPECT_STREQ(plat_audio_result_text(PLAT_AUDIO_INVALPARAM), "INVALID PARAM");
    close(sv[0]);
    close(sv[1]);
    unsetenv("HFSTATION_AUDIO");
    unsetenv("HFSTATION_AUDIO_TX");
    plat_audio_use_environment();
}

}  // namespace
