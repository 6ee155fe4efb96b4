// Start-up, the console reaching the panes from other threads, the status
// bar and the shutdown, with the real window offscreen.
#include <QLabel>
#include <QMessageBox>
#include <QSettings>
#include <QSplitter>
#include <QToolBar>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <vector>

#include "audio/m110/m110_modem.h"
#include "commands/mmi.h"
#include "core/con.h"
#include "core/db.h"
#include "platform/plat_notice.h"
#include "station/engine.h"
#include "ui/ale_view.h"
#include "ui/app.h"
#include "ui/dialog_bar.h"
#include "ui/main_frame.h"
#include "ui/ui_test_support.h"

namespace {

class AppTest : public ::testing::Test {
protected:
    void start(std::vector<const char*> args = {}) {
        args.insert(args.begin(), "hfstation");
        ASSERT_TRUE(app_.InitInstance(static_cast<int>(args.size()), args.data())) << app_.last_error();
        frame_ = app_.main_frame();
        QApplication::processEvents();
    }
    std::string log_pane() const { return frame_->log_view()->control()->toPlainText().toStdString(); }
    std::string data_pane() const { return frame_->data_view()->control()->toPlainText().toStdString(); }
    std::string first_log_line() const {
        std::string text = log_pane();
        return text.substr(0, text.find('\n'));
    }
    std::string pane(int i) const { return frame_->status_pane(i)->text().toStdString(); }

