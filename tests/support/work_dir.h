// A fresh working directory for one test, as the station runs in one:
// made under the test process's scratch folder, entered, and left and
// removed again.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "support/scratch.h"

class ScopedWorkDir {
public:
    explicit ScopedWorkDir(const std::string& prefix)
        : old_(std::filesystem::current_path()), dir_(test_scratch_mkdtemp(prefix)) {
        if (dir_.empty()) throw std::runtime_error("no working directory for " + prefix);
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
