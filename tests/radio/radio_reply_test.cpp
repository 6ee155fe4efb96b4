#include <gtest/gtest.h>

#include "platform/plat_time.h"

#include <string>

#include "radio/radio.h"
#include "radio/radio_fixture_support.h"

namespace {

class RadioReply : public RadioFixture {
protected:
    void SetUp() override {
        RadioFixture::SetUp();
        ports.cat->set_port_open(true);
    }
    void reply(const std::string& line) { radio_dispatch_reply(line.c_str(), static_cast<int>(line.size())); }
};

TEST_F(RadioReply, KenwoodIdentification) {
    struct Case {
        const char* what;
        int model;
        int id_before;
        const char* line;
        int id_after;
    };
    const Case cases[] = {
        {"KENWOOD2 knows the TS-2000", 51, 0, "ID019;", 19},
        {"KENWOOD2 does not know the TS-850S", 51, 0, "ID009;", 0},
        {"an unknown ID keeps the earlier one", 51, 19, "ID009;", 19},
        {"KENWOOD knows the TS-940S", 49, 0, "ID003;", 3},
        {"KENWOOD_HS knows the R-5000", 53, 0, "ID005;", 5},
        {"KENWOOD4 knows the TS-480", 52, 0, "ID020;", 20},
        {"KENWOOD3 does not know ID 7", 50, 0, "ID007;", 0},
        {"a blank first: not an ID line", 49, 0, " ID003;", 0},
        {"too short to carry an ID", 49, 0, "ID0;", 0},
        {"ID lines mean nothing to a CI-V model", 23, 0, "ID019;", 0},
    };
    for (const Case& c : cases) {
        SetUp();
        cfg().radio_model = c.model;
        radio_kenwood_id = c.id_before;
        reply(c.line);
        EXPECT_EQ(radio_kenwood_id.load(), c.id_after) << c.what;
    }
}

TEST_F(RadioReply, IdReplyReleasesNothing) {
    cfg().radio_model = 51;
    radio_send("ID;", 3);
    // Pauses that let no time pass: the detected radio's sequence only
    // queues behind the query.
    plat_set_sleeper([](int) {});
    reply("ID019;");
    EXPECT_EQ(ports.cat->writes().size(), 1u) << "the identification query leaves on its 50 ms";
    EXPECT_GT(radio_queue_count(), 1);
    radio_test_run_ticks(5);
    EXPECT_EQ(ports.cat->writes().size(), 2u);
}

TEST_F(RadioReply, ModelsWithoutParserDropTheLine) {
    const int models[] = {43, 3, 45, 59, 65, 115, 120, 0, 46};  // ICM802, DX77T, JST245, FT650, FT847, AR7030, GENERIC
    for (int model : models) {
        SetUp();
        cfg().radio_model = model;
        radio_send("A", 1);
        radio_send("B", 1);
        reply(std::string("\xFE\xFE\xE0\x5C\xFB\xFD", 6));
        reply("OK\n");
        EXPECT_EQ(radio_queue_count(), 2) << "model " << model;
        radio_test_run_ticks(5);
        EXPECT_EQ(radio_queue_count(), 1) << "model " << model << ": the 50 ms timer releases the head";
    }
}

}  // namespace
