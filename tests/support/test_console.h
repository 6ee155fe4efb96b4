// Test fixture pieces shared by every area: a console sink that records
// what the station prints and posts, and a sleeper that never sleeps.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "core/con.h"
#include "platform/plat_time.h"

class RecordingConsole : public ConsoleSink {
public:
    RecordingConsole() {
        con_clear_screen();
        con_attach(this);
    }
    ~RecordingConsole() override { con_attach(nullptr); }

    void invalidate() override {
        std::lock_guard<std::mutex> lock(mutex_);
        ++invalidations_;
    }
    void post(int message, std::intptr_t a, std::intptr_t b) override {
        std::lock_guard<std::mutex> lock(mutex_);
        posts_.push_back({message, a, b});
    }
    void line_added(std::string_view text) override {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.emplace_back(text);
    }

    struct Post {
        int message;
        std::intptr_t a, b;
    };
    // Every con_print text, oldest first.
    std::vector<std::string> lines() {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }
    std::vector<Post> posts() {
        std::lock_guard<std::mutex> lock(mutex_);
        return posts_;
    }
    int count_lines(const std::string& text) {
        std::lock_guard<std::mutex> lock(mutex_);
        int n = 0;
        for (const auto& l : lines_) n += l == text;
        return n;
    }
    int invalidations() {
        std::lock_guard<std::mutex> lock(mutex_);
        return invalidations_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
    std::vector<Post> posts_;
    int invalidations_ = 0;
};

// Makes every plat_sleep_ms return at once and records the pauses asked for.
class NoSleep {
public:
    NoSleep() {
        plat_set_sleeper([this](int ms) {
            std::lock_guard<std::mutex> lock(mutex_);
            pauses_.push_back(ms);
        });
    }
    ~NoSleep() { plat_set_sleeper(nullptr); }
    std::vector<int> pauses() {
        std::lock_guard<std::mutex> lock(mutex_);
        return pauses_;
    }

private:
    std::mutex mutex_;
    std::vector<int> pauses_;
};
