// The start of a transmission on the air, for every command family: the
// sound card plays in real time into a socket, the radio's CAT port is a
// pseudo-terminal, and the station scans in split where the family does.
// The first transmitted tone must come after the radio was keyed (its key
// command on the serial line, or the keying line's change) and after the
// PTT delay, however long the family's split step takes.
//
// Each case runs the start of one transmission in real time (under a
// second, the Kenwood cases with their split pauses about two), so the
// whole table takes some tens of seconds: it is the only way to see the
// order on the line and in the audio together.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/snd.h"
#include "audio/snd_link.h"
#include "core/ale_events.h"
#include "core/timer.h"
#include "platform/plat_audio.h"
#include "platform/plat_serial.h"
#include "platform/plat_time.h"
#include "radio/cat_line_support.h"
#include "radio/pty_support.h"
#include "radio/radio.h"
#include "radio/radio_fixture_support.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A serial port that notes when its keying line rises.
class LineTimedPort : public SerialPort {
public:
    bool set_rts_enable(bool on) override {
        if (on && !rts_enable()) rts_up_.store(Clock::now().time_since_epoch().count());
        return SerialPort::set_rts_enable(on);
    }
    Clock::time_point rts_up() const { return Clock::time_point(Clock::duration(rts_up_.load())); }
    bool rts_raised() const { return rts_up_.load() != 0; }

private:
    std::atomic<Clock::rep> rts_up_{0};
};

// One word period of tones (49 symbols of tone 3), as the link protocol's
// queue hands them out: pending until the symbol after the last is asked.
std::atomic<int> g_symbols_left{-1};
int test_pending() { return g_symbols_left.load() >= 0 ? kTxStateSending : kTxStateIdle; }
int test_next_symbol() {
    const int left = g_symbols_left.load();
    if (left < 0) return kTxIdle;
    g_symbols_left.store(left - 1);
    return left > 0 ? 3 : kTxIdle;
}
int call_state() { return ST_IND_WAIT_COMPLETION_OF_CALL; }

struct KeyCase {
    const char* name;
    int model;
    int kenwood_id;   // 0: none detected
    std::string key;  // the key command on the line; empty: keyed by RTS
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

std::string b(std::initializer_list<int> v) {
    std::string s;
    for (int c : v) s.push_back(static_cast<char>(c));
    return s;
}

const KeyCase kCases[] = {
    {"IC746 split, command", 19, 0, b({0xFE, 0xFE, 0x56, 0xE0, 0x1C, 0x00, 0x01, 0xFD})},
    {"IC746 split, RTS", 19, 0, ""},
    {"TT586 command", 97, 0, b({0xFE, 0xFE, 0x2C, 0xE0, 0x16, 0x00, 0x01, 0xFD})},
    {"CODAN", 2, 0, "ptt on voice\r"},
    {"ICM700PRO", 39, 0, "$PICOA,90,02,TRX,TX*0D\r\n"},
    {"JST245", 45, 0, "X1\r"},
    {"K505DSP", 47, 0, b({0x02, 0x78, 0x01, 0x03})},
    {"TS-2000 split, command", 51, 19, "TX;"},
    {"TS-2000 split, RTS", 51, 19, ""},
    {"TS-940S split, RTS", 49, 3, ""},
    {"TS-940S split, command", 49, 3, "TX;"},
    {"FT920 split", 67, 0, b({0x00, 0x00, 0x00, 0x01, 0x0F})},
    {"FT1000MP QSS split", 72, 0, b({0x00, 0x00, 0x00, 0x01, 0x0F})},
    {"FTDX9000", 73, 0, "TX1;"},
    {"RF350ALK bypass", 87, 0, "K\n"},
    {"RF5022 split", 90, 0, "K On\r"},
    {"TT516", 91, 0, "#1\r"},
    {"TT550", 93, 0, "Q1\r"},
    {"SKANTI-8250", 114, 0, ""},
    // Families without a key command: keyed by the line alone.
    {"DX77T", 3, 0, ""},
    {"SGC-2000", 58, 0, ""},
    {"FT757GX", 60, 0, ""},
    {"VR5000", 76, 0, ""},
    {"HF2050", 77, 0, ""},
    {"NRD545", 82, 0, ""},
    {"WJ8711", 83, 0, ""},
    {"HF90M", 85, 0, ""},
    {"TT538", 92, 0, ""},
    {"TT585", 96, 0, ""},
    {"RA6790GM", 98, 0, ""},
    {"PCR1000", 100, 0, ""},
    {"R3030STX1", 102, 0, ""},
    {"RX320", 105, 0, ""},
    {"RX340", 108, 0, ""},
    {"RF590", 110, 0, ""},
    {"AR7030", 115, 0, ""},
    {"TCI8174", 117, 0, ""},
    {"NONE", 118, 0, ""},
    {"GENERIC", 120, 0, ""},
};

constexpr int kPttDelayMs = 150;

class RadioKeyOrder : public RadioFixture, public ::testing::WithParamInterface<KeyCase> {
protected:
    void SetUp() override {
        RadioFixture::SetUp();
        ASSERT_TRUE(pty_.ok());
        auto port = std::make_unique<LineTimedPort>();
        port_ = port.get();
        const KeyCase& c = GetParam();
        cat_line_attach(63, pty_.slave_path(), std::move(port), c.model);
        cfg().alt_ptt_port = 0;
        cfg().rts_ptt = c.key.empty() ? 1 : 0;
        cfg().pttd_ms = kPttDelayMs;
        radio_set_link_state_source(call_state);
    }
    void TearDown() override {
        stop_.store(true);
        if (engine_.joinable()) engine_.join();
        snd_close();
        snd_set_link_hooks(SndLinkHooks{});
        plat_audio_use_environment();
        for (int fd : tx_) {
            if (fd >= 0) close(fd);
        }
        cat_line_detach(63);
        RadioFixture::TearDown();
    }
    // The engine thread's part: timer ticks, their expiries and the replies.
    void start_engine() {
        engine_ = std::thread([this] {
            while (!stop_.load()) {
                timer_tick();
                radio_test_run_expiries();
                radio_poll_input();
                std::this_thread::sleep_for(std::chrono::milliseconds(kTickMs));
            }
        });
    }

