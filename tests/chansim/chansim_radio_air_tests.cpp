// Simulated radios in the relay: audio reaches the air only while the
// station's radio is keyed, and a receiver hears a transmitter only while
// their dials are within 100 Hz, the difference heard as an offset. The
// radios are driven over their pseudo-terminals with the bytes a station
// writes (Icom CI-V frames, Kenwood text commands).
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "chansim/spectrum_support.h"
#include "chansim_relay.h"

namespace {

constexpr int kBlock = ChansimRelay::kBlock;
constexpr double kRate = 48000.0;

using Pipe = NonBlockingPipe;

// CI-V frame from the controller (E0) to an IC-746 (56).
std::string civ(std::initializer_list<int> body) {
    std::string f{'\xFE', '\xFE', '\x56', '\xE0'};
    for (int b : body) f += static_cast<char>(b);
    return f + '\xFD';
}

// The CI-V frequency command: five BCD bytes, lowest digits first.
std::string civ_tune(long long hz) {
    std::string f{'\xFE', '\xFE', '\x56', '\xE0', '\x05'};
    for (int i = 0; i < 5; ++i, hz /= 100) f += static_cast<char>(((hz / 10) % 10) << 4 | (hz % 10));
    return f + '\xFD';
}

std::string kenwood_tune(long long hz) {
    char text[32];
    std::snprintf(text, sizeof text, "FA%011lld;", hz);
    return text;
}

// Two stations with radios (station 1 an IC-746, station 2 a TS-2000) on
// a clean channel at unity gain, stepped by hand; both play a tone all the
// time (station 1 at 1000 Hz, station 2 at 1600 Hz), as a sound card's
// stream runs whether or not the radio is keyed.
class RadioAir : public ::testing::Test {
protected:
    void SetUp() override {
        ChansimConfig config;
        config.passband = ChansimPassbandKind::None;  // the radios' keying and dials alone
        config.level_db = 0.0;
        relay_ = std::make_unique<ChansimRelay>(
            config, std::vector<ChansimStation>{{tx_[0].fd[0], rx_[0].fd[1]}, {tx_[1].fd[0], rx_[1].fd[1]}});
        const char* models[] = {"ic-746", "ts-2000"};
        for (int i = 0; i < 2; ++i) {
            ChansimRadioOptions o;
            o.model = models[i];
            auto radio = std::make_unique<ChansimRadio>(o);
            ASSERT_TRUE(radio->ok()) << radio->error();
            cat_[i] = open(radio->path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
            ASSERT_GE(cat_[i], 0) << radio->path();
            termios tio{};
            ASSERT_EQ(tcgetattr(cat_[i], &tio), 0);
            cfmakeraw(&tio);
            ASSERT_EQ(tcsetattr(cat_[i], TCSANOW, &tio), 0);
            relay_->set_radio(i, std::move(radio));
        }
    }
    void TearDown() override {
        for (int f : cat_)
            if (f >= 0) close(f);
    }

    // Writes a command to station i's radio and steps the relay until the
    // radio has acted on it (the pseudo-terminal passes bytes on a moment
    // later).
    void say(int i, const std::string& bytes) {
        const ChansimRadio* radio = relay_->radio(i);
        const long before = radio->commands() + radio->rejected();
        ASSERT_EQ(write(cat_[i], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (radio->commands() + radio->rejected() == before) {
            ASSERT_LT(std::chrono::steady_clock::now(), until) << "the radio never took the command";
            relay_->step();
            drain();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(radio->rejected(), 0) << "station " << i + 1 << " refused a command";
        char answer[256];
        while (read(cat_[i], answer, sizeof answer) > 0) {}
    }
    // Both stations play `blocks` blocks of their tones.
    void play(int blocks) {
        std::vector<std::int16_t> block(kBlock);
        for (int b = 0; b < blocks; ++b) {
            for (int s = 0; s < 2; ++s) {
                for (int i = 0; i < kBlock; ++i, ++played_[s])
                    block[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(std::lround(
                        10000.0 * std::cos(2.0 * std::numbers::pi * kHz[s] * static_cast<double>(played_[s]) / kRate)));
                ASSERT_EQ(write(tx_[s].fd[1], block.data(), 2 * kBlock), static_cast<ssize_t>(2 * kBlock));
            }
            while (relay_->step()) drain();
            drain();
        }
    }
    void drain() {
        for (int s = 0; s < 2; ++s) {
            std::int16_t buf[4096];
            for (ssize_t r; (r = read(rx_[s].fd[0], buf, sizeof buf)) > 0;)
                heard_[s].insert(heard_[s].end(), buf, buf + r / 2);
        }
    }
    // The power of the other station's tone (and of it `shift` Hz away)
    // that station s heard over its last `blocks` blocks, as a share of
    // the tone sent.
    double heard_share(int s, int blocks, double shift = 0.0) {
        const std::size_t n = static_cast<std::size_t>(blocks) * kBlock;
        if (heard_[s].size() < n) return -1.0;
        return tone_power(heard_[s].data() + heard_[s].size() - n, n, kHz[1 - s] + shift) / (10000.0 * 10000.0);
    }

    static constexpr double kHz[2] = {1000.0, 1600.0};
    Pipe tx_[2], rx_[2];
    int cat_[2] = {-1, -1};
    std::unique_ptr<ChansimRelay> relay_;
    std::vector<std::int16_t> heard_[2];
    long long played_[2] = {0, 0};
};

// Unkeyed, a station's tones go nowhere however loud; keyed, they are
// heard from the PTT command's sample plus the key-up time on, and not
// after the unkey command. A station keyed itself hears nothing.
TEST_F(RadioAir, AStationIsHeardOnlyWhileItsRadioIsKeyed) {
    play(20);
    EXPECT_LT(heard_share(1, 12), 1e-8) << "heard while not keyed";
    EXPECT_LT(heard_share(0, 12), 1e-8) << "heard while not keyed";
    EXPECT_GT(relay_->counts(0).unkeyed, 10 * kBlock);

    // Station 1 (CI-V) keyed.
    const long long keyed_at = played_[0];
    const std::size_t heard_before = heard_[1].size();
    say(0, civ({0x1C, 0x00, 0x01}));
    play(20);
    EXPECT_NEAR(heard_share(1, 12), 1.0, 0.02);
    EXPECT_LT(heard_share(0, 12), 1e-8) << "heard while keyed itself";
    // The first sample on the air is the one 20 ms (960 samples) after the
    // command's; station 2 hears it after the channel's analytic delay.
    const long long onset = keyed_at + 960 + ChansimAnalytic::kDelay;
    ASSERT_GT(heard_[1].size(), static_cast<std::size_t>(onset + 10));
    ASSERT_GE(static_cast<long long>(heard_before),
              onset - 5 * kBlock);  // the command took no longer than a few blocks
    for (long long i = onset - 200; i < onset - 2; ++i) ASSERT_EQ(heard_[1][static_cast<std::size_t>(i)], 0) << i;
    long loud = 0;
    for (long long i = onset + 2; i < onset + 200; ++i) loud += std::abs(heard_[1][static_cast<std::size_t>(i)]) > 1000;
    EXPECT_GT(loud, 100);

    // Both keyed: neither hears the other.
    say(1, "TX;");
    play(20);
    EXPECT_LT(heard_share(1, 12), 1e-8) << "heard while keyed itself";
    EXPECT_LT(heard_share(0, 12), 1e-8) << "heard while keyed itself";

    // Station 1 unkeyed: it hears station 2 (Kenwood), and is not heard.
    say(0, civ({0x1C, 0x00, 0x00}));
    play(20);
    EXPECT_NEAR(heard_share(0, 12), 1.0, 0.02);
    EXPECT_LT(heard_share(1, 12), 1e-8) << "heard after the unkey";
    say(1, "RX;");
    play(20);
    EXPECT_LT(heard_share(0, 12), 1e-8) << "heard after the unkey";
}

// Station 1 keyed on 7,102 kHz, station 2 listening as it steps its dial
// towards it: heard from 100 Hz apart on, the difference as an offset of
// the audio (a receiver 50 Hz above the transmitter hears 1000 Hz at
// 950 Hz). Then the other way round, station 2 sending to station 1.
TEST_F(RadioAir, ARadioHearsOnlyWithin100HzOfItsDialAtTheDifference) {
    say(0, civ_tune(7102000));
    struct Step {
        long long dial;
        bool heard;
    };
    const Step steps[] = {Step{7105000, false}, Step{7102150, false}, Step{7102101, false}, Step{7102100, true},
                          Step{7102050, true},  Step{7102000, true},  Step{7101920, true},  Step{7101000, false}};
    for (int sender : {0, 1}) {
        const int hearer = 1 - sender;
        say(sender, sender == 0 ? civ({0x1C, 0x00, 0x01}) : "TX;");
        for (const Step& t : steps) {
            say(1, kenwood_tune(t.dial));
            play(16);
            // Where the sender's tone lands in the hearer's audio.
            const double shift = static_cast<double>(sender == 0 ? 7102000 - t.dial : t.dial - 7102000);
            if (t.heard) {
                EXPECT_NEAR(heard_share(hearer, 10, shift), 1.0, 0.03) << sender << " " << t.dial;
                if (shift != 0.0) {
                    EXPECT_LT(heard_share(hearer, 10), 0.01) << t.dial << ": heard unshifted";
                }
            } else {
                EXPECT_LT(heard_share(hearer, 10, shift), 1e-8) << sender << " " << t.dial;
            }
        }
        say(sender, sender == 0 ? civ({0x1C, 0x00, 0x00}) : "RX;");
    }
}

}  // namespace
