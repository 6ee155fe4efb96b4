// The paced stream devices' shared clock against far ends that stop
// reading: such a far end holds back its own output and nothing else (the
// other devices keep their pace, another device opens and closes, the
// stalled output closes), and what it is late for comes whole and in
// order once it reads again, over a socket and over a pipe.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/plat_audio.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kRampBuffer = 1000;  // not a whole number of blocks

// The ramp an owner plays: never zero, so silence in its place shows.
std::int16_t ramp(long i) { return static_cast<std::int16_t>(1 + i % 30011); }

// An owner that always has audio queued: each buffer handed back is
// filled with the next stretch of the ramp and queued again at once (on
// the clock thread, as a station's block work does).
struct RampOwner {
    PlatAudioDevice* dev = nullptr;
    std::vector<std::vector<std::int16_t>> storage{3, std::vector<std::int16_t>(kRampBuffer)};
    std::vector<PlatAudioBuffer> bufs{3};
    long next = 0;  // the device thread's once started
    std::atomic<long> handed_back{0};

    void fill(PlatAudioBuffer* b) {
        for (int k = 0; k < kRampBuffer; ++k) b->samples[k] = ramp(next++);
    }
};

void ramp_refill(int, PlatAudioBuffer* b, void* ctx) {
    auto* o = static_cast<RampOwner*>(ctx);
    o->handed_back.fetch_add(1);
    o->fill(b);
    plat_audio_submit(o->dev, b);
}

// Opens and starts a paced output on fd, the owner's three buffers queued.
void open_ramp_output(int fd, RampOwner* o) {
    plat_audio_use_stream(-1, fd, true);
    ASSERT_EQ(plat_audio_open(PLAT_AUDIO_OUTPUT, -1, ramp_refill, o, &o->dev), PLAT_AUDIO_OK);
    for (std::size_t i = 0; i < o->bufs.size(); ++i) {
        o->bufs[i].samples = o->storage[i].data();
        o->bufs[i].capacity = o->bufs[i].length = kRampBuffer;
        o->fill(&o->bufs[i]);
        ASSERT_TRUE(plat_audio_submit(o->dev, &o->bufs[i]));
    }
    plat_audio_start(o->dev);
}

// The far end of an output: reads, in pieces that split samples, only
// while told to.
class FarEnd {
public:
    explicit FarEnd(int fd) : fd_(fd), thread_([this] { run(); }) {}
    ~FarEnd() {
        quit_.store(true);
        thread_.join();
    }
    FarEnd(const FarEnd&) = delete;
    FarEnd& operator=(const FarEnd&) = delete;
    void reading(bool on) { reading_.store(on); }
    std::size_t samples() {
        std::lock_guard<std::mutex> hold(lock_);
        return bytes_.size() / 2;
    }
    std::vector<std::int16_t> taken() {
        std::lock_guard<std::mutex> hold(lock_);
        std::vector<std::int16_t> s(bytes_.size() / 2);
        std::memcpy(s.data(), bytes_.data(), s.size() * 2);
        return s;
    }

private:
    void run() {
        char buf[777];
        while (!quit_.load()) {
            if (!reading_.load()) {
                std::this_thread::sleep_for(2ms);
                continue;
            }
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 5) <= 0) continue;
            const ssize_t n = read(fd_, buf, sizeof buf);
            if (n <= 0) continue;
            std::lock_guard<std::mutex> hold(lock_);
            bytes_.insert(bytes_.end(), buf, buf + n);
        }
    }
    int fd_;
    std::atomic<bool> reading_{false};
    std::atomic<bool> quit_{false};
    std::mutex lock_;
    std::vector<char> bytes_;
    std::thread thread_;
};

bool wait_for(const std::function<bool()>& cond, std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        if (cond()) return true;
        std::this_thread::sleep_for(2ms);
    }
    return cond();
}

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

enum class Far { kSocket, kTcp, kPipe };

