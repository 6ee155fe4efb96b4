// Calls between stations whose radios are the simulator's: transceivers on
// pseudo-terminals that must be keyed and tuned over their CAT ports, on
// sound cards whose clocks differ.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/air_steps.h"
#include "e2e/air_support.h"

namespace {

constexpr int kIc746 = 19;  // the station's radio model numbers
constexpr int kKenwood = 49;

// One transmission as a station's word trace shows it: the words it sent
// between [TX START] and [TX END], or the words it received in one frame.
using Words = std::vector<std::string>;

bool is_word(const std::string& l) { return l.size() == 9 && l[0] == '[' && l[4] == ' ' && l[8] == ']'; }

std::vector<Words> sent_transmissions(const std::vector<std::string>& lines) {
    std::vector<Words> out;
    bool in = false;
    for (const auto& l : lines) {
        if (l == "[TX START]") {
            out.emplace_back();
            in = true;
        } else if (l == "[TX END]") {
            in = false;
        } else if (in && is_word(l)) {
            out.back().push_back(l);
        }
    }
    return out;
}

std::vector<Words> received_frames(const std::vector<std::string>& lines) {
    std::vector<Words> out;
    bool in = false;
    for (const auto& l : lines) {
        if (l.find("][START OF ") != std::string::npos) {
            out.emplace_back();
            in = true;
        } else if (l == "[END OF FRAME]") {
            in = false;
        } else if (in && is_word(l)) {
            out.back().push_back(l);
        }
    }
    return out;
}

class AirRadio : public ::testing::Test {
protected:
    void start(const std::vector<std::string>& options, const std::vector<std::string>& a_channels,
               const std::vector<std::string>& b_channels, bool b_scans) {
        air_ = std::make_unique<AirChannel>(dir_, 2, options);
        ASSERT_TRUE(air_->ready()) << "chansim did not start\n" << air_->process().text();
        ASSERT_NE(air_->radio_path(1), "") << air_->process().text();
        ASSERT_NE(air_->radio_path(2), "") << air_->process().text();
        a_ = std::make_unique<AirStation>(dir_, *air_, 1, "a", setup("AAA", "BBB", a_channels), "air_station");
        b_ = std::make_unique<AirStation>(dir_, *air_, 2, "b", setup("BBB", "AAA", b_channels), "air_station");
        ASSERT_TRUE(a_->started() && b_->started());
        for (auto* s : {a_.get(), b_.get()}) {
            ASSERT_NE(s->console().wait_for("Soundcard Output: stream tx", AirMs(10000), true), "");
            s->command("MYADDRESS");
            ASSERT_NE(s->console().wait_for("* MY ADDRESS ", AirMs(10000)), "");
        }
        for (auto [s, model] : {std::pair{a_.get(), kIc746}, std::pair{b_.get(), kKenwood}}) {
            // The station started without its radio: the set-up opens the
            // radio's port afresh.
            ASSERT_TRUE(s->connect_radio());
            const std::size_t from = s->console().line_count();
            s->command("@RADIO " + std::to_string(model));
            ASSERT_NE(s->console().wait_for("@RADIO " + std::to_string(model), AirMs(20000)), "")
                << s->console().text();
            bool open = true;
            for (const auto& l : s->console().lines_from(from))
                open = open && l.find("NOT Available") == std::string::npos;
            ASSERT_TRUE(open) << s->console().text();
            s->command("@WORD TRACE");
            ASSERT_NE(s->console().wait_for("@WORD TRACE ON", AirMs(5000)), "");
        }
        for (auto [s, scan] : {std::pair{a_.get(), true}, std::pair{b_.get(), b_scans}}) {
            if (!scan) continue;
            s->command("START");
            ASSERT_NE(s->console().wait_for("SCANNING STARTED", AirMs(10000)), "");
        }
    }
    static std::vector<std::string> setup(const std::string& own, const std::string& other,
                                          const std::vector<std::string>& channels) {
        std::vector<std::string> lines{"ADD OWN " + own, "ADD OTHER " + other};
        for (const auto& c : channels) lines.push_back("ADD CHANNELS " + c);
        lines.push_back("SET MYADDRESS " + own);
        return lines;
    }
    std::string all() {
        return "---- chansim\n" + air_->process().text() + "---- AAA\n" + a_->console().text() + "---- BBB\n" +
               b_->console().text();
    }

