// A pseudo-terminal standing in for the far end of a serial line: the test
// holds the master side and points a port number at the slave's path.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TestPty {
public:
    TestPty();
    ~TestPty();
    TestPty(const TestPty&) = delete;
    TestPty& operator=(const TestPty&) = delete;

    bool ok() const { return master_ >= 0; }
    const std::string& slave_path() const { return slave_; }
    // Bytes the station wrote, waiting up to wait_ms for at least min bytes.
    std::vector<std::uint8_t> read(std::size_t min = 1, int wait_ms = 1000);
    // Bytes the "radio" sends to the station.
    void write(const std::vector<std::uint8_t>& bytes);
    void write(const std::string& text);

private:
    int master_ = -1;
    int keep_slave_ = -1;  // keeps the slave side alive between opens
    std::string slave_;
};

// Output of a shell command (for stty -F).
std::string test_run_command(const std::string& command);
