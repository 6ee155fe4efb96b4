// Linking protection between two station processes on the simulated air:
// the same key at AL1 and at AL2, every call of a series linked, an AMD
// message and an AQC-ALE call under protection, and a station with
// another key that neither links nor answers.
#include <gtest/gtest.h>

#include <cstdio>

#include <string>
#include <vector>

#include "e2e/air_steps.h"
#include "e2e/air_support.h"

namespace {

// The key slot every channel uses (slot 0), as the test station sets it:
// high 24 bits, low 32 bits, level flags (bit n: level ALn). Each level
// has a key of its own, so a series at one level does not stand on the
// seeds of the other.
struct Key {
    const char* high;
    const char* low;
    const char* levels;
};
constexpr Key kAl1Key{"C2284A", "1CE7BE2F", "3"};
constexpr Key kAl2Key{"5A17D3", "9B04E6C1", "5"};
constexpr Key kOtherAl1Key{"C2284A", "1CE7BE2E", "3"};

// A call that ended: both stations back to idle, linked to nobody.
void back_to_idle(AirStation& a, AirStation& b) {
    for (AirStation* s : {&a, &b}) s->command("KILL");
    for (AirStation* s : {&a, &b}) {
        s->command("LINKED");
        ASSERT_NE(s->console().wait_for("* SORRY NOT LINKED", AirMs(10000)), "") << s->console().text();
    }
}

class AirProtected : public ::testing::Test {
protected:
    // Stations AAA and BBB, neither scanning, one channel, no scanning-call
    // phase, protection on with the given keys; AQC-ALE mode when asked.
    void start(const Key& a_key, const Key& b_key, bool aqc = false) {
        air_ = std::make_unique<AirChannel>(dir_, 2);
        ASSERT_TRUE(air_->ready()) << "chansim did not start (run from the build directory)";
        const std::vector<std::string> extra{"SET SCL 0", "ENABLE LP"};
        a_ = std::make_unique<AirStation>(dir_, *air_, 1, "a", air_station_setup("AAA", {"BBB"}, extra), "air_station");
        b_ = std::make_unique<AirStation>(dir_, *air_, 2, "b", air_station_setup("BBB", {"AAA"}, extra), "air_station");
        ASSERT_TRUE(a_->started() && b_->started());
        ASSERT_NO_FATAL_FAILURE(air_wait_configured(*a_, false));
        ASSERT_NO_FATAL_FAILURE(air_wait_configured(*b_, false));
        ASSERT_NO_FATAL_FAILURE(set_key(*a_, a_key));
        ASSERT_NO_FATAL_FAILURE(set_key(*b_, b_key));
        for (AirStation* s : {a_.get(), b_.get()}) {
            s->command("@WORD TRACE");
            ASSERT_NE(s->console().wait_for("@WORD TRACE ON", AirMs(5000)), "");
            if (!aqc) continue;
            s->command("@AQC 1");
            ASSERT_NE(s->console().wait_for("@AQC 1", AirMs(5000)), "");
        }
    }
    static void set_key(AirStation& s, const Key& k) {
        s.command(std::string("@KEY 0 ") + k.high + " " + k.low + " " + k.levels);
        ASSERT_NE(s.console().wait_for("@KEY 0", AirMs(5000)), "") << s.console().text();
    }
    // CALL BBB at AAA; true when both log LINKED (AQC LINKED in an
    // AQC-ALE exchange).
    bool call_links() {
        a_->command("CALL BBB");
        const bool caller = !a_->console().wait_for("LINKED  ][BBB", kLinkTime).empty();
        const bool called = caller && !b_->console().wait_for("LINKED  ][AAA", AirMs(10000)).empty();
        return caller && called;
    }
    std::string both() { return a_->console().text() + "----\n" + b_->console().text(); }

    AirDir dir_;
    std::unique_ptr<AirChannel> air_;
    std::unique_ptr<AirStation> a_, b_;
};

struct Series {
    const char* name;
    Key key;
};

class AirProtectedSeries : public AirProtected, public ::testing::WithParamInterface<Series> {};

// Ten calls in a row at one level, each a fresh search of the receive
// seeds: every one links at its first attempt. A failed call's traces are
// printed.
TEST_P(AirProtectedSeries, EveryCallLinks) {
    ASSERT_NO_FATAL_FAILURE(start(GetParam().key, GetParam().key));
    int linked = 0;
    for (int i = 0; i < 10; ++i) {
        if (call_links()) {
            ++linked;
        } else {
            ADD_FAILURE() << "call " << i + 1 << " did not link\n" << both();
        }
        ASSERT_NO_FATAL_FAILURE(back_to_idle(*a_, *b_));
    }
    EXPECT_EQ(linked, 10) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(Levels, AirProtectedSeries, ::testing::Values(Series{"AL1", kAl1Key}, Series{"AL2", kAl2Key}),
                         [](const auto& info) { return std::string(info.param.name); });

// The message's text goes in the clear between protected words, and must
// come through whole at the first attempt.
TEST_F(AirProtected, AmdIsDelivered) {
    ASSERT_NO_FATAL_FAILURE(start(kAl2Key, kAl2Key));
    a_->command("AMD BBB \"HELLO THERE\"");
    EXPECT_NE(b_->console().wait_for("[AMD][AAA            ][HELLO THERE", kLinkTime), "") << both();
    EXPECT_NE(a_->console().wait_for("[LINKED  ][BBB", kLinkTime, true), "") << both();
}

TEST_F(AirProtected, AqcCallLinks) {
    ASSERT_NO_FATAL_FAILURE(start(kAl1Key, kAl1Key, true));
    EXPECT_TRUE(call_links()) << both();
    EXPECT_NE(a_->console().wait_for("[AQC LINKED  ][BBB", AirMs(1000), true), "") << both();
}

// Calls both ways between stations with different keys: each caller fails,
// neither links, the called station sends nothing, and no AQC-ALE frame
// begins at either (a garbled ALE frame may, now and then).
TEST_F(AirProtected, AnotherKeyNeitherLinksNorAnswers) {
    ASSERT_NO_FATAL_FAILURE(start(kAl1Key, kOtherAl1Key));
    constexpr const char* kUnkeyed = "[TX START]";
    for (int turn = 0; turn < 2; ++turn) {
        AirStation& caller = turn == 0 ? *a_ : *b_;
        AirStation& called = turn == 0 ? *b_ : *a_;
        const std::string other = turn == 0 ? "BBB" : "AAA";
        const int caller_sent = caller.console().count_lines(kUnkeyed);
        const int called_sent = called.console().count_lines(kUnkeyed);
        caller.command("CALL " + other);
        EXPECT_NE(caller.console().wait_for("[FAILED  ][" + other, kLinkTime), "") << both();
        EXPECT_GT(caller.console().count_lines(kUnkeyed), caller_sent) << "the call never went out\n" << both();
        EXPECT_EQ(called.console().count_lines(kUnkeyed), called_sent) << "the called station answered\n" << both();
        ASSERT_NO_FATAL_FAILURE(back_to_idle(*a_, *b_));
    }
    for (AirStation* s : {a_.get(), b_.get()}) {
        EXPECT_EQ(s->console().count_lines("LINKED  ]"), 0) << both();
        EXPECT_EQ(s->console().count_lines("START OF ALTERNATE FRAME"), 0) << both();
    }
}

}  // namespace