    TestPty pty_;
    LineTimedPort* port_ = nullptr;
    int tx_[2] = {-1, -1};
    std::thread engine_;
    std::atomic<bool> stop_{false};
};

TEST_P(RadioKeyOrder, FirstToneFollowsTheKeyAndThePttDelay) {
    const KeyCase& c = GetParam();
    // Set-up and the scan's preparation, without real pauses.
    const long written_before = radio_cat_writes();
    radio_setup();
    const bool set_up_asked = radio_cat_writes() != written_before;
    ASSERT_TRUE(radio_cat_port().port_open()) << radio_cat_port().last_error();
    radio_kenwood_id = c.kenwood_id;
    cfg().scanning = 1;
    bpf_qss_intialize();
    radio_tune_channel_number(*db_channel(2), 2);
    ASSERT_TRUE(radio_queue_wait_drained(5000));
    (void)pty_.read(0, 0);

    // From here on the clock is real.
    plat_set_sleeper(nullptr);
    start_engine();
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, tx_), 0);
    plat_audio_use_stream(-1, tx_[0], true);
    SndLinkHooks hooks;
    hooks.next_tx_symbol = test_next_symbol;
    hooks.tx_symbols_pending = test_pending;
    hooks.key = radio_ptt_on;
    hooks.unkey = radio_ptt_off;
    snd_set_link_hooks(hooks);
    g_symbols_left = -1;
    snd_open();
    ASSERT_TRUE(snd_output_open());

    std::string line;
    Clock::time_point key_at{};
    Clock::time_point tone_at{};
    bool tone = false;
    g_symbols_left = 49;
    const Clock::time_point asked = Clock::now();
    std::vector<std::int16_t> samples(4096);
    while (Clock::now() - asked < 10s && !tone) {
        // The line first: what was on it before this pass's audio came first.
        const std::vector<std::uint8_t> got = pty_.read(0, 0);
        line.append(got.begin(), got.end());
        if (!c.key.empty() && key_at == Clock::time_point{} && line.find(c.key) != std::string::npos) {
            key_at = Clock::now();
        }
        pollfd p{tx_[1], POLLIN, 0};
        if (poll(&p, 1, 2) <= 0) continue;
        const ssize_t n = read(tx_[1], samples.data(), samples.size() * sizeof(std::int16_t));
        ASSERT_GT(n, 0);
        for (ssize_t i = 0; !tone && i < n / 2; ++i) {
            if (samples[static_cast<std::size_t>(i)] != 0) {
                tone = true;
                tone_at = Clock::now();
            }
        }
    }
    ASSERT_TRUE(tone) << "no tones within 10 s";
    if (c.key.empty()) {
        ASSERT_TRUE(port_->rts_raised()) << "RTS never rose";
        key_at = port_->rts_up();
    } else {
        ASSERT_NE(key_at, Clock::time_point{}) << "the key command never reached the line";
    }
    const auto lead = std::chrono::duration_cast<std::chrono::milliseconds>(tone_at - key_at).count();
    EXPECT_GE(lead, kPttDelayMs - 30) << "the first tone came " << lead << " ms after the key";
    std::printf("%s: first tone %lld ms after the key, %lld ms after it was asked for\n", c.name,
                static_cast<long long>(lead),
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(tone_at - asked).count()));
    // The radio on the line never answers: a keying by its command alone
    // is not confirmed; a family that reads replies says once that nothing
    // answered its set-up, and one whose commands are never answered said
    // so in its set-up line (the Pegasus' start cycle speaks for itself).
    const bool by_command = !c.key.empty();
    EXPECT_EQ(lines_with("PTT now ACTIVE"), by_command ? 0 : 1);
    EXPECT_EQ(lines_with("PTT NOT CONFIRMED: no answer from the radio on port"), by_command ? 1 : 0);
    const bool watched = radio_answer_watched(c.model);
    if (watched && set_up_asked) {
        for (int i = 0; i < 300 && lines_with("RADIO: no answer from the radio on port") == 0; ++i)
            std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(lines_with("RADIO: no answer from the radio on port"), watched && set_up_asked ? 1 : 0);
    EXPECT_EQ(lines_with("does not answer its commands"), by_command && !watched && c.model != 93 ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Families, RadioKeyOrder, ::testing::ValuesIn(kCases), [](const auto& info) {
    std::string n;
    for (const char* p = info.param.name; *p; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p))) n.push_back(*p);
    return n;
});

}  // namespace