    ScopedWorkDir dir_;
    CAleControllerApp app_;
    CMainFrame* frame_ = nullptr;
};

// "[hh:mm:ss][CHN 00][" and the rest of the line.
::testing::AssertionResult IsEventLine(const std::string& line, const std::string& text) {
    // "[hh:mm:ss]" then the channel tag "[CHN 00]" or "[FRQ 00000000]".
    std::size_t tag_end = line.compare(10, 5, "[CHN ") == 0 ? 17 : line.compare(10, 5, "[FRQ ") == 0 ? 23 : 0;
    if (line.size() < 20 || line[0] != '[' || line[9] != ']' || tag_end == 0 || line.compare(tag_end, 2, "][") != 0)
        return ::testing::AssertionFailure() << "no time and channel fields in \"" << line << "\"";
    if (line.substr(tag_end + 2) != text)
        return ::testing::AssertionFailure() << "\"" << line.substr(tag_end + 2) << "\" is not \"" << text << "\"";
    return ::testing::AssertionSuccess();
}

TEST_F(AppTest, StartUpShowsTheListingNewestFirstAndTheStartTitle) {
    start();
    EXPECT_EQ(frame_->windowTitle().toStdString(), kStartUpTitle);
    EXPECT_TRUE(frame_->isVisible());
    EXPECT_TRUE(engine_running());
    ASSERT_TRUE(ui_wait_for([&] { return !log_pane().empty(); }));
    EXPECT_TRUE(IsEventLine(first_log_line(), "Begin display of current OWN Address Book listing]"));
    std::string log = log_pane();
    std::vector<std::string> order = {
        "Begin display of current OWN Address Book listing]", "End of current OWN Address Book listing]",
        "Begin display of current GROUP/Channels listing]", "End of current GROUP/Channels listing]",
        "Uncheck MOTD for hardware ALE stations or AQC-ALE interoperability.]"};
    std::size_t at = 0;
    for (const std::string& line : order) {
        std::size_t found = log.find(line, at);
        ASSERT_NE(found, std::string::npos) << line;
        at = found;
    }
    // No parameters: nothing from the command line, an empty data pane.
    EXPECT_EQ(data_pane(), "");
    EXPECT_EQ(app_command_line_info->switch_count, 0);
    EXPECT_EQ(app_command_line_info->has_plain, 0);
}

TEST_F(AppTest, StartUpListsTheOwnAddressesInsideTheirBlock) {
    db_load();
    db_put_own("ALPHA7", 0);
    db_save();
    start();
    std::string log = log_pane();
    std::size_t begin = log.find("Begin display of current OWN Address Book listing]");
    std::size_t name = log.find("ALPHA7");
    std::size_t end = log.find("End of current OWN Address Book listing]");
    ASSERT_NE(name, std::string::npos) << log;
    EXPECT_LT(begin, name);
    EXPECT_LT(name, end);
}

TEST_F(AppTest, StatusPanesShowTheStoredSettingsAfterStartUp) {
    start();
    ASSERT_TRUE(ui_wait_for([&] { return pane(PANE_DESIGNATOR) == kStationDesignator; }));
    // The defaults of a new database.
    EXPECT_EQ(pane(PANE_TX_RX), "RX");
    EXPECT_EQ(pane(PANE_MODEM_USE), " OFF      ");
    EXPECT_EQ(pane(PANE_DATA_LINK), " FS1052   ");
    EXPECT_EQ(pane(PANE_CARRIER), "1200hz");
    EXPECT_EQ(pane(PANE_SYMBOL_RATE), "2.0Khz ");
    EXPECT_EQ(pane(PANE_BROADCAST_COUNT), "BRDT=0");
    EXPECT_EQ(pane(PANE_BROADCAST_RATE), " BRD300S ");
    EXPECT_EQ(pane(PANE_IMMEDIATE), "I");
    EXPECT_EQ(pane(PANE_NEGOTIATE), "N");
    EXPECT_EQ(pane(PANE_ARQ_MODE), "V");
    EXPECT_EQ(pane(PANE_START_MODE), "S");
    EXPECT_EQ(pane(PANE_MIN_RATE), "MIN=150");
    EXPECT_EQ(pane(PANE_FRAME_SIZE), "FS=100");
    EXPECT_EQ(pane(PANE_RETRIES), "RC=10");
    EXPECT_EQ(pane(PANE_DATA_RATE), "ARQ600S");
    EXPECT_EQ(pane(18), "CAP");
    EXPECT_EQ(pane(19), "NUM");
    EXPECT_EQ(pane(20), "SCRL");
}

TEST_F(AppTest, StoredSettingsOutsideTheirTablesAreShownAndRewrittenAtStartUp) {
    db_load();
    db_config()->data_link_protocol = 7;
    db_config()->modem_use = 9;
    db_config()->modem_carrier_hz = 1000;
    db_config()->modem_rate = 8000;
    db_save();
    start();
    ASSERT_TRUE(ui_wait_for([&] { return pane(PANE_DESIGNATOR) == kStationDesignator; }));
    EXPECT_EQ(pane(PANE_DATA_LINK), " ASYNC    ");
    EXPECT_EQ(db_get_data_link_protocol(), 0);
    EXPECT_EQ(pane(PANE_MODEM_USE), " OFF      ");
    EXPECT_EQ(db_get_modem_use(), 0);
    // The database load has already brought the carrier to its default.
    EXPECT_EQ(pane(PANE_CARRIER), "1200hz");
    EXPECT_EQ(pane(PANE_SYMBOL_RATE), "2.5Khz ");
    // The serial-tone modem works from copies of the two settings.
    EXPECT_EQ(m110_sample_rate.load(), 8000);
}

TEST_F(AppTest, LinesAndMessagesFromOtherThreadsReachThePanes) {
    start();
    constexpr int kThreads = 4;
    constexpr int kLines = 50;
    std::vector<std::thread> threads;
    threads.reserve(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i) con_print("line %d.%d\n", t, i);
            con_message("message %d\n", t);
        });
    }
    for (auto& th : threads) th.join();
    con_print("the newest line\n");
    ASSERT_TRUE(ui_wait_for([&] { return first_log_line() == "the newest line"; }));
    std::string log = log_pane();
    for (int t = 0; t < kThreads; ++t) {
        // Each thread's lines stand newest first.
        std::size_t last = log.find("line " + std::to_string(t) + "." + std::to_string(kLines - 1) + "\n");
        std::size_t first = log.find("line " + std::to_string(t) + ".0\n");
        ASSERT_NE(last, std::string::npos);
        ASSERT_NE(first, std::string::npos);
        EXPECT_LT(last, first);
    }
    ASSERT_TRUE(ui_wait_for([&] { return data_pane().find("message 3") != std::string::npos; }));
    for (int t = 0; t < kThreads; ++t)
        EXPECT_NE(data_pane().find("message " + std::to_string(t) + "\n"), std::string::npos);
    // The pane shows its top, newest line.
    EXPECT_EQ(frame_->log_view()->control()->textCursor().position(), 0);
}

