// A fresh working directory for one test, as the station runs in one:
// made under the temporary folder, entered, and left and removed again.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

class ScopedWorkDir {
public:
    explicit ScopedWorkDir(const std::string& prefix)
        : old_(std::filesystem::current_path()),
          dir_(std::filesystem::temp_directory_path() /
               (prefix + "_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
        std::filesystem::create_directories(dir_);
        std::filesystem::current_path(dir_);
    }
    ~ScopedWorkDir() {
        std::filesystem::current_path(old_);
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    ScopedWorkDir(const ScopedWorkDir&) = delete;
    ScopedWorkDir& operator=(const ScopedWorkDir&) = delete;
    const std::filesystem::path& dir() const { return dir_; }

private:
    std::filesystem::path old_, dir_;
};
