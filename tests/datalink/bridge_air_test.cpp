// End to end over the air in one process: station A is this process's
// station (its bridge, modem, data link, indication pass and console);
// station B is a second modem and link that the test wires the way the
// bridge does. The audio between them runs at 9,600 samples/s in 10 ms
// steps, with the data links' ticks, through white noise; each station
// hears nothing while it transmits, and is told of the end of each of its
// transmissions once its last sample has been played, as the sound card
// does after PTT off.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/m110/m110_modem.h"
#include "bridge_db.h"
#include "bridge_station.h"
#include "core/ale_events.h"
#include "core/timer.h"
#include "datalink/async.h"
#include "datalink/bridge.h"
#include "datalink/bridge_link.h"
#include "datalink/pid.h"
#include "support/test_console.h"

namespace {

constexpr int kStepSamples = 96;  // 10 ms at 9,600/s
constexpr long kSecond = 100;     // steps

// Seeded generator (splitmix64) with Gaussian samples; BRIDGE_SEED
// overrides the seed of the noisy runs.
struct Rng {
    std::uint64_t s;
    std::uint64_t next() {
        std::uint64_t z = (s += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    double uniform() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }
    double gauss() {
        const double u = 1.0 - uniform(), v = uniform();
        return std::sqrt(-2.0 * std::log(u)) * std::cos(6.283185307179586 * v);
    }
};

std::uint64_t air_seed(std::uint64_t fallback) {
    const char* env = std::getenv("BRIDGE_SEED");
    const std::uint64_t seed = env ? std::strtoull(env, nullptr, 0) : fallback;
    std::printf("BRIDGE_SEED=%llu\n", static_cast<unsigned long long>(seed));
    return seed;
}

std::int16_t to_pcm(double x) {
    x = std::fmax(-1.0, std::fmin(1.0, x));
    return static_cast<std::int16_t>(std::lround(x * 32767.0));
}

// Runs one transmission of a modem on a thread of its own, taking its
// blocks as the sound card would, and appends its samples to `line`.
void transmit_into(SerialToneModem& modem, const std::vector<std::uint8_t>& bytes, std::deque<float>& line) {
    std::atomic<bool> done{false};
    std::thread t([&] {
        modem.transmit(bytes.data(), static_cast<std::int32_t>(bytes.size()));
        done = true;
    });
    auto take = [&] {
        while (M110TxBlock* b = modem.pop_tx_block()) {
            line.insert(line.end(), b->samples.begin(), b->samples.end());
            SerialToneModem::free_tx_block(b);
        }
    };
    while (!done) {
        take();
        std::this_thread::yield();
    }
    t.join();
    take();
}

Fs1052LinkSettings link_parameters(int immediate) {
    Fs1052LinkSettings p{};
    p.immediate_mode = immediate;
    p.negotiation_mode = 0;
    p.arq_mode = 0;
    p.start_mode = 6;
    p.bytes_per_frame = 100;
    p.retries = 20;
    p.trace = std::getenv("FS1052_TRACE") ? 1 : 0;
    p.broadcast_rate = 6;
    p.broadcast_transmissions = 1;
    p.min_arq_rate = 75;
    return p;
}

// Station B: its modem and link joined as the bridge joins station A's.
struct PeerStation {
    SerialToneModem modem;
    Fs1052Link link;
    struct Job {
        std::vector<std::uint8_t> bytes;
        std::string mode;
    };
    std::vector<Job> jobs;
    std::string mode = "600S";
    bool resetting = false;
    std::vector<Fs1052Indication> indications;
    // When set, decoded bytes go here instead of to the link's parser.
    std::function<void(std::uint8_t)> byte_sink;

    explicit PeerStation(const Fs1052LinkSettings& p) {
        modem.set_block_size(4000);
        modem.set_tx_enable(true);
        modem.set_rx_enable(true);
        modem.set_byte_callback([this](std::uint8_t b) {
            if (byte_sink) byte_sink(b);
            else link.fs1052_parse_byte(b);
        });
        modem.set_event_callback([this](std::int32_t code, const void*) {
            if (code != MODEM_EV_SYNC_LOST || resetting) return;
            resetting = true;
            link.fs1052_parser_reset();
            resetting = false;
        });
        link.fs1052_set_parameters(p);
        link.fs1052_set_local_address("BRAVO", 5);
        link.fs1052_set_remote_address("ALPHA", 5);
        link.fs1052_set_send_callback([this](const std::uint8_t* b, int n) { jobs.push_back({{b, b + n}, mode}); });
        link.fs1052_set_rate_callback([this](const char* name) { mode = name; });
        link.fs1052_set_parser_reset_callback([this] {
            if (resetting) return;
            resetting = true;
            modem.rx_reset();
            resetting = false;
        });
        link.fs1052_enable();
        if (std::getenv("FS1052_TRACE")) link.fs1052_set_log_callback([](const char* t) { std::printf("B %s", t); });
    }

