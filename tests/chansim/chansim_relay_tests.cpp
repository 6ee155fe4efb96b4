// The relay between station streams: in-process over pipes, stepped by
// hand, and the tool itself between two stream-backend sound devices.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "chansim/spectrum_support.h"
#include "chansim/tool_stop_support.h"
#include "chansim_relay.h"
#include "platform/plat_audio.h"
#include "support/child_process.h"
#include "support/scratch.h"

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
    c.level_db = 0.0;  // without fading, offset or filter the channel is then a pure delay
    c.passband = ChansimPassbandKind::None;
    return c;
}

// Blocks numbered by their value: block k holds 100 * (k + 1).
std::vector<std::int16_t> numbered_blocks(int first, int count) {
    std::vector<std::int16_t> v;
    for (int k = first; k < first + count; ++k) v.insert(v.end(), kBlock, static_cast<std::int16_t>(100 * (k + 1)));
    return v;
}

constexpr int kDelay = ChansimAnalytic::kDelay;
constexpr int kDepth = ChansimRelay::kDepthBlocks;  // blocks held past the one mixed

// A relay's first count blocks as a station hears them: the analytic
// signal's delay (silence), then the other station's numbered blocks
// first .. first + count - 1, whole and in order.
void expect_numbered(const std::vector<std::int16_t>& heard, int first, int count) {
    ASSERT_GE(heard.size(), static_cast<std::size_t>(count * kBlock)) << "audio missing";
    for (int i = 0; i < kDelay; ++i) ASSERT_EQ(heard[i], 0) << i;
    for (int i = kDelay; i < count * kBlock; ++i) ASSERT_EQ(heard[i], 100 * (first + (i - kDelay) / kBlock + 1)) << i;
}

int steps_while_ready(ChansimRelay& relay) {
    int n = 0;
    while (relay.step()) ++n;
    return n;
}

TEST(RelayPipes, EachStationHearsTheOtherOneBlockPerStep) {
    TwoStations s;
    ChansimRelay relay(unity_channel(), s.relay_side());
    constexpr int kBlocks = 6;
    EXPECT_FALSE(relay.step()) << "nobody on the air: nothing to mix";
    s.send(0, numbered_blocks(0, kBlocks + kDepth - 1));
    // Station 1 has never sent: it is not on the air and nobody waits for it.
    EXPECT_EQ(steps_while_ready(relay), kBlocks);
    EXPECT_TRUE(relay.on_air(0));
    EXPECT_FALSE(relay.on_air(1));
    expect_numbered(s.heard(1), 0, kBlocks);
    const std::vector<std::int16_t> a = s.heard(0);
    ASSERT_EQ(a.size(), static_cast<std::size_t>(kBlocks * kBlock));
    EXPECT_EQ(std::count(a.begin(), a.end(), 0), static_cast<long>(a.size()));  // never its own audio
    EXPECT_EQ(relay.counts(0).sent, kBlocks);
    EXPECT_EQ(relay.counts(0).joins, 1);
    EXPECT_EQ(relay.counts(1).joins, 0);
}

// A station on the air that is late holds the channel: nothing of the
// other's audio is mixed without it, and nothing of its own is lost.
TEST(RelayPipes, ALateStationIsWaitedForNotHeardAsSilence) {
    TwoStations s;
    ChansimRelay relay(unity_channel(), s.relay_side());
    s.send(0, numbered_blocks(0, 5 + kDepth - 1));
    s.send(1, numbered_blocks(10, kDepth));
    EXPECT_EQ(steps_while_ready(relay), 1);
    for (int i = 0; i < 20; ++i) EXPECT_FALSE(relay.step()) << "mixed without the late station";
    EXPECT_EQ(relay.counts(1).behind, 4 + kDepth - 1);
    EXPECT_EQ(relay.counts(0).behind, 0);
    // It comes back with its audio in two writes, the first a part block.
    const std::vector<std::int16_t> rest = numbered_blocks(10 + kDepth, 4);
    const std::vector<std::int16_t> part(rest.begin(), rest.begin() + kBlock / 2);
    s.send(1, part);
    EXPECT_FALSE(relay.step());
    s.send(1, std::vector<std::int16_t>(rest.begin() + kBlock / 2, rest.end()));
    EXPECT_EQ(steps_while_ready(relay), 4);
    expect_numbered(s.heard(1), 0, 5);
    expect_numbered(s.heard(0), 10, 5);
    EXPECT_EQ(relay.counts(0).dropped_out + relay.counts(1).dropped_out, 0);
}