// A device end and a far end that buffers little: a socket pair with the
// smallest send buffer there is, a loopback TCP connection with small
// buffers (where the far end takes part of a block and the rest waits),
// or a pipe of one page.
struct Channel {
    int device = -1;
    int far = -1;
    explicit Channel(Far kind) {
        int fds[2] = {-1, -1};
        const int small = 1;  // the kernel's least
        if (kind == Far::kSocket) {
            if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return;
            setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
            device = fds[0];
            far = fds[1];
        } else if (kind == Far::kTcp) {
            tcp_pair(8192);
        } else {
            if (pipe2(fds, O_CLOEXEC) != 0) return;
            fcntl(fds[1], F_SETPIPE_SZ, 4096);
            device = fds[1];
            far = fds[0];
        }
    }
    ~Channel() {
        if (device >= 0) close(device);
        if (far >= 0) close(far);
    }
    void tcp_pair(int buffer) {
        const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (listener < 0) return;
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof at;
        if (bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0 && listen(listener, 1) == 0 &&
            getsockname(listener, reinterpret_cast<sockaddr*>(&at), &len) == 0) {
            const int out = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const int on = 1;
            setsockopt(out, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
            setsockopt(out, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            if (out >= 0 && connect(out, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0) {
                far = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
                const int rcv = 4 * buffer;
                setsockopt(far, SOL_SOCKET, SO_RCVBUF, &rcv, sizeof rcv);
                device = far >= 0 ? out : -1;
            }
            if (device < 0 && out >= 0) close(out);
        }
        close(listener);
    }
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;
};

// Runs `unstick` once `limit` has passed unless it is dismissed first, so
// that a fault which would hang the test fails it.
class Watchdog {
public:
    Watchdog(std::chrono::milliseconds limit, std::function<void()> unstick)
        : thread_([this, limit, unstick = std::move(unstick)] {
              if (wait_for([this] { return dismissed_.load(); }, limit)) return;
              fired_.store(true);
              unstick();
          }) {}
    ~Watchdog() { dismiss(); }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;
    // True when it had to unstick.
    bool dismiss() {
        dismissed_.store(true);
        if (thread_.joinable()) thread_.join();
        return fired_.load();
    }

private:
    std::atomic<bool> dismissed_{false};
    std::atomic<bool> fired_{false};
    std::thread thread_;
};

// A scratch folder of the test's own, removed at its end.
class StreamClock : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "plat_audio_clock_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        plat_audio_use_environment();
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    std::filesystem::path dir_;
};

// What a paced input file delivers; each buffer goes back to the device
// at once.
struct Blocks {
    PlatAudioDevice* dev = nullptr;
    std::atomic<long> count{0};
};

void count_and_requeue(int, PlatAudioBuffer* b, void* ctx) {
    auto* r = static_cast<Blocks*>(ctx);
    r->count.fetch_add(1);
    plat_audio_submit(r->dev, b);
}

// One output's far end never reads. Meanwhile a second output, whose far
// end reads, and a file read as input keep their pace; a third device
// opens, starts and closes; and the stalled output closes too, its far
// end still not reading.
TEST_F(StreamClock, AFarEndThatDoesNotReadHoldsBackItsOwnOutputAlone) {
    constexpr int kFileBlocks = 600;  // 15.75 s: the file outlasts the test
    const auto path = dir_ / "rx.raw";
    {
        std::vector<std::int16_t> s(static_cast<std::size_t>(kFileBlocks) * kPlatAudioInputBlock, 7);
        std::ofstream f(path, std::ios::binary);
        f.write(reinterpret_cast<const char*>(s.data()), static_cast<long>(s.size() * 2));
    }
    Channel stalled_ch(Far::kSocket);
    Channel paced_ch(Far::kSocket);
    Channel third_ch(Far::kSocket);
    ASSERT_GE(stalled_ch.device, 0);
    ASSERT_GE(paced_ch.device, 0);
    ASSERT_GE(third_ch.device, 0);
    FarEnd stalled_far(stalled_ch.far);  // not reading
    FarEnd paced_far(paced_ch.far);
    paced_far.reading(true);

    RampOwner stalled;
    ASSERT_NO_FATAL_FAILURE(open_ramp_output(stalled_ch.device, &stalled));
    // The stalled output's far end fills and stays full: its owner gets
    // no more buffers back.
    long before = -1;
    ASSERT_TRUE(wait_for(
        [&] {
            const long now = stalled.handed_back.load();
            const bool still = now == before;
            before = now;
            std::this_thread::sleep_for(100ms);
            return still && now == stalled.handed_back.load();
        },
        10s))
        << "the far end never filled";

    // Should a device wait on the stalled far end, it reads at last.
    Watchdog dog(8s, [&] { stalled_far.reading(true); });
    const auto start = Clock::now();
    RampOwner paced;
    ASSERT_NO_FATAL_FAILURE(open_ramp_output(paced_ch.device, &paced));
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    plat_audio_use_stream(fd, -1, true);
    Blocks input;
    std::vector<std::int16_t> in_storage(kPlatAudioInputBlock);
    PlatAudioBuffer in_buf;
    in_buf.samples = in_storage.data();
    in_buf.capacity = in_buf.length = kPlatAudioInputBlock;
    ASSERT_EQ(plat_audio_open(PLAT_AUDIO_INPUT, -1, count_and_requeue, &input, &input.dev), PLAT_AUDIO_OK);
    ASSERT_TRUE(plat_audio_submit(input.dev, &in_buf));
    plat_audio_start(input.dev);

    // A third device comes and goes while the stall lasts; its far end
    // does not read either.
    std::this_thread::sleep_for(300ms);
    RampOwner third;
    const auto third_at = Clock::now();
    ASSERT_NO_FATAL_FAILURE(open_ramp_output(third_ch.device, &third));
    std::this_thread::sleep_for(300ms);
    plat_audio_close(third.dev);
    const double third_took = seconds_since(third_at);

    ASSERT_TRUE(wait_for([&] { return seconds_since(start) >= 2.0; }, 10s));
    const double elapsed = seconds_since(start);
    const double due_blocks = elapsed * kPlatAudioRate / kPlatAudioInputBlock;
    const double paced_blocks = static_cast<double>(paced_far.samples()) / kPlatAudioInputBlock;
    const auto input_blocks = static_cast<double>(input.count.load());
    const long stalled_back = stalled.handed_back.load();

    const auto close_at = Clock::now();
    plat_audio_close(stalled.dev);
    const double close_took = seconds_since(close_at);
    EXPECT_FALSE(dog.dismiss()) << "a device waited on the stalled far end";
    plat_audio_close(paced.dev);
    plat_audio_close(input.dev);
    close(fd);

    // An output catches up the blocks it owes after a late pass, so the
    // reading far end has about real time; never more than its due.
    EXPECT_GE(paced_blocks, 0.75 * due_blocks - 2) << elapsed << " s";
    EXPECT_LE(paced_blocks, due_blocks + 2) << elapsed << " s";
    // An input file moves one block a pass: on a loaded machine it falls
    // behind by the passes that came late, and stops only when the clock
    // stops.
    EXPECT_GE(input_blocks, 0.4 * due_blocks) << elapsed << " s";
    EXPECT_LE(input_blocks, due_blocks + 2) << elapsed << " s";
    EXPECT_EQ(stalled_back, before) << "the stalled output went on";
    EXPECT_LT(third_took, 0.6 + 2.0) << "another device's start or close waited";
    EXPECT_LT(close_took, 2.0) << "the stalled output's close waited on its far end";
}

class StreamClockFarEnd : public StreamClock, public ::testing::WithParamInterface<Far> {};

// A far end reads, stops reading for a second (the output's owner is
// held back, its queued audio waiting), and reads again: what it has
// taken by the end is the owner's audio exactly, without a sample lost,
// repeated or replaced by silence, and the stream is back at real time.
TEST_P(StreamClockFarEnd, AFarEndThatStopsAndResumesLosesNoSample) {
    Channel ch(GetParam());
    ASSERT_GE(ch.device, 0);
    FarEnd far(ch.far);
    far.reading(true);
    const auto start = Clock::now();
    RampOwner owner;
    ASSERT_NO_FATAL_FAILURE(open_ramp_output(ch.device, &owner));
    ASSERT_TRUE(wait_for([&] { return far.samples() >= kPlatAudioRate / 4; }, 10s));

    far.reading(false);
    std::this_thread::sleep_for(1s);
    const long held_at = owner.handed_back.load();
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(owner.handed_back.load(), held_at) << "the owner was not held back";
    far.reading(true);

    // Back at real time, less the few blocks a late pass may owe.
    const auto behind = [&] { return seconds_since(start) * kPlatAudioRate - static_cast<double>(far.samples()); };
    EXPECT_TRUE(wait_for([&] { return behind() < 0.25 * kPlatAudioRate; }, 5s))
        << behind() / kPlatAudioRate << " s behind";
    plat_audio_close(owner.dev);
    far.reading(false);

    const std::vector<std::int16_t> got = far.taken();
    ASSERT_GT(got.size(), static_cast<std::size_t>(kPlatAudioRate));
    for (std::size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], ramp(static_cast<long>(i))) << "sample " << i;
}

INSTANTIATE_TEST_SUITE_P(Ends, StreamClockFarEnd, ::testing::Values(Far::kSocket, Far::kTcp, Far::kPipe),
                         [](const ::testing::TestParamInfo<Far>& p) {
                             return p.param == Far::kSocket ? std::string("Socket")
                                    : p.param == Far::kTcp  ? std::string("Tcp")
                                                            : std::string("Pipe");
                         });

}  // namespace