    void collect() {
        while (Fs1052Indication* ind = link.fs1052_pop_indication()) {
            indications.push_back(*ind);
            Fs1052Link::fs1052_free_indication(ind);
        }
    }
    const Fs1052Indication* find(int type) const {
        for (const auto& i : indications)
            if (i.type == type) return &i;
        return nullptr;
    }
};

class BridgeAir : public ::testing::Test {
protected:
    void SetUp() override {
        plat_set_sleeper([](int) {});
        m110_carrier_hz = 1800;
        m110_sample_rate = 9600;
        bridge_test_db_fresh();
        timer_init_no_tick();
        bridge_test_fresh_station();
        bridge_setup();
    }
    void TearDown() override {
        bridge_stop();
        timer_shutdown();
        plat_set_sleeper(nullptr);
    }

    // Station A's settings and addresses; B built to match.
    void stations(int immediate_a, int immediate_b) {
        const Fs1052LinkSettings p = link_parameters(immediate_a);
        bridge_set_parameters(p.immediate_mode, p.negotiation_mode, p.arq_mode, p.start_mode, p.bytes_per_frame,
                              p.retries, p.trace, p.broadcast_rate, p.broadcast_transmissions, p.min_arq_rate);
        bridge_set_local_address("ALPHA");
        bridge_set_remote_address("BRAVO");
        bridge_link_up();
        peer = std::make_unique<PeerStation>(link_parameters(immediate_b));
    }

    // Noise for an SNR in 3 kHz against the modem's own signal power.
    void set_snr(double snr_db, std::uint64_t seed) {
        rng.s = seed;
        SerialToneModem scratch;
        scratch.set_tx_enable(true);
        std::deque<float> line;
        transmit_into(scratch, std::vector<std::uint8_t>(60, 0xA5), line);
        double power = 0.0;
        for (float v : line) power += static_cast<double>(v) * v;
        power /= static_cast<double>(line.size());
        sigma = std::sqrt(power / (0.625 * std::pow(10.0, snr_db / 10.0)));
    }

    void step() {
        bridge_tick();
        peer->link.fs1052_tick();
        // Station A's worker transmits; its blocks are taken as they come.
        while (bridge_tx_pending() > 0) {
            while (M110TxBlock* b = m110_pop_tx_block()) {
                a_line.insert(a_line.end(), b->samples.begin(), b->samples.end());
                m110_free_tx_block(b);
            }
            std::this_thread::yield();
        }
        while (M110TxBlock* b = m110_pop_tx_block()) {
            a_line.insert(a_line.end(), b->samples.begin(), b->samples.end());
            m110_free_tx_block(b);
        }
        for (auto& job : peer->jobs) {
            peer->modem.set_mode_by_name(job.mode.c_str());
            transmit_into(peer->modem, job.bytes, b_line);
        }
        peer->jobs.clear();

        const bool a_keyed = !a_line.empty(), b_keyed = !b_line.empty();
        a_keys += a_keyed && !a_was_keyed;
        std::int16_t to_a[kStepSamples], to_b[kStepSamples];
        for (int i = 0; i < kStepSamples; ++i) {
            double from_a = 0.0, from_b = 0.0;
            if (!a_line.empty()) {
                from_a = a_line.front();
                a_line.pop_front();
            }
            if (!b_line.empty()) {
                from_b = b_line.front();
                b_line.pop_front();
            }
            to_b[i] = to_pcm(0.5 * (from_a + sigma * rng.gauss()));
            to_a[i] = to_pcm(0.5 * (from_b + sigma * rng.gauss()));
        }
        if (!b_keyed) peer->modem.rx_samples(to_b, kStepSamples);
        if (!a_keyed) m110_rx_samples(to_a, kStepSamples);
        if (a_keyed && a_line.empty()) bridge_tx_finished();
        if (b_keyed && b_line.empty()) peer->link.fs1052_tx_finished();
        a_was_keyed = a_keyed;

        ++steps;
        if (steps % kSecond == 0) bridge_indication_pass();
        peer->collect();
    }

    bool run_until(const std::function<bool()>& done, long max_steps) {
        for (long i = 0; i < max_steps; ++i) {
            if (done()) return true;
            step();
        }
        return done();
    }

    int lines_with(const std::string& text) {
        int n = 0;
        for (const auto& l : console.lines()) n += l.find(text) != std::string::npos;
        return n;
    }