// A station that closes its stream is mixed to its last sample (a last
// part block completed with silence) and then waited for no more; one
// that closes before it ever sent is never on the air.
TEST(RelayPipes, AStationThatLeavesIsMixedToItsEndThenNotWaitedFor) {
    TwoStations s;
    ChansimRelay relay(unity_channel(), s.relay_side());
    std::vector<std::int16_t> last = numbered_blocks(20, 2);
    last.resize(kBlock + kBlock / 2);
    s.send(1, last);
    s.send(0, numbered_blocks(0, 4 + kDepth - 1));
    close(s.tx[1].write_end);
    s.tx[1].write_end = -1;
    EXPECT_EQ(steps_while_ready(relay), 4);
    EXPECT_TRUE(relay.counts(1).ended);
    EXPECT_FALSE(relay.on_air(1));
    EXPECT_EQ(relay.counts(1).sent, 2);
    const std::vector<std::int16_t> a = s.heard(0);
    ASSERT_EQ(a.size(), static_cast<std::size_t>(4 * kBlock));
    for (int i = kDelay; i < kDelay + kBlock + kBlock / 2; ++i)
        ASSERT_EQ(a[i], 100 * (21 + (i - kDelay) / kBlock)) << i;
    for (std::size_t i = kDelay + kBlock + kBlock / 2; i < a.size(); ++i) ASSERT_EQ(a[i], 0) << i;
    expect_numbered(s.heard(1), 0, 4);

    TwoStations t;
    ChansimRelay never(unity_channel(), t.relay_side());
    close(t.tx[0].write_end);
    t.tx[0].write_end = -1;
    t.send(1, numbered_blocks(0, 2 + kDepth - 1));
    EXPECT_EQ(steps_while_ready(never), 2);
    EXPECT_TRUE(never.counts(0).ended);
    EXPECT_EQ(never.counts(0).joins, 0);
}

// A station on the air that does not read for a while (its pipe holds one
// block) holds up nobody, and once it reads again it hears every block.
TEST(RelayPipes, ReceiveAudioWaitsForAStationThatDoesNotRead) {
    TwoStations s;
    ASSERT_GE(fcntl(s.rx[1].write_end, F_SETPIPE_SZ, 4096), 4096);
    ChansimRelay relay(unity_channel(), s.relay_side());
    constexpr int kBlocks = 20;  // within a pipe's 64 KB
    s.send(0, numbered_blocks(0, kBlocks + kDepth - 1));
    s.send(1, std::vector<std::int16_t>((kBlocks + kDepth - 1) * kBlock, 0));
    EXPECT_EQ(steps_while_ready(relay), kBlocks);
    std::vector<std::int16_t> heard;
    for (int i = 0; i < 4 * kBlocks && heard.size() < static_cast<std::size_t>(kBlocks * kBlock); ++i) {
        relay.step();  // writes what waits
        const std::vector<std::int16_t> more = s.heard(1);
        heard.insert(heard.end(), more.begin(), more.end());
    }
    EXPECT_EQ(relay.counts(1).dropped_out, 0);
    expect_numbered(heard, 0, kBlocks);
}

// ---- The tool between two stream-backend sound devices ----

struct FakeCard {
    PlatAudioQueue done;
    static void callback(int, PlatAudioBuffer* b, void* context) { static_cast<FakeCard*>(context)->done.put(b); }
};

