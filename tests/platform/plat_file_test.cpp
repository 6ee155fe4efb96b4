// Files that survive a power cut: the order of the steps, and what a
// failure at each step leaves behind.
#include "platform/plat_file.h"
#include "support/scratch.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Steps = std::vector<std::pair<PlatFileStep, std::string>>;

class PlatFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = test_scratch_path("plat_file_test_XXXXXX");
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        path_ = dir_ + "/data.bin";
        plat_file_set_step_hook([this](PlatFileStep s, const std::string& p) {
            steps_.emplace_back(s, p);
            return s == fail_at_ ? EIO : 0;
        });
    }
    void TearDown() override {
        plat_file_set_step_hook(nullptr);
        fs::remove_all(dir_);
    }
    std::string read(const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir_)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    std::string dir_, path_;
    Steps steps_;
    PlatFileStep fail_at_ = static_cast<PlatFileStep>(-1);
};

TEST_F(PlatFileTest, ReplaceWritesSyncsRenamesThenSyncsTheFolder) {
    std::ofstream(path_) << "old";
    ASSERT_EQ(plat_replace_file(path_, "new!", 4, 0600), 0);
    const Steps want = {{PlatFileStep::kCreate, path_ + ".tmp"},
                        {PlatFileStep::kWrite, path_ + ".tmp"},
                        {PlatFileStep::kSync, path_ + ".tmp"},
                        {PlatFileStep::kRename, path_},
                        {PlatFileStep::kSyncDir, dir_}};
    EXPECT_EQ(steps_, want);
    EXPECT_EQ(read(path_), "new!");
    EXPECT_EQ(names(), std::vector<std::string>{"data.bin"});
}

// A failure at any step before the rename leaves the old file whole and no
// temporary file; the caller gets the error.
TEST_F(PlatFileTest, AFailedStepLeavesTheOldFileAndNoTemporaryFile) {
    for (PlatFileStep s : {PlatFileStep::kCreate, PlatFileStep::kWrite, PlatFileStep::kSync, PlatFileStep::kRename}) {
        SCOPED_TRACE(static_cast<int>(s));
        std::ofstream(path_) << "old";
        fail_at_ = s;
        EXPECT_EQ(plat_replace_file(path_, "new!", 4, 0600), EIO);
        EXPECT_EQ(read(path_), "old");
        EXPECT_EQ(names(), std::vector<std::string>{"data.bin"});
    }
    // The folder's sync failing is reported too: the rename may not last.
    fail_at_ = PlatFileStep::kSyncDir;
    EXPECT_EQ(plat_replace_file(path_, "new!", 4, 0600), EIO);
}

TEST_F(PlatFileTest, ALinkAtTheTemporaryNameIsNeverFollowed) {
    const std::string outside = dir_ + "/outside";
    std::ofstream(outside) << "keep";
    fs::create_symlink(outside, path_ + ".tmp");
    ASSERT_EQ(plat_replace_file(path_, "new!", 4, 0600), 0);
    EXPECT_EQ(read(outside), "keep");
    EXPECT_EQ(read(path_), "new!");
}

// Without replacing: a name that is taken keeps its file, and the synced
// data can go to another name.
TEST_F(PlatFileTest, CommitWithoutReplacingTakesAnotherName) {
    std::ofstream(path_) << "queued";
    PlatDurableFile f;
    ASSERT_EQ(f.open(path_, 0600), 0);
    ASSERT_EQ(f.write("mail", 4), 0);
    EXPECT_EQ(f.commit(true), EEXIST);
    EXPECT_EQ(read(path_), "queued");
    f.set_path(dir_ + "/other.bin");
    ASSERT_EQ(f.commit(true), 0);
    EXPECT_EQ(read(dir_ + "/other.bin"), "mail");
    EXPECT_EQ(names(), (std::vector<std::string>{"data.bin", "other.bin"}));
}

TEST_F(PlatFileTest, AbortRemovesTheTemporaryFile) {
    {
        PlatDurableFile f;
        ASSERT_EQ(f.open(path_, 0600), 0);
        ASSERT_EQ(f.write("part", 4), 0);
    }  // destroyed unfinished, as a dropped message
    EXPECT_TRUE(names().empty());
}

// An append is synced before it returns; the folder only when the append
// created the file.
TEST_F(PlatFileTest, AppendSyncsTheFileAndTheFolderOfANewFile) {
    ASSERT_EQ(plat_append_file(path_, "a\n", 2, 0600, true), 0);
    ASSERT_EQ(plat_append_file(path_, "b\n", 2, 0600, true), 0);
    EXPECT_EQ(read(path_), "a\nb\n");
    const Steps want = {{PlatFileStep::kCreate, path_}, {PlatFileStep::kWrite, path_},  {PlatFileStep::kSync, path_},
                        {PlatFileStep::kSyncDir, dir_}, {PlatFileStep::kCreate, path_}, {PlatFileStep::kWrite, path_},
                        {PlatFileStep::kSync, path_}};
    EXPECT_EQ(steps_, want);
    fail_at_ = PlatFileStep::kSync;
    EXPECT_EQ(plat_append_file(path_, "c\n", 2, 0600, true), EIO);
    const std::string outside = dir_ + "/outside";
    std::ofstream(outside) << "keep";
    fs::create_symlink(outside, dir_ + "/link");
    fail_at_ = static_cast<PlatFileStep>(-1);
    EXPECT_NE(plat_append_file(dir_ + "/link", "x", 1, 0600, true), 0);
    EXPECT_EQ(read(outside), "keep");
}

}  // namespace
