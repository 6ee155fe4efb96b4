// The test programs' scratch folder (support/scratch.h): every temporary
// file of a test process lands in one folder that goes when the program
// ends, whether its tests passed or failed, and a parameterised test's
// name ("Suite/Test/N") cannot reach outside it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/child_process.h"
#include "support/scratch.h"
#include "support/work_dir.h"

namespace fs = std::filesystem;

namespace {

class ScratchFolder : public ::testing::TestWithParam<int> {};

TEST_P(ScratchFolder, ParameterisedTestsFoldersStayInsideTheProcessFolder) {
    const fs::path root = test_scratch_root();
    ASSERT_NE(std::getenv("TMPDIR"), nullptr);
    EXPECT_EQ(root, fs::path(std::getenv("TMPDIR")));
    const fs::path own = test_scratch_dir();
    EXPECT_EQ(own.parent_path(), root) << own;
    EXPECT_TRUE(fs::is_directory(own));
    ScopedWorkDir work("scratch");
    EXPECT_EQ(work.dir().parent_path(), root) << work.dir();
    EXPECT_EQ(fs::current_path(), work.dir());
    // Qt's runtime folder: private to the user, as Qt requires.
    ASSERT_NE(std::getenv("XDG_RUNTIME_DIR"), nullptr);
    struct stat st {};
    ASSERT_EQ(::stat(std::getenv("XDG_RUNTIME_DIR"), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

INSTANTIATE_TEST_SUITE_P(Twice, ScratchFolder, ::testing::Values(1, 2));

// Writes into its own folder and into the process's, and fails when told
// to: run by the test below in a program of its own.
TEST(ScratchFolder, WritesWhereItMayAndFailsWhenTold) {
    std::ofstream(test_scratch_dir() / "own.txt") << "x";
    std::ofstream(test_scratch_root() / "shared.txt") << "x";
    ScopedWorkDir work("left");
    std::ofstream("here.txt") << "x";
    const char* fail = std::getenv("SCRATCH_TEST_FAIL");
    EXPECT_FALSE(fail != nullptr && std::string(fail) == "1") << "failing as told";
}

// The program's end takes the folder, whether its tests passed or failed.
TEST(ScratchFolder, ProgramEndLeavesNothingWhetherItsTestsPassOrFail) {
    std::error_code ec;
    const std::string program = fs::read_symlink("/proc/self/exe", ec).string();
    ASSERT_FALSE(program.empty());
    for (const char* fail : {"0", "1"}) {
        const std::string tmp = test_scratch_mkdtemp("program");
        ASSERT_FALSE(tmp.empty());
        const pid_t parent = ::getpid();
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            test_child_dies_with_parent(parent);
            ::setenv("TMPDIR", tmp.c_str(), 1);
            ::setenv("SCRATCH_TEST_FAIL", fail, 1);
            if (std::freopen("/dev/null", "w", stdout) == nullptr) ::_exit(126);
            ::execl(program.c_str(), program.c_str(), "--gtest_filter=ScratchFolder.WritesWhereItMayAndFailsWhenTold",
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), std::string(fail) == "1" ? 1 : 0) << "fail=" << fail;
        for (const auto& entry : fs::directory_iterator(tmp)) ADD_FAILURE() << "left: " << entry.path();
    }
}

}  // namespace