class ToolRelay : public ::testing::Test {
protected:
    void SetUp() override { start_tool({}); }
    void start_tool(const std::vector<std::string>& options) {
        std::string templ = test_scratch_path("chansim-test-XXXXXX");
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        dir_ = templ;
        int out[2];
        ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
        const pid_t parent = getpid();
        pid_ = fork();
        ASSERT_GE(pid_, 0);
        if (pid_ == 0) {
            test_child_dies_with_parent(parent);
            dup2(out[1], 1);
            std::vector<std::string> args{CHANSIM_TOOL, "--seconds", "60"};
            args.insert(args.end(), options.begin(), options.end());
            args.push_back(dir_);
            args.push_back("2");
            std::vector<char*> argv;
            argv.reserve(args.size() + 1);
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(CHANSIM_TOOL, argv.data());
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
            const int status = chansim_tool_stop(pid_);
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
        tone[i] =
            static_cast<std::int16_t>(std::lround(20000.0 * std::cos(2.0 * std::numbers::pi * 800.0 * i / 48000.0)));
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
    std::vector<std::int16_t> at_1;
    const auto started = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point first_at_1{};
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
            if (blocks_at_1++ == 0) first_at_1 = std::chrono::steady_clock::now();
            at_1.insert(at_1.end(), b->samples, b->samples + kBlock);
            b->position = 0;
            plat_audio_submit(i1, b);
        }
        while (out2.done.get()) {}
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    for (PlatAudioDevice* d : {o1, i1, o2, i2}) plat_audio_close(d);
    for (int fd : fds_) close(fd);

    // About 38 blocks of tone in a second (the edges are partial), and
    // station 1 hears the silence station 2 sends, in real time: never more
    // blocks than the 1.8 s hold (69), the first within a second and a
    // steady stream after it. On an idle machine 58 come, the first after
    // about 80 ms: station 2 plays nothing, and a card whose owner plays
    // nothing lags real time by the 8 blocks (210 ms) it waits before it
    // plays silence. Under ThreadSanitizer on a loaded machine 38 to 49
    // have come, when the stations and the tool get the processor late.
    EXPECT_GE(loud_blocks_at_2, 34);
    EXPECT_LE(loud_blocks_at_2, 39);
    // Station 2's silence arrives as the receiver's background noise (no
    // --snr given): its floor, a full-scale tone (received 18 dB down)
    // 40 dB over it in 3 kHz, measured in 1,000-2,000 Hz.
    ASSERT_GE(at_1.size(), 8u * kBlock);
    const std::vector<std::int16_t> none(at_1.size(), 0);
    const double floor_3k = 4096.0 * 4096.0 / (1.0 + 1e-4) * 1e-4;
    EXPECT_NEAR(10.0 * std::log10(difference_band_power(at_1, none, 1000.0, 2000.0) * 3.0 / floor_3k), 0.0, 1.0);
    ASSERT_GT(blocks_at_1, 0);
    EXPECT_LT(first_at_1 - started, std::chrono::milliseconds(1000));
    EXPECT_GE(blocks_at_1, 25);
    EXPECT_LE(blocks_at_1, 72);
}

// ---- A late process between two cards: lag, never lost audio ----
//
// Station 1's card is in a child process and plays numbered blocks; station
// 2's card, here, plays silence and records. One of the three processes is
// then stopped for a while in the middle of the numbered audio: the sender,
// the channel, or the listener (which takes no input for a while). Station
// 2 must hear every block once, in order, with nothing between them,
// however late. The channel runs at unity gain, a pure delay.

enum class Stall { SENDER, CHANNEL, LISTENER };

struct StallCase {
    const char* name;
    Stall who;
    int ms;
};

class ToolStall : public ToolRelay, public ::testing::WithParamInterface<StallCase> {
protected:
    // The relay's transport alone: no filter, no noise, a pure delay.
    void SetUp() override { start_tool({"--level", "0", "--passband", "none", "--snr", "none"}); }
};

constexpr int kNumbered = 150;  // blocks: 3.9 s

std::int16_t block_value(int k) { return static_cast<std::int16_t>(100 * (k + 1)); }

// The child: a paced card on the FIFOs that plays the numbered blocks and
// then silence until it is killed.
[[noreturn]] void run_sender(int rx_fd, int tx_fd) {
    FakeCard card;
    PlatAudioDevice* out = nullptr;
    plat_audio_use_stream(rx_fd, tx_fd, true);
    if (plat_audio_open(PLAT_AUDIO_OUTPUT, -1, FakeCard::callback, &card, &out) != PLAT_AUDIO_OK) _exit(3);
    std::vector<std::int16_t> audio(static_cast<std::size_t>(kNumbered) * kBlock);
    for (std::size_t i = 0; i < audio.size(); ++i) audio[i] = block_value(static_cast<int>(i / kBlock));
    PlatAudioBuffer play;
    play.samples = audio.data();
    play.capacity = play.length = static_cast<int>(audio.size());
    if (!plat_audio_submit(out, &play)) _exit(4);
    plat_audio_start(out);
    for (;;) pause();
}

TEST_P(ToolStall, EveryBlockArrivesOnceInOrder) {
    const int tx1 = fifo(1, "tx"), rx1 = fifo(1, "rx");
    const pid_t parent = getpid();
    const pid_t sender = fork();
    ASSERT_GE(sender, 0);
    if (sender == 0) {
        test_child_dies_with_parent(parent);
        run_sender(rx1, tx1);
    }

    FakeCard in2, out2;
    PlatAudioDevice *o2 = nullptr, *i2 = nullptr;
    plat_audio_use_stream(fifo(2, "rx"), fifo(2, "tx"), true);
    ASSERT_EQ(plat_audio_open(PLAT_AUDIO_OUTPUT, -1, FakeCard::callback, &out2, &o2), PLAT_AUDIO_OK);
    ASSERT_EQ(plat_audio_open(PLAT_AUDIO_INPUT, -1, FakeCard::callback, &in2, &i2), PLAT_AUDIO_OK);
    constexpr int kBuffers = 8;
    std::vector<std::int16_t> store(kBuffers * kBlock);
    PlatAudioBuffer bufs[kBuffers];
    for (int k = 0; k < kBuffers; ++k) {
        bufs[k].samples = &store[static_cast<std::size_t>(k * kBlock)];
        bufs[k].capacity = bufs[k].length = kBlock;
        ASSERT_TRUE(plat_audio_submit(i2, &bufs[k]));
    }
    plat_audio_start(o2);
    plat_audio_start(i2);

    const StallCase c = GetParam();
    const pid_t stopped = c.who == Stall::SENDER ? sender : c.who == Stall::CHANNEL ? pid_ : 0;
    std::vector<std::int16_t> heard;
    std::ptrdiff_t first = -1;  // the first numbered sample
    bool stalled = false;
    std::chrono::steady_clock::time_point stall_end{};
    const std::size_t want = static_cast<std::size_t>(kNumbered + 2) * kBlock;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < give_up && (first < 0 || heard.size() - first < want)) {
        const auto now = std::chrono::steady_clock::now();
        // The stall starts once block 20 has been heard, well inside the
        // numbered audio.
        if (!stalled && first >= 0 && heard.size() - first > 20u * kBlock) {
            stalled = true;
            stall_end = now + std::chrono::milliseconds(c.ms);
            if (stopped) kill(stopped, SIGSTOP);
        }
        const bool listening = !(stalled && c.who == Stall::LISTENER && now < stall_end);
        if (stalled && stopped && now >= stall_end) kill(stopped, SIGCONT);
        while (listening) {
            PlatAudioBuffer* b = in2.done.get();
            if (!b) break;
            heard.insert(heard.end(), b->samples, b->samples + kBlock);
            if (first < 0) {
                const auto nz = std::find_if(heard.begin(), heard.end(), [](std::int16_t v) { return v != 0; });
                if (nz != heard.end()) first = nz - heard.begin();
            }
            b->position = 0;
            plat_audio_submit(i2, b);
        }
        while (out2.done.get()) {}
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (stopped) kill(stopped, SIGCONT);
    kill(sender, SIGKILL);
    waitpid(sender, nullptr, 0);
    plat_audio_close(o2);
    plat_audio_close(i2);
    for (int fd : fds_) close(fd);
    fds_.clear();

    ASSERT_TRUE(stalled) << "the numbered audio never arrived";
    ASSERT_GE(heard.size() - first, want) << "audio missing after the stall";
    long wrong = 0;
    std::ptrdiff_t first_wrong = -1;
    for (std::size_t i = 0; i < want; ++i) {
        const int k = static_cast<int>(i / kBlock);
        const std::int16_t expect = k < kNumbered ? block_value(k) : 0;
        if (heard[static_cast<std::size_t>(first) + i] != expect) {
            if (first_wrong < 0) first_wrong = static_cast<std::ptrdiff_t>(i);
            ++wrong;
        }
    }
    // For the failure's message: how much of the numbered audio came as
    // silence, and how many blocks never came.
    long zeros = 0;
    std::vector<bool> seen(kNumbered, false);
    for (std::size_t i = static_cast<std::size_t>(first); i < heard.size(); ++i) {
        const int v = heard[i];
        if (v % 100 == 0 && v / 100 >= 1 && v / 100 <= kNumbered) seen[static_cast<std::size_t>(v / 100 - 1)] = true;
    }
    const auto last = std::find(heard.rbegin(), heard.rend(), block_value(kNumbered - 1));
    for (auto it = heard.begin() + first; last != heard.rend() && it < last.base(); ++it) zeros += *it == 0;
    EXPECT_EQ(wrong, 0) << "first wrong sample at " << first_wrong << " (block " << first_wrong / kBlock << "): heard "
                        << (first_wrong >= 0 ? heard[first + first_wrong] : 0) << "; " << zeros
                        << " samples of silence inside the numbered audio, "
                        << std::count(seen.begin(), seen.end(), false) << " of " << kNumbered << " blocks missing";
}

INSTANTIATE_TEST_SUITE_P(Stalls, ToolStall,
                         ::testing::Values(StallCase{"SenderStopped", Stall::SENDER, 800},
                                           StallCase{"ChannelStopped", Stall::CHANNEL, 800},
                                           StallCase{"ListenerNotReading", Stall::LISTENER, 1500}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
