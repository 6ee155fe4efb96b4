// Radios that refuse, answer late or stay silent, end to end: the station's
// real serial port on a pseudo-terminal, the pacing timer running on the
// real clock while the input is read, as the engine thread does, and at the
// far end a radio that knows only its side of the protocol: a CI-V radio
// (FB, or FA for what it cannot do, each answer after its own delay) and a
// Kenwood radio (IDnnn; to ID;, "?;" to what it cannot do, nothing to the
// rest). Either can be switched silent, as a radio that is off.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/db.h"
#include "platform/plat_serial.h"
#include "platform/plat_time.h"
#include "radio/pty_support.h"
#include "radio/radio.h"
#include "radio/radio_fixture_support.h"

namespace {

using namespace std::chrono_literals;

// A radio's answer to one command: the bytes and how long after the
// command they go out.
struct Answer {
    std::string bytes;
    int delay_ms = 0;
};

// Cuts the station's bytes into commands at `end` and answers each with
// answer(command); an empty answer sends nothing. Silent: answers nothing.
class ScriptedRadio {
public:
    ScriptedRadio(TestPty& pty, char end, std::function<Answer(const std::string&)> answer)
        : pty_(pty), end_(end), answer_(std::move(answer)), thread_([this] { run(); }) {}
    ~ScriptedRadio() {
        stop_ = true;
        thread_.join();
    }
    void set_silent(bool silent) { silent_ = silent; }

private:
    void run() {
        std::string pending;
        while (!stop_.load()) {
            for (std::uint8_t b : pty_.read(1, 10)) pending += static_cast<char>(b);
            std::size_t at;
            while ((at = pending.find(end_)) != std::string::npos) {
                const std::string command = pending.substr(0, at + 1);
                pending.erase(0, at + 1);
                if (silent_.load()) continue;
                const Answer a = answer_(command);
                if (a.bytes.empty()) continue;
                if (a.delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(a.delay_ms));
                pty_.write(a.bytes);
            }
        }
    }
    TestPty& pty_;
    char end_;
    std::function<Answer(const std::string&)> answer_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> silent_{false};
    std::thread thread_;
};

std::atomic<bool> g_in_pause{false};

// One engine pass: the input, then 10 ms of the pacing timer.
void engine_pass() {
    radio_poll_input();
    radio_test_run_ticks(1);
}

// Runs engine passes in real time for ms milliseconds.
void run_for(int ms) {
    const long long until = plat_monotonic_ms() + ms;
    while (plat_monotonic_ms() < until) {
        engine_pass();
        usleep(2000);
    }
}

class RadioAnswerPty : public RadioFixture {
protected:
    void SetUp() override {
        RadioFixture::SetUp();
        ASSERT_TRUE(pty.ok());
        plat_serial_set_device(64, pty.slave_path());
        radio_replace_port(RADIO_PORT_CAT, std::make_unique<SerialPort>());
        cfg().radio_port = 64;
        cfg().rts_ptt = 0;
        cfg().dtr_ptt = 0;
        cfg().tuner_type = TUNER_INTERNAL;
        ChannelRecord ch = *db_channel(1);
        ch.in_use = 1;
        ch.permission = kPermTxRx;
        ch.rx_freq = ch.tx_freq = 7102000;
        db_put_channel(&ch, 1);
        db_select_channel(1);
        radio_set_reply_handler(radio_dispatch_reply);
        // A pause runs the engine meanwhile, in real time (at most 10 ms of
        // it: the answers come within that), as the engine thread runs
        // beside a set-up or a keying. Not inside a pause of a sequence
        // that the engine pass itself started.
        plat_set_sleeper([](int ms) {
            if (g_in_pause.exchange(true)) return;
            usleep(static_cast<useconds_t>(std::min(ms, 10) * 1000));
            radio_poll_input();
            g_in_pause = false;
        });
    }
    void TearDown() override {
        plat_set_sleeper(nullptr);
        radio_set_reply_handler(nullptr);
        radio_cat_port().set_port_open(false);
        plat_serial_set_device(64, "");
        RadioFixture::TearDown();
    }
    TestPty pty;
};

// The IC746's address is 56; its keying command 1C 00 01, unkeying 1C 00 00.
std::string civ_frame_to_station(std::uint8_t code) { return std::string("\xFE\xFE\xE0\x56", 4) + char(code) + "\xFD"; }

bool civ_is(const std::string& frame, const std::string& command) {
    return frame.size() >= 6 && frame.compare(4, command.size(), command) == 0;
}

// A radio that does not answer within its set-up is told once, by the set-up
// and the set-ups after it alike, and a keying by command is not taken for
// keyed; when it answers again that is told once too, at its first answer.
TEST_F(RadioAnswerPty, ASilentCivRadioIsToldOnceAndAgainWhenItAnswers) {
    cfg().radio_model = RADIO_MODEL_IC746;
    ScriptedRadio radio(pty, '\xFD', [](const std::string&) { return Answer{civ_frame_to_station(0xFB)}; });
    radio.set_silent(true);
    radio_setup();
    ASSERT_TRUE(radio_cat_port().port_open()) << radio_cat_port().last_error();
    run_for(400);
    radio_setup();
    run_for(400);
    EXPECT_EQ(lines_with("RADIO: no answer from the radio on port 64]"), 1);
    EXPECT_TRUE(radio_silent());
    radio_ptt_on();
    EXPECT_EQ(lines_with("RADIO: PTT NOT CONFIRMED: no answer from the radio on port 64]"), 1);
    EXPECT_EQ(lines_with("PTT now ACTIVE"), 0);
    radio_ptt_off();
    run_for(200);

    // Switched on: its answer to the next command (here the keying) is
    // enough, without a new set-up, and that keying is confirmed.
    radio.set_silent(false);
    radio_ptt_on();
    EXPECT_EQ(lines_with("RADIO: radio on port 64 answers]"), 1);
    EXPECT_FALSE(radio_silent());
    EXPECT_EQ(lines_with("PTT now ACTIVE"), 1);
    radio_ptt_off();
    run_for(200);
    EXPECT_EQ(lines_with("RADIO: no answer from the radio on port"), 1);
    EXPECT_EQ(lines_with("answers]"), 1);
}

TEST_F(RadioAnswerPty, ASilentKenwoodRadioIsToldOnce) {
    cfg().radio_model = RADIO_MODEL_KENWOOD2;
    ScriptedRadio radio(pty, ';', [](const std::string& c) { return Answer{c == "ID;" ? "ID019;" : ""}; });
    radio.set_silent(true);
    radio_setup();
    ASSERT_TRUE(radio_cat_port().port_open()) << radio_cat_port().last_error();
    run_for(400);
    radio_setup();
    run_for(400);
    EXPECT_EQ(lines_with("RADIO: no answer from the radio on port 64]"), 1);
    EXPECT_EQ(radio_kenwood_id.load(), 0);

    // Switched on: its identification is its answer.
    radio.set_silent(false);
    radio_setup();
    run_for(400);
    EXPECT_EQ(radio_kenwood_id.load(), 19);
    EXPECT_EQ(lines_with("RADIO: radio on port 64 answers]"), 1);
    EXPECT_EQ(lines_with("RADIO: no answer from the radio on port"), 1);
}

// A Kenwood radio that cannot transmit answers "?;" to TX;: the refusal is
// logged with the command, and the keying is not logged as ACTIVE. A radio
// that answered its identification is not silent, though it answers none
// of its set commands.
TEST_F(RadioAnswerPty, AKenwoodRefusalOfTheKeyCommandIsLogged) {
    cfg().radio_model = RADIO_MODEL_KENWOOD2;
    ScriptedRadio radio(pty, ';', [](const std::string& c) {
        if (c == "ID;") return Answer{"ID019;"};
        if (c == "TX;") return Answer{"?;", 5};
        return Answer{};
    });
    radio_setup();
    ASSERT_TRUE(radio_cat_port().port_open()) << radio_cat_port().last_error();
    run_for(400);
    for (int i = 0; i < 400 && radio_kenwood_id.load() == 0; ++i) run_for(10);
    run_for(200);
    ASSERT_EQ(radio_kenwood_id.load(), 19);
    EXPECT_EQ(lines_with("RADIO: no answer from the radio on port"), 0);
    radio_ptt_on();
    run_for(100);
    EXPECT_EQ(lines_with("RADIO: KENWOOD2 (model 51) rejected the command 54 58 3B"), 1);
    EXPECT_EQ(lines_with("RADIO: PTT NOT ACTIVE: the KENWOOD2 refused its keying command]"), 1);
    EXPECT_EQ(lines_with("PTT now ACTIVE"), 0);
    EXPECT_EQ(lines_with("rejected"), 1);
}

// A refusal that comes after its command left the queue on the pacing
// timer (the radio slower than 50 ms, or replies read late at start-up)
// is still logged, naming that command.
TEST_F(RadioAnswerPty, ALateCivRefusalOfTheSetUpsUnkeyingIsLogged) {
    cfg().radio_model = RADIO_MODEL_IC746;
    ScriptedRadio radio(pty, '\xFD', [](const std::string& f) {
        if (civ_is(f, std::string("\x1C\x00\x00", 3))) return Answer{civ_frame_to_station(0xFA), 120};
        return Answer{civ_frame_to_station(0xFB)};
    });
    const long refused_before = radio_rejected_count();
    radio_setup();
    ASSERT_TRUE(radio_cat_port().port_open()) << radio_cat_port().last_error();
    run_for(600);
    EXPECT_EQ(radio_queue_count(), 0);
    EXPECT_EQ(lines_with("RADIO: IC746 (model 19) rejected the command FE FE 56 E0 1C 00 00 FD"), 1);
    EXPECT_EQ(lines_with("rejected"), 1);
    EXPECT_EQ(radio_rejected_count() - refused_before, 1);
}

}  // namespace