TEST_F(AppTest, StatusChangesFromAnotherThreadReachTheStatusBarAndTheMinimisedTitle) {
    start();
    std::thread([] { con_set_tx_indicator(); }).join();
    ASSERT_TRUE(ui_wait_for([&] { return pane(PANE_TX_RX) == "TX"; }));

    frame_->setWindowState(Qt::WindowMinimized);
    ASSERT_TRUE(frame_->isMinimized());
    std::thread([] { con_set_rx_indicator(); }).join();
    ASSERT_TRUE(ui_wait_for([&] { return frame_->windowTitle().endsWith(" RX"); }));
    // The panes are left alone while minimised.
    EXPECT_EQ(pane(PANE_TX_RX), "TX");
    std::string title = frame_->windowTitle().toStdString();
    std::string expected = pane(PANE_CHANNEL).size() > 4 ? pane(PANE_CHANNEL).substr(4) : "";
    EXPECT_EQ(title, expected + " " + pane(PANE_LINK_STATE) + " RX");

    frame_->setWindowState(Qt::WindowNoState);
    con_update_status();
    ASSERT_TRUE(ui_wait_for([&] { return pane(PANE_TX_RX) == "RX"; }));
    EXPECT_EQ(frame_->windowTitle().toStdString(), "MIL-STD 188-141A & MIL-STD 188-110 Controller");
}

TEST_F(AppTest, FrameTextsFromAnotherThreadReachTheDialogBar) {
    start();
    std::thread([] {
        con_set_modem_status("RX 600 BPS SHORT", "TX IDLE");
        con_set_frame_mode_text("ALTERNATE");
        con_set_recording_text("REC F1.wav");
        con_set_freq_offset(-12.5f);
    }).join();
    CDialogBar* bar = frame_->dialog_bar();
    ASSERT_TRUE(ui_wait_for([&] { return bar->freq_offset()->text() == "-12.500000 hz"; }));
    EXPECT_EQ(bar->modem_rx()->text(), "RX 600 BPS SHORT");
    EXPECT_EQ(bar->modem_tx()->text(), "TX IDLE");
    ASSERT_TRUE(ui_wait_for([&] { return bar->frame_mode()->text() == "ALTERNATE"; }));
    ASSERT_TRUE(ui_wait_for([&] { return bar->record_text()->text() == "REC F1.wav"; }));
    EXPECT_TRUE(bar->record_text()->isHidden());
}

TEST_F(AppTest, ClosingTheWindowStopsTheStationAndWritesTheDatabase) {
    start();
    EXPECT_FALSE(std::filesystem::exists("ALE.DAT"));
    frame_->close();
    EXPECT_FALSE(engine_running());
    ASSERT_TRUE(std::filesystem::exists("ALE.DAT"));
    EXPECT_EQ(std::filesystem::file_size("ALE.DAT"), kDbImageSize);
}

// QUIT typed, or sent by a client of the TCP interface, closes the window
// as File > Exit does: the station stops and the database is written.
TEST_F(AppTest, QuitFromAnotherThreadClosesTheWindowAndSaves) {
    start();
    EXPECT_FALSE(std::filesystem::exists("ALE.DAT"));
    std::thread([] {
        char line[] = "QUIT";
        mmi_execute_client_line(line);
    }).join();
    ASSERT_TRUE(ui_wait_for([&] { return !engine_running(); }));
    EXPECT_FALSE(frame_->isVisible());
    ASSERT_TRUE(std::filesystem::exists("ALE.DAT"));
    EXPECT_EQ(std::filesystem::file_size("ALE.DAT"), kDbImageSize);
}

// The whole text of the one daily log file in dir ("owlog" or "dalog").
std::string daily_log(const char* dir) {
    std::string text;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) text += ui_read_file(entry.path().string());
    return text;
}

TEST_F(AppTest, ClosingHandsBothTextsToTheDailyLogs) {
    start();
    con_print("a line for the event log\n");
    con_message("a message for the data log\n");
    app_.ExitInstance();
    std::string ow = daily_log("owlog");
    std::string da = daily_log("dalog");
    EXPECT_NE(ow.find("a line for the event log\n"), std::string::npos);
    EXPECT_NE(ow.find("Begin display of current OWN Address Book listing]"), std::string::npos);
    EXPECT_EQ(ow.find("a message"), std::string::npos);
    EXPECT_NE(da.find("a message for the data log\n"), std::string::npos);
    EXPECT_EQ(da.find("a line"), std::string::npos);
}

