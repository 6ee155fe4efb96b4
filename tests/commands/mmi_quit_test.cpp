// QUIT and EXIT hand the shutdown to the application's hook, from any
// source: a line typed, a line of a command file, a line of the TCP
// interface's client.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <string>

#include "commands/mmi.h"
#include "commands/mmi_support.h"
#include "core/db.h"
#include "support/test_console.h"
#include "support/work_dir.h"

namespace {

std::atomic<int> g_quits{0};

class QuitCommands : public ::testing::Test {
protected:
    void SetUp() override {
        work_ = std::make_unique<ScopedWorkDir>("mmi_quit_test");
        db_default_all();
        mmi_reset_text_mode();
        g_quits = 0;
        mmi_set_quit_hook([] { ++g_quits; });
    }
    void TearDown() override {
        mmi_set_quit_hook(nullptr);
        work_.reset();
    }
    std::unique_ptr<ScopedWorkDir> work_;
    RecordingConsole console;
};

TEST_F(QuitCommands, EverySourceAsksTheApplicationToShutDown) {
    // Q is QUIT, EX is EXIT; each returns to its caller, which goes on.
    for (const char* line : {"QUIT", "q", "EXIT", "ex"}) {
        const int before = g_quits.load();
        EXPECT_EQ(mmi_printed(console, line), "Goodbye......") << line;
        EXPECT_EQ(g_quits.load(), before + 1) << line;
    }
    std::ofstream("bye.qrg") << "ADD OWN K1ABC\nQUIT\n";
    std::string line = "LOAD CONFIG bye.qrg";
    std::vector<char> client(line.begin(), line.end());
    client.push_back('\0');
    mmi_execute_client_line(client.data());
    EXPECT_EQ(g_quits.load(), 5);
    EXPECT_NE(db_find_own("K1ABC"), nullptr);
}

}  // namespace