    RecordingConsole console;
    std::unique_ptr<PeerStation> peer;
    std::deque<float> a_line, b_line;
    bool a_was_keyed = false;
    int a_keys = 0;
    long steps = 0;
    double sigma = 0.0;
    Rng rng{1};
};

std::vector<std::uint8_t> text_block(const std::string& text) {
    std::vector<std::uint8_t> block(text.size() + 1, PID_TEXT);
    for (std::size_t i = 0; i < text.size(); ++i) block[i + 1] = static_cast<std::uint8_t>(text[i]);
    return block;
}

struct Fs1052Case {
    const char* name;
    double snr_db;  // in 3 kHz
};

class BridgeAirFs1052 : public BridgeAir, public ::testing::WithParamInterface<Fs1052Case> {};

TEST_P(BridgeAirFs1052, TextBlockIsDeliveredConfirmedAndTheLinkDrops) {
    const Fs1052Case c = GetParam();
    stations(0, 0);
    set_snr(c.snr_db, air_seed(4711));
    bridge_test_db_set_protocol(PID_DLP_FS1052);
    const auto block = text_block("QSL TEXT OVER THE SERIAL-TONE MODEM, THE FS-1052 LINK AND THE BRIDGE 0123456789");
    ASSERT_GE(pid_send_over(PID_BEARER_MODEM, block.data(), static_cast<int>(block.size()), 0), 0);

    const bool confirmed =
        run_until([&] { return lines_with("[FS-1052 Message Confirm ID 0 BRAVO]\r\n") == 1; }, 120 * kSecond);
    if (std::getenv("FS1052_TRACE"))
        for (auto& l : console.lines()) std::printf("A %s", l.c_str());
    ASSERT_TRUE(confirmed);
    const Fs1052Indication* rx = peer->find(FS_IND_MESSAGE_RECEIVED);
    ASSERT_NE(rx, nullptr);
    EXPECT_EQ(std::vector<std::uint8_t>(rx->data.begin(), rx->data.begin() + rx->data_length), block);
    EXPECT_GE(a_keys, 2);  // the herald, then the data series

    // The idle link drops: A confirms its own disconnect, B is told.
    ASSERT_TRUE(run_until([&] { return lines_with("[FS-1052 Disconnect Confirm BRAVO]\r\n") == 1; }, 60 * kSecond));
    ASSERT_TRUE(run_until([&] { return peer->find(FS_IND_DISCONNECT_INDICATION) != nullptr; }, 20 * kSecond));
    EXPECT_EQ(lines_with("failed"), 0);
    EXPECT_EQ(bridge_link().lsm_state(), LSM_IDLE);
}

INSTANTIATE_TEST_SUITE_P(Channels, BridgeAirFs1052,
                         ::testing::Values(Fs1052Case{"WhiteNoise40dB", 40.0}, Fs1052Case{"WhiteNoise12dB", 12.0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BridgeAir, TextBlockFromThePeerReachesTheMessagePaneAndIsConfirmed) {
    stations(1, 1);
    set_snr(15.0, air_seed(815));
    const std::string text = "MESSAGE FOR THE MESSAGE PANE";
    const auto block = text_block(text);
    ASSERT_GE(peer->link.fs1052_queue_message(block.data(), static_cast<int>(block.size()), 0, 9, false), 0);
    ASSERT_TRUE(run_until([&] { return con_message_text().find(text) != std::string::npos; }, 120 * kSecond));
    EXPECT_EQ(con_message_text(), text);
    EXPECT_TRUE(timer_running(EV_TWT_TIMER));
    ASSERT_TRUE(run_until([&] { return peer->find(FS_IND_MESSAGE_CONFIRM) != nullptr; }, 60 * kSecond));
    EXPECT_EQ(peer->find(FS_IND_MESSAGE_CONFIRM)->user_message_id, 9);
}

TEST_F(BridgeAir, AsyncTextBlockArrivesFramedInTheConfiguredRate) {
    stations(0, 0);
    set_snr(12.0, air_seed(99));
    bridge_test_db_set_protocol(PID_DLP_ASYNC);
    bridge_test_db_set_data_rate("1200S");
    AsyncReceiver receiver;
    std::vector<std::uint8_t> got;
    int flushes = 0;
    std::string rx_mode;
    const auto receive = [&](std::uint8_t byte) {
        for (int k = 7; k >= 0; --k) {
            const AsyncRxOutput o = receiver.receive_bit((byte >> k) & 1);
            flushes += o.flush;
            if (o.character >= 0) got.push_back(static_cast<std::uint8_t>(o.character));
        }
    };
    // The modem ends the reception at the end-of-message pattern and
    // delivers nothing of it or after it: eight 0 bits then close the text,
    // as the coder flush behind the pattern would.
    peer->modem.set_event_callback([&](std::int32_t code, const void*) {
        if (code == MODEM_EV_SYNC) rx_mode = peer->modem.rx_mode_name();
        if (code == MODEM_EV_SYNC_LOST && !rx_mode.empty()) receive(0);
    });
    peer->byte_sink = receive;
    const auto block = text_block("ASYNC FRAMED TEXT, START AND STOP BITS ON EVERY BYTE");
    run_until([] { return false; }, 2 * kSecond);  // the receiver listens to the noise first
    ASSERT_GT(pid_send_over(PID_BEARER_MODEM, block.data(), static_cast<int>(block.size()), 0), 0);
    ASSERT_TRUE(run_until([&] { return got.size() >= block.size() && flushes > 0; }, 30 * kSecond));
    ASSERT_GE(got.size(), block.size());
    EXPECT_EQ(std::vector<std::uint8_t>(got.begin(), got.begin() + static_cast<long>(block.size())), block);
    EXPECT_EQ(rx_mode, "1200 BPS SHORT");
    EXPECT_EQ(a_keys, 1);
    // Nothing went to the data link.
    EXPECT_EQ(peer->link.lsm_state(), LSM_IDLE);
}

}  // namespace