    AirDir dir_;
    std::unique_ptr<AirChannel> air_;
    std::unique_ptr<AirStation> a_, b_;
};

// The simulator's count of audio a station played while its radio was not
// keyed (read once the simulator has stopped), in seconds.
double unkeyed_seconds(AirProcess& chansim, int station) {
    const std::string key = "chansim: station " + std::to_string(station) + ": ";
    for (const auto& l : chansim.lines()) {
        double s = -1.0;
        if (l.rfind(key, 0) == 0 && std::sscanf(l.c_str() + key.size(), "%lf s of audio played", &s) == 1) return s;
    }
    return -1.0;
}

// A scanning call and its handshake between an IC-746 and a Kenwood, the
// sound cards 100 ppm apart: the call links, every transmission of the
// handshake is received as a frame, and no station played any of a
// transmission before its radio was keyed (a radio keyed late loses the
// first words of every transmission).
TEST_F(AirRadio, ScanningCallLinksBetweenCivAndKenwoodRadiosOnClocks100PpmApart) {
    ASSERT_NO_FATAL_FAILURE(start({"--ppm", "50,-50", "--radio", "ic-746,ts-2000", "--snr", "20", "--seed", "7"},
                                  {"7102000", "10145000"}, {"7102000", "10145000"}, true));
    a_->command("CALL BBB");
    EXPECT_NE(a_->console().wait_for("[LINKED  ][BBB", kLinkTime), "") << all();
    EXPECT_NE(b_->console().wait_for("[LINKED  ][AAA", kLinkTime), "") << all();
    air_->process().stop();
    // The call (its last attempt), the response and the acknowledgement.
    const std::vector<Words> a_sent = sent_transmissions(a_->console().lines());
    const std::vector<Words> b_sent = sent_transmissions(b_->console().lines());
    ASSERT_GE(a_sent.size(), 2u) << all();
    ASSERT_EQ(b_sent.size(), 1u) << all();
    const std::vector<Words> a_heard = received_frames(a_->console().lines());
    const std::vector<Words> b_heard = received_frames(b_->console().lines());
    ASSERT_EQ(a_heard.size(), 1u) << all();
    ASSERT_GE(b_heard.size(), 2u) << all();
    EXPECT_EQ(a_heard[0].front(), b_sent[0].front()) << all();
    EXPECT_EQ(b_heard.back().front(), a_sent.back().front()) << all();
    for (int station : {1, 2})
        EXPECT_EQ(unkeyed_seconds(air_->process(), station), 0.0)
            << "station " << station << " played audio before its radio was keyed\n"
            << all();
}

struct ScanCase {
    const char* name;
    std::string b_channel;  // the one channel the called station stands on
    bool links;
};

class AirRadioScan : public AirRadio, public ::testing::WithParamInterface<ScanCase> {};

// The caller scans three channels and calls on them in turn; the called
// station stands on one channel. The call reaches it only on that
// channel, and every call on another one is heard by nobody. Each case
// runs the caller's attempts on the three channels (about a minute when
// none links).
TEST_P(AirRadioScan, CallReachesTheCalledStationOnlyOnItsChannel) {
    const ScanCase& t = GetParam();
    const std::vector<std::string> a_channels{"7102000", "10145000", "14109000"};
    ASSERT_NO_FATAL_FAILURE(
        start({"--radio", "ic-746,ts-2000", "--snr", "20", "--seed", "11"}, a_channels, {t.b_channel}, true));
    a_->command("CALL BBB");
    const std::string linked = a_->console().wait_for("[LINKED  ][BBB", AirMs(t.links ? 120000 : 1));
    if (t.links) {
        EXPECT_NE(linked, "") << all();
        EXPECT_NE(linked.find("[FRQ " + std::string(8 - std::min<std::size_t>(8, t.b_channel.size()), '0') +
                              t.b_channel + "]"),
                  std::string::npos)
            << linked;
        EXPECT_NE(b_->console().wait_for("[LINKED  ][AAA", kLinkTime), "") << all();
    } else {
        EXPECT_NE(a_->console().wait_for("[FAILED  ][BBB", AirMs(120000)), "") << all();
        EXPECT_EQ(a_->console().count_lines("LINKED"), 0) << all();
        // Nothing of the calls reached the called station.
        EXPECT_EQ(b_->console().count_lines("[TO  BBB]"), 0) << all();
        EXPECT_EQ(b_->console().count_lines("START OF"), 0) << all();
    }
    air_->process().stop();
    // The simulator's report: the calls on the channels the called station
    // does not stand on were heard by nobody (the caller may try its
    // channels in any order, so only a call that fails has to show one).
    int heard = 0, unheard = 0;
    for (const auto& l : air_->process().lines()) {
        if (l.find("chansim: transmission: station 1 ") == std::string::npos) continue;
        if (l.find("heard by nobody") != std::string::npos) {
            ++unheard;
        } else {
            ++heard;
        }
    }
    if (!t.links) {
        EXPECT_GE(unheard, 1) << all();
    }
    EXPECT_EQ(heard, t.links ? 2 : 0) << all();  // the call on its channel and the acknowledgement
}

INSTANTIATE_TEST_SUITE_P(Channels, AirRadioScan,
                         ::testing::Values(ScanCase{"OnTheCallersFirstChannel", "7102000", true},
                                           ScanCase{"OnNoneOfTheCallersChannels", "18106000", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
