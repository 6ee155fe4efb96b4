// A small CI-V radio at the far end of a pseudo-terminal: it takes every
// frame addressed to it, echoes it the way the shared CI-V bus does, and
// answers FB. It knows the framing from the radio's side only and shares
// nothing with the station's builders.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "radio/pty_support.h"

class FakeCivRadio {
public:
    // address: the radio's CI-V address; note: where each frame received
    // is written ("CAT FE FE ..."), from the radio's thread.
    FakeCivRadio(TestPty& pty, std::uint8_t address, std::function<void(const std::string&)> note);
    ~FakeCivRadio();

    // Frames that arrived before the radio had answered the one before
    // (the station did not wait for the reply).
    int early_frames() const { return early_.load(); }
    // Frames not addressed to the radio or not well formed.
    int bad_frames() const { return bad_.load(); }
    // Commands (the bytes after the addresses, without FD) this radio
    // cannot do: answered FA, "not good", as a radio without the command
    // does. Set before the station sends anything.
    void refuse(std::vector<std::uint8_t> command) {
        std::lock_guard<std::mutex> hold(lock_);
        refused_.push_back(std::move(command));
    }

private:
    void run();
    void frame(const std::vector<std::uint8_t>& f);

    TestPty& pty_;
    std::uint8_t address_;
    std::function<void(const std::string&)> note_;
    std::atomic<bool> stop_{false};
    std::atomic<int> early_{0};
    std::atomic<int> bad_{0};
    std::vector<std::uint8_t> pending_;
    std::mutex lock_;
    std::vector<std::vector<std::uint8_t>> refused_;
    std::thread thread_;
};
