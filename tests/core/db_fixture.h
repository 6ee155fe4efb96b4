// A fresh station database in a temporary folder of its own, a recording
// console and a fixed clock, for the database tests.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/db.h"
#include "platform/plat_notice.h"
#include "platform/plat_time.h"
#include "support/scratch.h"
#include "support/test_console.h"

// 2026-12-18 12:00:00 UTC.
constexpr std::time_t kDbTestNow = 1797595200;

class DbTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = test_scratch_path("dbtest.XXXXXX");
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        file_ = dir_ + "/ALE.DAT";
        now_ = kDbTestNow;
        plat_set_clock([this] { return now_; });
        plat_set_notice_handler([this](const std::string& t) { notices_.push_back(t); });
        db_reset_for_test();
        db_set_file_name(file_.c_str());
        db_load();
    }
    void TearDown() override {
        plat_set_notice_handler(nullptr);
        plat_set_clock(nullptr);
        db_reset_for_test();
        db_set_file_name(nullptr);
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    bool file_exists(const std::string& path) const { return std::filesystem::exists(path); }

    std::vector<unsigned char> read_bytes(const std::string& path) const {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    void write_bytes(const std::string& path, const std::vector<unsigned char>& bytes) const {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    // Reloads the database from its file as at start-up.
    void reload() {
        db_reset_for_test();
        db_load();
    }

    RecordingConsole console_;
    std::string dir_;
    std::string file_;
    std::time_t now_ = kDbTestNow;
    std::vector<std::string> notices_;
};