TEST_F(AppTest, ClearScreenAndFileNewHandTheTextsOverBeforeEmptyingThePanes) {
    start();
    con_message("first message\n");
    frame_->command(ID_CLEAR_SCREEN)->trigger();
    EXPECT_NE(daily_log("owlog").find("Begin display of current OWN Address Book listing]"), std::string::npos);
    EXPECT_NE(daily_log("dalog").find("first message\n"), std::string::npos);
    // An empty log text and a message: the message still reaches the data log.
    con_message("second message\n");
    frame_->command(ID_FILE_NEW)->trigger();
    EXPECT_NE(daily_log("dalog").find("second message\n"), std::string::npos);
    con_print("after new\n");
    app_.ExitInstance();
    std::string ow = daily_log("owlog");
    // Every text reached the log once.
    EXPECT_EQ(ow.find("Begin display of current OWN"), ow.rfind("Begin display of current OWN"));
    EXPECT_NE(ow.find("after new\n"), std::string::npos);
}

TEST_F(AppTest, SwitchesAreKeptInOrderAndEchoedAndASecondPlainParameterIsIgnored) {
    std::string doc = dir_.path() + "/first.log";
    {
        std::ofstream out(doc, std::ios::binary);
        out << '\x05' << "hello";
    }
    start({"/X", doc.c_str(), "-Yes", "second"});
    ASSERT_EQ(app_command_line_info->switch_count, 2);
    EXPECT_EQ(app_command_line_info->switches[0], "X");
    EXPECT_EQ(app_command_line_info->switches[1], "Yes");
    EXPECT_EQ(app_command_line_info->plain, doc);
    EXPECT_EQ(app_command_line_info->has_plain, 1);
    ASSERT_TRUE(ui_wait_for([&] { return log_pane().find("Yes\n") != std::string::npos; }));
    std::string log = log_pane();
    EXPECT_NE(log.find("X\n"), std::string::npos);
    EXPECT_NE(log.find(doc + "\n"), std::string::npos);
    EXPECT_EQ(log.find("second"), std::string::npos);
    // The document's text is the oldest part of the log.
    EXPECT_EQ(log.substr(log.size() - 5), "hello");
}

TEST_F(AppTest, OperatorNoticesFromAnotherThreadShowInABoxThatDoesNotBlock) {
    start();
    std::thread([] { plat_notice("ERROR: Serial Port 3 NOT Available for Radio 1"); }).join();
    // Other parts of the station may raise notices of their own meanwhile.
    QMessageBox* box = nullptr;
    ASSERT_TRUE(ui_wait_for([&] {
        for (QMessageBox* b : frame_->findChildren<QMessageBox*>("notice")) {
            if (b->text() == "ERROR: Serial Port 3 NOT Available for Radio 1") box = b;
        }
        return box != nullptr;
    }));
    EXPECT_TRUE(box->isVisible());
    EXPECT_FALSE(box->isModal());
    ASSERT_TRUE(ui_wait_for([&] { return log_pane().find("ERROR: Serial Port 3") != std::string::npos; }));
}

TEST_F(AppTest, RecentFileListKeepsTheFourNewestInTheApplicationsSettings) {
    start();
    for (int i = 1; i <= 5; ++i) ASSERT_TRUE(app_.SaveDocumentFile("doc" + std::to_string(i) + ".log"));
    ASSERT_TRUE(app_.SaveDocumentFile("doc3.log"));
    QStringList expected;
    for (const char* name : {"doc3.log", "doc5.log", "doc4.log", "doc2.log"})
        expected << QString::fromStdString(std::filesystem::absolute(name).string());
    EXPECT_EQ(app_.recent_files(), expected);
    QSettings settings("Pelor Electronics", "RIR Izerazozuri");
    EXPECT_EQ(settings.value("Recent File List/File1").toString(), expected[0]);
    EXPECT_EQ(settings.value("Recent File List/File4").toString(), expected[3]);
    EXPECT_FALSE(settings.contains("Recent File List/File5"));
    // Read back by the next start.
    app_.ExitInstance();
    CAleControllerApp again;
    const char* argv[] = {"hfstation"};
    ASSERT_TRUE(again.InitInstance(1, argv));
    EXPECT_EQ(again.recent_files(), expected);
}

