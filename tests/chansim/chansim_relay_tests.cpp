// The relay between station streams: in-process over pipes, stepped by
// hand, and the tool itself between two stream-backend sound devices.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <string>
#include <thread>

#include "chansim_relay.h"
#include "platform/plat_audio.h"

namespace {

constexpr int kBlock = ChansimRelay::kBlock;

struct Pipe {
    int read_end = -1;
    int write_end = -1;
    Pipe() {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) == 0) {
            read_end = fds[0];
            write_end = fds[1];
        }
    }
    ~Pipe() {
        if (read_end >= 0) close(read_end);
        if (write_end >= 0) close(write_end);
    }
};

// Two fake stations: each one's transmit pipe and receive pipe.
struct TwoStations {
    Pipe tx[2], rx[2];
    std::vector<ChansimStation> relay_side() {
        return {{tx[0].read_end, rx[0].write_end}, {tx[1].read_end, rx[1].write_end}};
    }
    void send(int station, const std::vector<std::int16_t>& samples) {
        ASSERT_EQ(write(tx[station].write_end, samples.data(), samples.size() * 2),
                  static_cast<ssize_t>(samples.size() * 2));
    }
    std::vector<std::int16_t> heard(int station) {
        fcntl(rx[station].read_end, F_SETFL, O_NONBLOCK);
        std::vector<std::int16_t> out;
        std::int16_t buf[4096];
        for (ssize_t r; (r = read(rx[station].read_end, buf, sizeof buf)) > 0;) out.insert(out.end(), buf, buf + r / 2);
        return out;
    }
};

ChansimConfig unity_channel() {
    ChansimConfig c;
    c.level_db = 0.0;  // without fading or offset the channel is then a pure delay
    return c;
}

// Blocks numbered by their value: block k holds 100 * (k + 1).
std::vector<std::int16_t> numbered_blocks(int first, int count) {
    std::vector<std::int16_t> v;
    for (int k = first; k < first + count; ++k) v.insert(v.end(), kBlock, static_cast<std::int16_t>(100 * (k + 1)));
    return v;
}

constexpr int kPrime = ChansimRelay::kPrimeBlocks;
constexpr int kMax = ChansimRelay::kMaxBlocks;
constexpr int kDelay = ChansimAnalytic::kDelay;

TEST(RelayPipes, EachStationHearsTheOtherOneBlockPerStep) {
    TwoStations s;
    ChansimRelay relay(unity_channel(), s.relay_side());
    constexpr int kBlocks = kPrime + 2;
    s.send(0, numbered_blocks(0, kBlocks));
    for (int i = 0; i < kBlocks; ++i) relay.step();
    const std::vector<std::int16_t> b = s.heard(1);
    ASSERT_EQ(b.size(), static_cast<std::size_t>(kBlocks * kBlock));
    // The analytic signal's delay, then station 0's blocks in order.
    for (int i = 0; i < kDelay; ++i) ASSERT_EQ(b[i], 0) << i;
    for (int i = kDelay; i < kBlocks * kBlock; ++i) ASSERT_EQ(b[i], 100 * ((i - kDelay) / kBlock + 1)) << i;
    const std::vector<std::int16_t> a = s.heard(0);
    ASSERT_EQ(a.size(), static_cast<std::size_t>(kBlocks * kBlock));
    EXPECT_EQ(std::count(a.begin(), a.end(), 0), static_cast<long>(a.size()));  // never its own audio
    EXPECT_EQ(relay.counts(0).underruns, 0);
    EXPECT_EQ(relay.counts(1).underruns, 0);  // silent from the start: no underrun
}

TEST(RelayPipes, LateAudioIsSilenceAndPrimesAgain) {
    TwoStations s;
    ChansimRelay relay(unity_channel(), s.relay_side());
    std::vector<int> want;  // value of each block heard, after the delay
    auto step = [&](int value) {
        relay.step();
        want.push_back(value);
    };
    s.send(0, numbered_blocks(0, kPrime - 1));
    step(0);  // one block short of starting
    s.send(0, numbered_blocks(kPrime - 1, 1));
    for (int k = 0; k < kPrime; ++k) step(100 * (k + 1));
    step(0);  // nothing left: an underrun
    s.send(0, numbered_blocks(kPrime, kPrime - 1));
    step(0);  // waiting to be primed again
    s.send(0, numbered_blocks(2 * kPrime - 1, 1));
    step(100 * (kPrime + 1));
    const std::vector<std::int16_t> b = s.heard(1);
    ASSERT_EQ(b.size(), want.size() * kBlock);
    for (std::size_t k = 0; k < want.size(); ++k) EXPECT_EQ(b[k * kBlock + kDelay + 10], want[k]) << k;
    EXPECT_EQ(relay.counts(0).underruns, 1);
}

