// A recording serial port for the radio tests: what was written, which
// lines moved and when, and ports that refuse to open.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/plat_serial.h"

class FakePort : public CommPort {
public:
    explicit FakePort(std::string name) : name_(std::move(name)) {}

    // Port numbers whose open fails ("held by another program").
    std::set<int> refuse_ports;
    // Bytes the "device" has sent, handed out by input().
    void push_input(const std::string& bytes);
    // Makes in_buffer_count and input fail until cleared.
    bool fail_reads = false;
    // Called after each write is recorded (outside the port's lock).
    std::function<void(const std::string&)> on_output;

    // Every write, whole, in order.
    std::vector<std::string> writes();
    // Journal of changes: "open 3", "close", "settings 4800,N,8,2", "rts 1",
    // "dtr 0", "hs 2", "break 1", "mode 1", "len 0", "port 3".
    std::vector<std::string> journal();
    void clear_journal();

    bool set_comm_port(int n) override;
    int comm_port() const override;
    bool set_settings(const std::string& text) override;
    std::string settings() const override;
    bool set_port_open(bool open) override;
    bool port_open() const override;
    bool set_input_mode(int mode) override;
    int input_mode() const override;
    bool set_input_len(int len) override;
    int input_len() const override;
    bool set_handshaking(int hs) override;
    int handshaking() const override;
    bool set_break(bool on) override;
    int in_buffer_count() override;
    bool input(std::vector<std::uint8_t>* out) override;
    bool output(const std::uint8_t* data, std::size_t n) override;
    bool set_rts_enable(bool on) override;
    bool rts_enable() const override;
    bool set_dtr_enable(bool on) override;
    bool dtr_enable() const override;
    std::string last_error() const override;

private:
    void note(const std::string& what);

    mutable std::mutex lock_;
    std::string name_;
    int port_ = 1;
    std::string settings_ = "9600,N,8,1";
    bool open_ = false;
    int mode_ = 0;
    int len_ = 0;
    int hs_ = 0;
    bool rts_ = false;
    bool dtr_ = true;
    std::string pending_;
    std::vector<std::string> writes_;
    std::vector<std::string> journal_;
};

// Installs four fresh fakes as the radio's ports and returns them
// (CAT, ALT PTT, ATU, ANT SW); they stay owned by radio control.
struct FakePorts {
    FakePort* cat;
    FakePort* alt;
    FakePort* atu;
    FakePort* antsw;
};
FakePorts install_fake_ports();

// One timeline across the four fakes and the pauses: "CAT open 1",
// "ALT rts 1", "pause 200", "CAT write <bytes>" ... oldest first.
std::vector<std::string> timeline();
void timeline_clear();
void timeline_note(const std::string& what);

// A sleeper that returns at once and writes each pause into the timeline.
class TimelineSleeper {
public:
    TimelineSleeper();
    ~TimelineSleeper();
};