TEST(AppStartUp, WithoutADisplayTheProgramSaysSoInOneLineAndFails) {
    std::string command =
        std::string("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM ") + HFSTATION_BINARY + " 2>&1";
    FILE* p = popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    int status = pclose(p);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 0);
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    EXPECT_NE(out.find("no display"), std::string::npos) << out;
}

// --help prints the usage and ends, with or without a display, and starts
// no station (no database is written).
TEST(AppStartUp, HelpSwitchPrintsTheUsageAndStartsNothing) {
    ScopedWorkDir dir;
    for (const char* env :
         {"env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM ", "env QT_QPA_PLATFORM=offscreen "}) {
        SCOPED_TRACE(env);
        std::string command = std::string(env) + HFSTATION_BINARY + " --help 2>&1";
        FILE* p = popen(command.c_str(), "r");
        ASSERT_NE(p, nullptr);
        std::string out;
        char buf[512];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        int status = pclose(p);
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(out.rfind("Usage: hfstation ", 0), 0u) << out;
        EXPECT_NE(out.find("-Pport"), std::string::npos) << out;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/ALE.DAT"));
}

TEST(AppStartUp, PortSwitchEnablesTheTcpInterfaceAndSurvivesARestart) {
    for (const char* sw : {"/P4000", "-p4000"}) {
        SCOPED_TRACE(sw);
        ScopedWorkDir dir;
        {
            CAleControllerApp app;
            const char* argv[] = {"hfstation", sw};
            ASSERT_TRUE(app.InitInstance(2, argv));
            app.ExitInstance();
        }
        CAleControllerApp app;
        const char* argv[] = {"hfstation"};
        ASSERT_TRUE(app.InitInstance(1, argv));
        EXPECT_EQ(db_get_tcp_enabled(), 1);
        EXPECT_EQ(db_get_tcp_port(), static_cast<std::uint32_t>(htons(4000)));
        // The switch is not echoed (the console's line naming where the
        // interface listens holds the port).
        EXPECT_EQ(con_log_text().find(sw + 1), std::string::npos);
        app.ExitInstance();
    }
}

TEST(CommandLineInfo, KeepsTwentySwitchesAndTheFirstPlainParameter) {
    CAleCommandLineInfo info;
    std::vector<std::string> storage;
    storage.reserve(24);
    std::vector<const char*> argv = {"hfstation"};
    for (int i = 0; i < 22; ++i) storage.push_back("/S" + std::to_string(i));
    storage.push_back("one");
    storage.push_back("two");
    for (auto& s : storage) argv.push_back(s.c_str());
    info.ParseCommandLine(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(info.switch_count, 20);
    EXPECT_EQ(info.switches[19], "S19");
    EXPECT_EQ(info.plain, "one");
    EXPECT_EQ(info.file_name, "one");
    EXPECT_EQ(info.has_plain, 1);
}

TEST(CommandLineInfo, SlashBeginsASwitchUnlessTheParameterIsAPath) {
    CAleCommandLineInfo info;
    std::vector<const char*> argv = {"hfstation", "/P4000", "-p4001", "/home/op/day.log", "/Q"};
    info.ParseCommandLine(static_cast<int>(argv.size()), argv.data());
    ASSERT_EQ(info.switch_count, 3);
    EXPECT_EQ(info.switches[0], "P4000");
    EXPECT_EQ(info.switches[1], "p4001");
    EXPECT_EQ(info.switches[2], "Q");
    EXPECT_EQ(info.plain, "/home/op/day.log");
}

TEST(AppStartUp, ADocumentThatCannotBeReadEndsTheStartUpBeforeTheStation) {
    ScopedWorkDir dir;
    {
        std::ofstream out("short.log", std::ios::binary);
        out << '\x20' << "only a few";
    }
    for (const char* name : {"missing.log", "short.log"}) {
        CAleControllerApp app;
        std::vector<const char*> argv = {"hfstation", name};
        EXPECT_FALSE(app.InitInstance(2, argv.data()));
        EXPECT_NE(app.last_error().find(name), std::string::npos) << app.last_error();
        EXPECT_FALSE(engine_running());
        app.ExitInstance();
        EXPECT_FALSE(std::filesystem::exists("ALE.DAT"));
    }
}

}  // namespace