namespace {

// A Kachina 505DSP answers every command with A0, and refuses its first
// keying (02 78 01 03) with A6: the refusal names that command, the keying
// is not logged as ACTIVE, and its unkeying releases nothing. The next
// keying is taken.
TEST_F(RadioAnswerPty, AKachinaRefusalOfItsKeyingIsNotActiveAndNamesTheCommand) {
    cfg().radio_model = RADIO_MODEL_K505DSP;
    const std::string keying("\x02\x78\x01\x03", 4);
    std::atomic<int> keyings{0};
    ScriptedRadio radio(pty, '\x03', [&](const std::string& c) {
        const bool refuse = c == keying && keyings.fetch_add(1) == 0;
        return Answer{refuse ? std::string("\xA6\x03", 2) : std::string("\xA0\x03", 2), 2};
    });
    radio_setup();
    ASSERT_TRUE(radio_cat_port().port_open()) << radio_cat_port().last_error();
    run_for(400);
    EXPECT_EQ(lines_with("rejected"), 0);
    radio_ptt_on();
    EXPECT_EQ(lines_with("RADIO: K505DSP (model 47) rejected the command 02 78 01 03"), 1);
    EXPECT_EQ(lines_with("RADIO: PTT NOT ACTIVE: the K505DSP refused its keying command]"), 1);
    EXPECT_EQ(lines_with("PTT now ACTIVE"), 0);
    radio_ptt_off();
    run_for(200);
    EXPECT_EQ(lines_with("RELEASED"), 0);
    EXPECT_EQ(lines_with("rejected"), 1) << "the unkeying was taken";

    // Taken: keyed, and released.
    radio_plain_ptt_on();
    EXPECT_EQ(lines_with("RADIO: PTT now ACTIVE] "), 1);
    radio_plain_ptt_off();
    run_for(200);
    EXPECT_EQ(lines_with("RADIO: PTT now RELEASED] "), 1);
    EXPECT_EQ(lines_with("rejected"), 1);
}

}  // namespace

