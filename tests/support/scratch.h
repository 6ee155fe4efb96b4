// The test programs' scratch space: one temporary folder for the whole
// test process, made at start under $TMPDIR (or /tmp) and named in TMPDIR
// for the rest of the process, so that every temporary file of the tests,
// of the code under test and of the processes they start lands in it. The
// folder is removed when the program ends (a listener removes it even when
// a test fails); each test may ask for a folder of its own inside it,
// removed when the test ends. HFSTATION_TEST_KEEP=1 keeps the folder (its
// path is printed), for a look at what the tests wrote, pictures included.
//
// A death test's child inherits its parent's folder and leaves it alone.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace test_scratch_detail {

struct State {
    std::filesystem::path root;  // empty until set up, or in a death test's child
    std::filesystem::path test;  // the running test's own folder, once asked for
    pid_t owner = -1;
    bool keep = false;
    bool told = false;
};

inline State& state() {
    static State s;
    return s;
}

inline void remove_tree(const std::filesystem::path& p) {
    std::error_code ignored;
    if (!p.empty()) std::filesystem::remove_all(p, ignored);
}

// Removes the test's folder when the test ends, however it ended, and the
// whole folder when the program ends.
class Listener : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override {
        State& s = state();
        if (!s.keep) remove_tree(s.test);
        s.test.clear();
    }
    void OnTestProgramEnd(const ::testing::UnitTest&) override;
};

// Once by the listener, once more at the very end (what was written in
// between, by a library's clean-up, goes too).
inline void finish() {
    State& s = state();
    if (s.root.empty() || s.owner != ::getpid()) return;
    if (!s.keep) {
        remove_tree(s.root);
    } else if (!s.told) {
        std::fprintf(stderr, "test scratch kept in %s\n", s.root.c_str());
        s.told = true;
    }
}

inline void Listener::OnTestProgramEnd(const ::testing::UnitTest&) { finish(); }

// A test's full name as one folder name: a parameterised test's "/N"
// becomes "_N", so the name cannot reach outside the folder.
inline std::string folder_name(const ::testing::TestInfo& info) {
    std::string name = std::string(info.test_suite_name()) + "." + info.name();
    for (char& c : name)
        if (c == '/' || c == '\0') c = '_';
    if (name.size() > 200) name.resize(200);
    return name;
}

}  // namespace test_scratch_detail

// Makes the process's folder and points TMPDIR and XDG_RUNTIME_DIR (Qt
// makes its runtime folder there) into it. Called first in main(), before
// InitGoogleTest; the listener is added after it. False when no folder
// could be made (the tests then fail on their own temporary files).
inline bool test_scratch_setup(int argc, char** argv) {
    using namespace test_scratch_detail;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--gtest_internal_run_death_test", 31) == 0) return true;
    State& s = state();
    const char* keep = std::getenv("HFSTATION_TEST_KEEP");
    s.keep = keep != nullptr && std::string(keep) == "1";
    std::error_code ec;
    std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec) base = "/tmp";
    // Short: the radio tests' plug-in link must fit a 30-character name.
    std::string pattern = (base / "hf-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror("test scratch: mkdtemp");
        return false;
    }
    s.root = pattern;
    s.owner = ::getpid();
    const std::filesystem::path runtime = s.root / "runtime";
    ::mkdir(runtime.c_str(), 0700);
    ::setenv("TMPDIR", s.root.c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    return true;
}

// Registers the listener; after InitGoogleTest.
inline void test_scratch_listen() {
    ::testing::UnitTest::GetInstance()->listeners().Append(new test_scratch_detail::Listener);
}

// Removes the process's folder (the listener does it too); returns rc, for
// `return test_scratch_end(RUN_ALL_TESTS());`.
inline int test_scratch_end(int rc) {
    test_scratch_detail::finish();
    return rc;
}

// The process's folder (TMPDIR): for what outlives one test.
inline std::filesystem::path test_scratch_root() { return std::filesystem::temp_directory_path(); }

// The running test's own folder, made on first use and removed when the
// test ends; outside a test, the process's folder.
inline std::filesystem::path test_scratch_dir() {
    using namespace test_scratch_detail;
    State& s = state();
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    if (info == nullptr) return test_scratch_root();
    if (s.test.empty()) {
        s.test = test_scratch_root() / folder_name(*info);
        std::error_code ignored;
        std::filesystem::create_directories(s.test, ignored);
    }
    return s.test;
}

// A fresh folder of its own under the process's folder, from a tag
// ("tag-XXXXXX"); empty when it could not be made.
inline std::string test_scratch_mkdtemp(const std::string& tag) {
    std::string pattern = (test_scratch_root() / (tag + "-XXXXXX")).string();
    return ::mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
}

// A path under the process's folder, for a name or a mkdtemp pattern.
inline std::string test_scratch_path(const std::string& name) { return (test_scratch_root() / name).string(); }