TEST(RelayPipes, AStationFarAheadLosesItsOldestAudio) {
    TwoStations s;
    ChansimRelay relay(unity_channel(), s.relay_side());
    constexpr int kSent = kMax + 4;
    s.send(0, numbered_blocks(0, kSent));
    for (int k = 0; k < kPrime; ++k) relay.step();
    EXPECT_EQ(relay.counts(0).overflows, kSent - kPrime);
    const std::vector<std::int16_t> b = s.heard(1);
    ASSERT_EQ(b.size(), static_cast<std::size_t>(kPrime * kBlock));
    for (int k = 0; k < kPrime; ++k) EXPECT_EQ(b[k * kBlock + kDelay], 100 * (kSent - kPrime + k + 1)) << k;
}

TEST(RelayPipes, AStationThatDoesNotListenNeverHoldsTheRelay) {
    TwoStations s;
    ASSERT_GE(fcntl(s.rx[1].write_end, F_SETPIPE_SZ, 4096), 4096);  // room for one block
    ChansimRelay relay(unity_channel(), s.relay_side());
    constexpr int kSteps = kMax + 4;
    for (int i = 0; i < kSteps; ++i) relay.step();
    // A block in the pipe, the most the relay holds waiting, three dropped.
    EXPECT_EQ(relay.counts(1).dropped_out, 3);
    EXPECT_EQ(relay.counts(0).dropped_out, 0);
    // Once the station reads again, everything not dropped reaches it.
    std::size_t heard = s.heard(1).size();
    for (int i = 0; i < 30; ++i) {
        relay.step();
        heard += s.heard(1).size();
    }
    // (This pipe's one page takes a block only when empty, so the newest
    // block may still wait in the relay.)
    const std::size_t accounted = heard + static_cast<std::size_t>(relay.counts(1).dropped_out * kBlock);
    EXPECT_GE(accounted, static_cast<std::size_t>((kSteps + 30 - 1) * kBlock));
    EXPECT_LE(accounted, static_cast<std::size_t>((kSteps + 30) * kBlock));
    EXPECT_LE(relay.counts(1).dropped_out, 5);
}

TEST(RelayPipes, AClosedTransmitStreamIsSilence) {
    TwoStations s;
    ChansimRelay relay(unity_channel(), s.relay_side());
    close(s.tx[0].write_end);
    s.tx[0].write_end = -1;
    relay.step();
    EXPECT_TRUE(relay.counts(0).ended);
    EXPECT_EQ(s.heard(1).size(), static_cast<std::size_t>(kBlock));
}

// ---- The tool between two stream-backend sound devices ----

struct FakeCard {
    PlatAudioQueue done;
    static void callback(int, PlatAudioBuffer* b, void* context) { static_cast<FakeCard*>(context)->done.put(b); }
};

double tone_power(const std::int16_t* x, int n, double hz) {
    const double w = 2.0 * std::numbers::pi * hz / 48000.0;
    double s1 = 0.0, s2 = 0.0;
    for (int i = 0; i < n; ++i) {
        const double v = x[i] + 2.0 * std::cos(w) * s1 - s2;
        s2 = s1;
        s1 = v;
    }
    return (s1 * s1 + s2 * s2 - 2.0 * std::cos(w) * s1 * s2) / (n * n / 4.0);
}