namespace {

// At start-up the replies are read only once the set-up is over: every
// command has left unanswered on its pacing time. A radio that refuses
// them all has each refusal name its own command, the first included.
TEST_F(RadioAnswerPty, RefusalsReadLateAtStartUpEachNameTheirCommand) {
    cfg().radio_model = RADIO_MODEL_IC746;
    std::vector<std::string> sent;
    std::mutex sent_lock;
    ScriptedRadio radio(pty, '\xFD', [&](const std::string& f) {
        std::lock_guard<std::mutex> lock(sent_lock);
        sent.push_back(f);
        return Answer{civ_frame_to_station(0xFA)};
    });
    // The set-up's pauses read no input, as before the engine thread runs.
    plat_set_sleeper([](int ms) { usleep(static_cast<useconds_t>(std::min(ms, 10) * 1000)); });
    radio_setup();
    ASSERT_TRUE(radio_cat_port().port_open()) << radio_cat_port().last_error();
    ASSERT_TRUE(radio_queue_wait_drained(5000));
    usleep(100 * 1000);
    run_for(400);
    std::vector<std::string> frames;
    {
        std::lock_guard<std::mutex> lock(sent_lock);
        frames = sent;
    }
    ASSERT_GE(frames.size(), 3u);
    EXPECT_EQ(lines_with("rejected a command"), 0);
    EXPECT_EQ(lines_with("rejected the command"), static_cast<int>(frames.size()));
    std::string first;
    char hex[4];
    for (unsigned char ch : frames[0]) {
        std::snprintf(hex, sizeof hex, "%s%02X", first.empty() ? "" : " ", ch);
        first += hex;
    }
    ASSERT_FALSE(console->lines().empty());
    std::string first_refusal;
    for (const auto& l : console->lines())
        if (first_refusal.empty() && l.find("rejected") != std::string::npos) first_refusal = l;
    EXPECT_NE(first_refusal.find("rejected the command " + first), std::string::npos) << first_refusal;
}

}  // namespace
