// Fixture of the received-frame tests: a station with own addresses, words
// fed to the frame parser one record at a time, and two recorders: the
// events the parser raises (with their texts) and the events the
// received-frame handler hands to the link controller.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "ale/frames/ale_cmd.h"
#include "ale/frames/ale_frame.h"
#include "ale/frames/ale_parser.h"
#include "ale/send/ale_trace.h"
#include "ale_test_settings.h"
#include "core/db.h"

// One received word as a test writes it: preamble, three characters, and
// whether the receiver marked it poor.
// Vote errors of a word of noise: the three copies of a position agree by
// chance one time in four.
constexpr int kNoiseVotes = 36;

struct TestWord {
    int preamble;
    std::string chars;  // exactly three characters
    bool poor = false;
    int votes = 0;
    double quality = 10.0;
    int golay = 0;       // Golay errors, 4 for a word the code could not correct
    float level = 0.0f;  // the word's tone-energy level (0: not measured)
    float noise = 0.0f;  // the noise energy in a bin under it (0: not measured)
};

inline AleWord make_test_word(int preamble, const std::string& chars) {
    const auto u = [&](std::size_t i) { return i < chars.size() ? static_cast<unsigned char>(chars[i]) : 0; };
    return ale_make_word(preamble, u(0), u(1), u(2));
}

// The words of an address section: the first with its preamble, the rest
// alternately DATA and REP, the last filled with '@'.
inline std::vector<TestWord> address_words(int preamble, const std::string& address) {
    std::vector<TestWord> out;
    std::string a = address;
    while (a.size() % 3 != 0) a += '@';
    for (std::size_t i = 0; i < a.size(); i += 3) {
        const int p = i == 0 ? preamble : ((i / 3) % 2 == 1 ? PRE_DATA : PRE_REP);
        out.push_back({p, a.substr(i, 3)});
    }
    return out;
}

class FrameFixture : public ::testing::Test {
protected:
    struct Raised {
        int event;
        std::string text;
    };

    void SetUp() override {
        settings.apply();
        db_clear_own();
        db_disable_lqa();
        current = this;
        sink.dispatch_event = [](int id) { current->dispatched.push_back(id); };
        sink.scan_state = [] { return current->scan; };
        sink.set_data_frame_flag = [](bool on) { current->data_frame = on; };
        sink.set_other_station = [](OtherAddressRecord* o) { current->other = o; };
        ale_set_event_sink(&sink);
        ale_parser_set_tap([](int event, const char* text) { current->raised.push_back({event, text}); });
        ale_rx_set_frame_mode(FRAME_NORMAL);
        ale_parser_reset();
        cmd_reset_state();
        cmd_capture_clear();
        begin();
    }

    void TearDown() override {
        ale_set_event_sink(nullptr);
        ale_parser_set_tap(nullptr);
        current = nullptr;
    }

    // A new frame: the word receiver's frame begin; the records are cleared.
    void begin() {
        ale_rx_frame_event(EV_RX_FRAME_BEGIN);
        dispatched.clear();
        raised.clear();
    }

    static void add_own(const char* name) {
        OwnAddressRecord r{};
        std::strncpy(r.name, name, sizeof r.name - 1);
        ASSERT_NE(db_add_own(&r), nullptr) << name;
    }
    static void add_other(const char* name) {
        OtherAddressRecord r{};
        std::strncpy(r.name, name, sizeof r.name - 1);
        ASSERT_NE(db_add_other(&r), nullptr) << name;
    }
    // Own address i answers on the current channel.
    void set_channel_self(int i) {
        db_set_channel_self(settings.channel, i);
        db_select_channel(settings.channel);
    }

    static void feed(const TestWord& w) {
        RxWordRecord r{};
        r.word = make_test_word(w.preamble, w.chars);
        r.poor = w.poor ? 1 : 0;
        r.vote_errors = w.votes;
        r.golay_errors = w.golay;
        r.signal_quality = w.quality;
        r.level = w.level;
        r.noise = w.noise;
        ale_on_word(r);
    }
    static void feed(std::initializer_list<TestWord> words) {
        for (const auto& w : words) feed(w);
    }
    static void feed(const std::vector<TestWord>& words) {
        for (const auto& w : words) feed(w);
    }
    // A poor word: in the terminator states it ends the frame at once. It is
    // noise after the frame, so its copies disagree as noise's do.
    static void end_frame() { feed(TestWord{PRE_DATA, "###", true, kNoiseVotes}); }

    std::vector<std::string> dispatched_names() const {
        std::vector<std::string> out;
        for (int id : dispatched) out.emplace_back(ale_event_name(id));
        return out;
    }
    // Raised events as "NAME" or "NAME text" for the section and AMD events.
    std::vector<std::string> raised_names() const {
        std::vector<std::string> out;
        for (const auto& r : raised) {
            std::string s = ale_event_name(r.event);
            switch (r.event) {
                case EV_RX_TO:
                case EV_RX_THRU:
                case EV_RX_FROM:
                case EV_RX_THIS_IS:
                case EV_RX_THIS_WAS:
                case EV_RX_WILD:
                case EV_RX_WILD_NO_MATCH:
                case EV_RX_ALLCALL:
                case EV_RX_SELECTIVE_ALLCALL:
                case EV_RX_ANYCALL:
                case EV_RX_SELECTIVE_ANYCALL:
                case EV_RX_INLINK_ADDRESS:
                case EV_RX_AMD: s += " " + r.text; break;
                default: break;
            }
            out.push_back(s);
        }
        return out;
    }

    AleTestSettings settings;
    AleLinkSink sink;
    std::vector<int> dispatched;
    std::vector<Raised> raised;
    int scan = 1;
    bool data_frame = false;
    OtherAddressRecord* other = nullptr;

    static inline FrameFixture* current = nullptr;
};

using Names = std::vector<std::string>;
