// The generic radio command file: parsing and what a tune sends.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/plat_notice.h"
#include "radio/cat/family_fixture_support.h"
#include "radio/cat/generic.h"
#include "radio/radio.h"
#include "radio/wire_support.h"

namespace {

std::string parsed(const char* text) {
    GenericEntry e{};
    cat_generic_parse_tokens(e, text);
    if (!e.valid) return "invalid";
    return wire_hex(std::string(reinterpret_cast<const char*>(e.bytes), static_cast<std::size_t>(e.length)));
}

TEST(GenericTokens, Table) {
    const std::pair<const char*, const char*> cases[] = {
        {"!D254!D254!A?", "FE FE 3F"},
        {"!AF!A1!D13", "46 31 0D"},
        {"!D300", "2C"},
        {"!AB", "42"},
        {"!ab!d65", "62 41"},
        {"!X", "invalid"},
        {"!D", "00"},
        {"!A", "00"},         // "!A" at the end adds a 0 byte
        {"!A!D65", "21 41"},  // the character taken by !A is examined again
        {"text !D1 more", "01"},
        {"", "invalid"},
    };
    for (const auto& c : cases) EXPECT_EQ(parsed(c.first), c.second) << c.first;
    char line[] = "CHAN1 !D1\r\n";
    cat_generic_strip_eol(line);
    EXPECT_STREQ(line, "CHAN1 !D1");
}

class Generic : public FamilyFixture {
protected:
    void SetUp() override {
        FamilyFixture::SetUp();
        cat_generic_reset_for_test();
        dir_ = std::filesystem::temp_directory_path() / ("generic_test_" + std::to_string(getpid()));
        std::filesystem::create_directories(dir_);
        plat_set_notice_handler([this](const std::string& t) { notices.push_back(t); });
    }
    void TearDown() override {
        plat_set_notice_handler(nullptr);
        std::filesystem::remove_all(dir_);
        FamilyFixture::TearDown();
    }
    std::string write_file(const std::string& text) {
        std::string path = (dir_ / "GENERIC.TXT").string();
        std::ofstream(path) << text;
        return path;
    }
    std::vector<std::string> notices;
    std::filesystem::path dir_;
};

TEST_F(Generic, LoadAndSend) {
    cfg().radio_model = 120;
    cat_generic_load_file(write_file("# channel table\r\n"
                                     "CPARAMS 4800,N,8,2\r\n"
                                     "START !D254!D254!A?\n"
                                     "STOP !D13\n"
                                     "CHAN1 !AF!A1!D13\n"
                                     "CHAN12!D65\n"
                                     "CHAN0 !D7\n"
                                     "CHAN300 !D9\n"
                                     "CHAN2 no tokens\n"
                                     " CHAN3 !D1\n")
                              .c_str());
    EXPECT_EQ(ports.cat->settings(), "4800,N,8,2");
    const GenericRadioCommands& g = cat_generic_commands();
    EXPECT_TRUE(g.channels_loaded);
    EXPECT_FALSE(g.channel[2].valid);
    EXPECT_FALSE(g.channel[3].valid) << "a blank before the keyword";
    ChannelRecord ch{};
    ch.number = 1;
    cat_generic_send_channel(ch);
    ch.number = 12;
    cat_generic_send_channel(ch);
    ch.number = 0;  // channel 256 holds 0 in its number byte
    cat_generic_send_channel(ch);
    ch.number = 2;
    cat_generic_send_channel(ch);
    cat_generic_send_start();
    radio_release_at_exit();
    EXPECT_EQ(sent_hex(), (std::vector<std::string>{"46 31 0D", "41", "07", "FE FE 3F", "0D"}));
}

TEST_F(Generic, NoChanLineSendsNothingAtExitAndLongEntriesSplit) {
    cfg().radio_model = 120;
    cat_generic_load_file(write_file("START !D1\nSTOP !D13\n").c_str());
    radio_release_at_exit();
    EXPECT_TRUE(sent().empty());

    std::string line = "CHAN5 ";
    for (int i = 0; i < 60; ++i) line += "!D" + std::to_string(i);
    cat_generic_load_file(write_file(line + "\n").c_str());
    ChannelRecord ch{};
    ch.number = 5;
    cat_generic_send_channel(ch);
    std::vector<std::string> w = sent();
    ASSERT_EQ(w.size(), 2u);
    EXPECT_EQ(w[0].size(), 49u);
    EXPECT_EQ(w[1].size(), 11u);
    EXPECT_EQ(static_cast<unsigned char>(w[1][0]), 49u);
}

TEST_F(Generic, MissingFileNoticeAndSetup) {
    cfg().radio_model = 120;
    cat_generic_load_file((dir_ / "absent.txt").string().c_str());
    EXPECT_EQ(notices, (std::vector<std::string>{"Generic Radio Command file not found."}));
    EXPECT_FALSE(cat_generic_commands().channels_loaded);

    // The set-up reads GENERIC.TXT from the working directory.
    SetUp();
    cfg().radio_model = 120;
    auto cwd = std::filesystem::current_path();
    write_file("CPARAMS 1200,N,8,1\nCHAN4 !D4\n");
    std::filesystem::current_path(dir_);
    radio_setup();
    std::filesystem::current_path(cwd);
    EXPECT_EQ(ports.cat->settings(), "1200,N,8,1");
    EXPECT_EQ(radio_reply_terminators().first, '\r');
    EXPECT_TRUE(sent().empty()) << "the set-up sends nothing";
    ChannelRecord ch{};
    ch.number = 4;
    radio_tune_channel_number(ch, 4);
    EXPECT_EQ(sent_hex(), (std::vector<std::string>{"04"}));
}

}  // namespace
