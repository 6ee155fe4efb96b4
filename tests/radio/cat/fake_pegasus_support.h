// A TT550 Pegasus at the far end of a pseudo-terminal: it cuts the
// station's bytes into commands by their letters, as the radio does,
// announces "DSP START" after a reset and " RADIO START" after 'P1', and
// answers the status query. It shares nothing with the station's builders.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "radio/pty_support.h"

class FakePegasus {
public:
    // silent: the radio never answers (a dead line).
    FakePegasus(TestPty& pty, bool silent);
    ~FakePegasus();

    // Every command received, as hexadecimal, oldest first.
    std::vector<std::string> received();
    int status_queries() const { return queries_.load(); }

private:
    void run();
    void command(const std::vector<std::uint8_t>& c);

    TestPty& pty_;
    bool silent_;
    std::atomic<bool> stop_{false};
    std::atomic<int> queries_{0};
    std::mutex lock_;
    std::vector<std::string> received_;
    std::vector<std::uint8_t> pending_;
    std::thread thread_;
};