class ToolRelay : public ::testing::Test {
protected:
    void SetUp() override {
        char templ[] = "/tmp/chansim-test-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir_ = templ;
        int out[2];
        ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
        pid_ = fork();
        ASSERT_GE(pid_, 0);
        if (pid_ == 0) {
            dup2(out[1], 1);
            execl(CHANSIM_TOOL, CHANSIM_TOOL, "--seconds", "30", dir_.c_str(), "2", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        tool_out_ = out[0];
        std::string line;
        char c;
        while (read(tool_out_, &c, 1) == 1 && c != '\n') line += c;
        ASSERT_EQ(line, "chansim: ready, 2 stations");
    }
    void TearDown() override {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        if (tool_out_ >= 0) close(tool_out_);
        plat_audio_use_environment();
        std::filesystem::remove_all(dir_);
    }
    int fifo(int station, const char* dir) {
        const std::string p = dir_ + "/station" + std::to_string(station) + "." + dir;
        const int fd = open(p.c_str(), O_RDWR | O_CLOEXEC);
        fds_.push_back(fd);
        return fd;
    }

    std::string dir_;
    pid_t pid_ = -1;
    int tool_out_ = -1;
    std::vector<int> fds_;
};

TEST_F(ToolRelay, ToneFromOneCardReachesTheOtherInRealTime) {
    FakeCard out1, in1, in2, out2;
    PlatAudioDevice *o1 = nullptr, *i1 = nullptr, *o2 = nullptr, *i2 = nullptr;
    plat_audio_use_stream(fifo(1, "rx"), fifo(1, "tx"), true);
    ASSERT_EQ(plat_audio_open(PLAT_AUDIO_OUTPUT, -1, FakeCard::callback, &out1, &o1), PLAT_AUDIO_OK);
    ASSERT_EQ(plat_audio_open(PLAT_AUDIO_INPUT, -1, FakeCard::callback, &in1, &i1), PLAT_AUDIO_OK);
    plat_audio_use_stream(fifo(2, "rx"), fifo(2, "tx"), true);
    ASSERT_EQ(plat_audio_open(PLAT_AUDIO_OUTPUT, -1, FakeCard::callback, &out2, &o2), PLAT_AUDIO_OK);
    ASSERT_EQ(plat_audio_open(PLAT_AUDIO_INPUT, -1, FakeCard::callback, &in2, &i2), PLAT_AUDIO_OK);

    // Station 1 plays one second of 800 Hz; station 2 stays silent.
    std::vector<std::int16_t> tone(48000);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<std::int16_t>(std::lround(20000.0 * std::cos(2.0 * std::numbers::pi * 800.0 * i / 48000.0)));
    PlatAudioBuffer play;
    play.samples = tone.data();
    play.capacity = play.length = static_cast<int>(tone.size());
    ASSERT_TRUE(plat_audio_submit(o1, &play));

    constexpr int kBuffers = 8;
    std::vector<std::int16_t> store1(kBuffers * kBlock), store2(kBuffers * kBlock);
    PlatAudioBuffer b1[kBuffers], b2[kBuffers];
    for (int k = 0; k < kBuffers; ++k) {
        b1[k].samples = &store1[static_cast<std::size_t>(k * kBlock)];
        b2[k].samples = &store2[static_cast<std::size_t>(k * kBlock)];
        b1[k].capacity = b1[k].length = b2[k].capacity = b2[k].length = kBlock;
        ASSERT_TRUE(plat_audio_submit(i1, &b1[k]));
        ASSERT_TRUE(plat_audio_submit(i2, &b2[k]));
    }
    for (PlatAudioDevice* d : {o1, i1, o2, i2}) plat_audio_start(d);

    long loud_blocks_at_2 = 0, blocks_at_1 = 0;
    int max_at_1 = 0;
    // A full-scale tone arrives 18 dB down; 20,000 peak arrives at about
    // 3,540 (power ratio to that below).
    const double a2 = std::pow(20000.0 * 4096.0 / (32767.0 / std::numbers::sqrt2), 2);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1800);
    while (std::chrono::steady_clock::now() < until) {
        for (PlatAudioBuffer* b; (b = in2.done.get());) {
            if (tone_power(b->samples, kBlock, 800.0) / a2 > 0.5) ++loud_blocks_at_2;
            b->position = 0;
            plat_audio_submit(i2, b);
        }
        for (PlatAudioBuffer* b; (b = in1.done.get());) {
            ++blocks_at_1;
            for (int i = 0; i < kBlock; ++i) max_at_1 = std::max(max_at_1, std::abs(static_cast<int>(b->samples[i])));
            b->position = 0;
            plat_audio_submit(i1, b);
        }
        while (out2.done.get()) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    for (PlatAudioDevice* d : {o1, i1, o2, i2}) plat_audio_close(d);
    for (int fd : fds_) close(fd);

    // About 38 blocks of tone in a second (the edges are partial), and
    // station 1 hears the silence station 2 sends, in real time.
    EXPECT_GE(loud_blocks_at_2, 34);
    EXPECT_LE(loud_blocks_at_2, 39);
    EXPECT_EQ(max_at_1, 0);
    EXPECT_GE(blocks_at_1, 50);
    EXPECT_LE(blocks_at_1, 72);
}

}  // namespace
