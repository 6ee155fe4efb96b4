#include "commands/qrg.h"

#include <gtest/gtest.h>

#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "commands/mmi.h"
#include "commands/mmi_support.h"
#include "core/db.h"
#include "core/evt.h"
#include "core/queue.h"
#include "core/timer.h"
#include "station/dispatch.h"
#include "support/test_console.h"
#include "support/work_dir.h"

namespace {

// Works in a fresh directory with a default database.
class CommandFiles : public ::testing::Test {
protected:
    void SetUp() override {
        work_ = std::make_unique<ScopedWorkDir>("qrg_test");
        evt_queue_create();
        execute_queued();
        timer_init_no_tick();
        db_default_all();
        mmi_reset_text_mode();
        plat_set_clock([] { return std::time_t{1772668770}; });  // 03-04-2026
    }
    void TearDown() override {
        plat_set_clock(nullptr);
        execute_queued();
        work_.reset();
    }
    static void execute_queued() {
        while (auto* ev = static_cast<ApiEvent*>(queue_get(evt_queue()))) evt_dispatch(ev);
    }
    // No own address, and no names left in the unused slots.
    static void empty_own_table() {
        for (int i = 0; i < kDbOwnAddresses; ++i) {
            db_own(i)->in_use = 0;
            db_own(i)->name[0] = '\0';
        }
    }
    static void write(const char* path, const std::string& text) { std::ofstream(path) << text; }
    static std::string read(const char* path) {
        std::ifstream in(path);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    int run(const std::string& text) { return mmi_run(text); }
    std::string printed(const std::string& text) { return mmi_printed(console, text); }
    static void put_channel(int n, int rx, int rx_mode, int tx_mode, int self) {
        ChannelRecord c{};
        c.in_use = 1;
        c.rx_freq = rx;
        c.tx_freq = rx + 1000;
        c.rx_mode = rx_mode;
        c.tx_mode = tx_mode;
        c.groups = 5;
        c.permission = 3;
        c.self_index = self;
        c.antenna = 2;
        c.tx_audio = 40;
        c.usage = 2;
        c.key_index = 1;
        db_put_channel(&c, n);
    }
    RecordingConsole console;
    std::unique_ptr<ScopedWorkDir> work_;
};

TEST_F(CommandFiles, DumpReloadsIntoAnEmptyDatabaseAsTheSameText) {
    // Own slots 0 and 3 (a gap), other stations with their timings, a
    // dynamic one that is not dumped, a net, channels with gaps.
    empty_own_table();
    db_put_own("K1ABC", 0);
    db_put_own("K1DEF", 3);
    run("ADD OTHER W2XYZ 3000 1500");
    run("ADD OTHER N3Q");
    run("ADD OTHER DYN9");
    db_find_other("DYN9")->dynamic = 1;
    run("ADD NET NET1 W2XYZ K1ABC N3Q");
    put_channel(3, 7102000, 1, 1, 0);
    put_channel(9, 3596000, 8, 10, 3);    // CW_R receive, FSK_R transmit
    put_channel(40, 14109000, 2, 12, 1);  // CW, a mode above 10, an empty own slot
    std::snprintf(db_config()->groups[4].label, 40, "%s", "Night band");
    db_config()->groups[5].label[0] = '\0';

    ASSERT_EQ(qrg_dump_file("first.qrg"), 1);
    std::string first = read("first.qrg");
    EXPECT_NE(first.find("ADD CHANNEL 3596000 CW_R 3597000 FSK_R 5 3 K1DEF 2 40 2 1\n"), std::string::npos);
    EXPECT_NE(first.find("ADD CHANNEL 14109000 CW  14110000 12 5 3 \"\" 2 40 2 1\n"), std::string::npos);
    EXPECT_NE(first.find("ADD OTHER W2XYZ 3000 1500\n"), std::string::npos);
    EXPECT_NE(first.find("ADD NET NET1 W2XYZ K1ABC N3Q \n"), std::string::npos);
    EXPECT_NE(first.find("SCANGROUP 6 LABEL \"\"\n"), std::string::npos);
    EXPECT_EQ(first.find("DYN9"), std::string::npos);
    EXPECT_EQ(first.rfind("#\n# VORN-ALE GROUPS/ADDRESSES Database Dump File Automatically Generated: 03-04-2026\n", 0),
              0u);

    db_default_all();
    empty_own_table();
    db_clear_channels();
    for (int g = 0; g < kDbScanGroups; ++g) db_config()->groups[g].label[0] = 'X';
    qrg_load_file("first.qrg");
    execute_queued();
    EXPECT_TRUE(console.lines().empty()) << console.lines()[0];
    ASSERT_EQ(qrg_dump_file("second.qrg"), 1);
    EXPECT_EQ(read("second.qrg"), first);
    EXPECT_FALSE(db_channel_valid(0)) << "the default channel is not dumped";
    EXPECT_TRUE(db_channel_valid(1) && db_channel_valid(2) && db_channel_valid(3)) << "channels close up";
}

TEST_F(CommandFiles, LoadConfigRunsLinesAndStopsRunawayNesting) {
    write("STATION.QRG", "ADD OWN K1ABC\nADD OTHER W2XYZ");  // no line end on the last line
    EXPECT_EQ(printed("LOAD CONFIG station.qrg"), "");
    EXPECT_NE(db_find_own("K1ABC"), nullptr);
    EXPECT_NE(db_find_other("W2XYZ"), nullptr);

    EXPECT_EQ(printed("LOAD CONFIG missing.qrg"), " FILE NOT FOUND missing.qrg\n");
    EXPECT_EQ(printed("LOAD"), "NOT ENOUGH PARAMETERS\n");
    EXPECT_EQ(printed("LOAD CONFIG"), "NOT ENOUGH PARAMETERS\n");
    EXPECT_EQ(printed("LOAD D"), "AMBIGUOUS COMMAND -D-\n");

    write("SELF.QRG", "LOAD CONFIG self.qrg\n");
    std::string out = printed("LOAD CONFIG self.qrg");
    EXPECT_NE(out.find("NESTED MORE THAN 8 DEEP"), std::string::npos) << out;
}

TEST_F(CommandFiles, TheNameAsTypedIsOpenedFirstAndErrorsNameFileAndLine) {
    // Linux names are case-sensitive: the lower-case file is found.
    write("chans.qrg", "ADD OWN K1ABC\nBOGUS LINE\n# comment\nADD OTHER W2XYZ\n");
    const std::string out = printed("LOAD CONFIG chans.qrg");
    EXPECT_NE(db_find_own("K1ABC"), nullptr);
    EXPECT_NE(db_find_other("W2XYZ"), nullptr);
    EXPECT_NE(out.find("SYNTAX ERROR -BOGUS-"), std::string::npos) << out;
    EXPECT_NE(out.find("* ERROR IN chans.qrg LINE 2\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("LINE 1"), std::string::npos) << out;
    // Only an upper-case file: the tokeniser's spelling is tried next.
    write("UPPER.QRG", "ADD OWN K2DEF\n");
    EXPECT_EQ(printed("LOAD CONFIG upper.qrg"), "");
    EXPECT_NE(db_find_own("K2DEF"), nullptr);
}

// Files that are no command files are refused at once, and the
// interpreter answers the next line (a FIFO or /dev/zero used to block or
// loop for ever holding its lock).
TEST_F(CommandFiles, OnlyRegularFilesOfBoundedLengthAreRun) {
    ASSERT_EQ(::mkfifo("pipe.qrg", 0600), 0);
    std::filesystem::create_directory("folder.qrg");
    struct Case {
        const char* line;
        const char* reply;
    } cases[] = {
        {"LOAD CONFIG /dev/zero", "* /dev/zero IS NOT A COMMAND FILE: NOT LOADED\n"},
        {"LOAD CONFIG pipe.qrg", "* pipe.qrg IS NOT A COMMAND FILE: NOT LOADED\n"},
        {"LOAD CONFIG folder.qrg", "* folder.qrg IS NOT A COMMAND FILE: NOT LOADED\n"},
    };
    for (const Case& k : cases) EXPECT_EQ(printed(k.line), k.reply) << k.line;
    EXPECT_EQ(printed("MYADDRESS"), "* MY ADDRESS NOT SET\n");

    std::string many;
    for (int i = 0; i < 10001; ++i) many += "# line\n";
    many += "ADD OWN K3GHI\n";
    write("many.qrg", many);
    EXPECT_EQ(printed("LOAD CONFIG many.qrg"), "* many.qrg HAS MORE THAN 10000 LINES: THE REST IS NOT RUN\n");
    EXPECT_EQ(db_find_own("K3GHI"), nullptr);
}

// A client of the TCP interface loads command files of the station's own
// folder only; the operator may load any.
TEST_F(CommandFiles, AClientLoadsOnlyFromTheStationFolder) {
    write("own.qrg", "ADD OWN K4JKL\n");
    std::filesystem::create_directory("sub");
    write("sub/deeper.qrg", "ADD OWN K5MNO\n");
    const std::string outside = (work_->dir().parent_path() / "outside_qrg_test.qrg").string();
    write(outside.c_str(), "ADD OWN K6PQR\n");
    std::filesystem::create_symlink(outside, "link.qrg");
    auto client = [&](const std::string& text) {
        std::size_t before = console.lines().size();
        std::vector<char> line(text.begin(), text.end());
        line.push_back('\0');
        mmi_execute_client_line(line.data());
        std::string out;
        auto lines = console.lines();
        for (std::size_t i = before; i < lines.size(); ++i) out += lines[i];
        return out;
    };
    EXPECT_EQ(client("LOAD CONFIG own.qrg"), "");
    EXPECT_EQ(client("LOAD CONFIG sub/deeper.qrg"), "");
    EXPECT_EQ(client("LOAD CONFIG \"/etc/passwd\""), "* /etc/passwd IS OUTSIDE THE STATION FOLDER: NOT LOADED\n");
    EXPECT_EQ(client("LOAD CONFIG \"" + outside + "\""),
              "* " + outside + " IS OUTSIDE THE STATION FOLDER: NOT LOADED\n");
    EXPECT_EQ(client("LOAD CONFIG link.qrg"), "* link.qrg IS OUTSIDE THE STATION FOLDER: NOT LOADED\n");
    EXPECT_EQ(client("LOAD CONFIG ../outside_qrg_test.qrg"),
              "* ../outside_qrg_test.qrg IS OUTSIDE THE STATION FOLDER: NOT LOADED\n");
    EXPECT_NE(db_find_own("K4JKL"), nullptr);
    EXPECT_NE(db_find_own("K5MNO"), nullptr);
    EXPECT_EQ(db_find_own("K6PQR"), nullptr);
    // A file of the folder that is no command file is refused whole, and
    // nothing of it is shown: a queued mail, binary bytes, a file whose
    // last line only is no command.
    std::filesystem::create_directory("email");
    write("email/m  11.txt", "From: op@station\r\nSubject: secret plans\r\n\r\nADD OWN K7STU\r\n.\r\n");
    write("binary.dat", std::string("ADD OWN K8VWX\n\0\x01KEYFRAGMENT\n", 28));
    write("tail.qrg", "# comment\n\nADD OWN K9YZA\n  add own K9YZB\nKEYFRAGMENT here\n");
    for (const char* name : {"email/m  11.txt", "binary.dat", "tail.qrg"}) {
        EXPECT_EQ(client(std::string("LOAD CONFIG \"") + name + "\""),
                  std::string("* ") + name + " IS NOT A COMMAND FILE: NOT LOADED\n");
    }
    for (const char* own : {"K7STU", "K8VWX", "K9YZA", "K9YZB"}) EXPECT_EQ(db_find_own(own), nullptr) << own;
    // The operator's own line runs it as before.
    EXPECT_EQ(printed("LOAD CONFIG \"tail.qrg\"").find("IS NOT A COMMAND FILE"), std::string::npos);
    EXPECT_NE(db_find_own("K9YZB"), nullptr);
    // The same file from the operator's own line is run.
    EXPECT_EQ(printed("LOAD CONFIG link.qrg"), "");
    EXPECT_NE(db_find_own("K6PQR"), nullptr);
    std::filesystem::remove(outside);
}

TEST_F(CommandFiles, HelpTopicsHideTheirMarkupAndOnlyPlainNamesAreRead) {
    write("CALL.txt", "{b}Bold word\nsee {a}{b}twice\nend{\n");
    EXPECT_EQ(printed("HELP call"), "Bold word\n\rsee {btwice\n\rend\r");
    EXPECT_EQ(printed("HELP nothing"), "* Help on NOTHING not found\n\r");
    write("secret.txt", "do not show\n");
    EXPECT_EQ(printed("HELP \"../" + work_->dir().filename().string() + "/secret\""),
              "* Help on ../" + work_->dir().filename().string() + "/secret not found\n\r");
    EXPECT_EQ(printed("HELP \"secret\""), "do not show\n\r");
}

// Every command the interpreter takes as a first word has a topic file
// shipped in docs/help (run.sh installs them beside the station's files),
// and HELP <command> prints it.
TEST_F(CommandFiles, ShippedTopicsCoverEveryCommand) {
    const char* const commands[] = {
        "ADD",     "DELETE", "RESET",     "SCANGROUP", "SET",  "ENABLE", "DISABLE", "CALL",     "CLEAR",
        "AMD",     "GLOBAL", "SELECTIVE", "OWN",       "SELF", "OTHER",  "NET",     "CHANNELS", "MYADDRESS",
        "OPTIONS", "KEYS",   "LINKED",    "KILL",      "STOP", "START",  "STATUS",  "TIMEOUT",  "MANUAL",
        "UPLOAD",  "DTM",    "DBM",       "LOAD",      "SAVE", "HELP",   "EXIT",    "QUIT",
    };
    const std::filesystem::path shipped = std::filesystem::path(STATION_DOCS_DIR) / "help";
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(shipped)) {
        std::filesystem::copy_file(entry.path(), work_->dir() / entry.path().filename());
        ++files;
    }
    EXPECT_EQ(files, std::size(commands)) << "one topic a command, no stray files";
    for (const char* command : commands) {
        SCOPED_TRACE(command);
        EXPECT_EQ(mmi_lookup_keyword(command) != MMI_NONE && mmi_lookup_keyword(command) != MMI_AMBIGUOUS, true);
        std::ifstream in(shipped / (std::string(command) + ".txt"));
        ASSERT_TRUE(in) << "no topic file";
        std::string expected, line;
        while (std::getline(in, line)) {
            EXPECT_EQ(line.find_first_of("{}"), std::string::npos) << "markup would hide text: " << line;
            expected += line + "\n\r";
        }
        const std::string lower = [&] {
            std::string t = command;
            for (char& c : t) c = static_cast<char>(c - 'A' + 'a');
            return t;
        }();
        EXPECT_EQ(printed("HELP " + lower), expected);
        EXPECT_NE(expected.find(command), std::string::npos) << "the topic names its command";
    }
}

TEST_F(CommandFiles, SaveAndLoadDatabase) {
    db_set_file_name("ALE.DAT");
    EXPECT_EQ(printed("SAVE"), "NOT ENOUGH PARAMETERS\n");
    EXPECT_EQ(printed("SAVE X"), "SYNTAX ERROR -X-\n");
}

}  // namespace

namespace {

// A command file builds a whole station; the reports then show it.
TEST_F(CommandFiles, AStationBuiltFromACommandFileShowsInItsReports) {
    write("STATION.QRG",
          "# a small station\n"
          "RESET OWN\n"
          "ADD OWN K1ABC\n"
          "ADD OTHER W2XYZ 3000 1500\n"
          "ADD OTHER N3Q\n"
          "ADD NET NET1 W2XYZ K1ABC N3Q\n"
          "RESET CHANNELS\n"
          "ADD CHANNELS 7102000 USB 7102000 USB 3 3 K1ABC\n"
          "ADD CHANNELS 10142000 LSB\n"
          "SCANGROUP 1 LABEL \"Day\"\n"
          "SET MYADDRESS K1ABC\n");
    qrg_load_file("STATION.QRG");
    execute_queued();
    auto report = [&](const std::string& line) { return printed(line); };
    EXPECT_NE(report("OWN").find("K1ABC"), std::string::npos);
    const std::string others = report("OTHER");
    EXPECT_NE(others.find("W2XYZ"), std::string::npos);
    EXPECT_NE(others.find("N3Q"), std::string::npos);
    const std::string net = report("NET NET1");
    EXPECT_NE(net.find("NET1"), std::string::npos);
    EXPECT_NE(net.find("W2XYZ"), std::string::npos);
    const std::string channels = report("CHANNELS 1");
    EXPECT_NE(channels.find("7102000"), std::string::npos);
    EXPECT_NE(channels.find("10142000"), std::string::npos);
    EXPECT_NE(channels.find("K1ABC"), std::string::npos);
    EXPECT_EQ(report("MYADDRESS"), "* MY ADDRESS K1ABC\n");
    EXPECT_STREQ(db_config()->groups[0].label, "Day");
}

}  // namespace
