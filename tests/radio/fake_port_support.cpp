#include "radio/fake_port_support.h"

#include <memory>

#include "platform/plat_time.h"

#include "radio/radio.h"

namespace {
std::mutex g_timeline_lock;
std::vector<std::string> g_timeline;
}  // namespace

std::vector<std::string> timeline() {
    std::lock_guard<std::mutex> lock(g_timeline_lock);
    return g_timeline;
}
void timeline_clear() {
    std::lock_guard<std::mutex> lock(g_timeline_lock);
    g_timeline.clear();
}
void timeline_note(const std::string& what) {
    std::lock_guard<std::mutex> lock(g_timeline_lock);
    g_timeline.push_back(what);
}

TimelineSleeper::TimelineSleeper() {
    plat_set_sleeper([](int ms) { timeline_note("pause " + std::to_string(ms)); });
}
TimelineSleeper::~TimelineSleeper() { plat_set_sleeper(nullptr); }

void FakePort::note(const std::string& what) {
    journal_.push_back(what);
    timeline_note(name_ + " " + what);
}

void FakePort::push_input(const std::string& bytes) {
    std::lock_guard<std::mutex> lock(lock_);
    pending_ += bytes;
}

std::vector<std::string> FakePort::writes() {
    std::lock_guard<std::mutex> lock(lock_);
    return writes_;
}

std::vector<std::string> FakePort::journal() {
    std::lock_guard<std::mutex> lock(lock_);
    return journal_;
}

void FakePort::clear_journal() {
    std::lock_guard<std::mutex> lock(lock_);
    journal_.clear();
    writes_.clear();
}

bool FakePort::set_comm_port(int n) {
    std::lock_guard<std::mutex> lock(lock_);
    if (open_ || n < 1) return false;
    port_ = n;
    note("port " + std::to_string(n));
    return true;
}
int FakePort::comm_port() const {
    std::lock_guard<std::mutex> lock(lock_);
    return port_;
}
bool FakePort::set_settings(const std::string& text) {
    std::lock_guard<std::mutex> lock(lock_);
    SerialSettings s;
    if (!plat_serial_parse_settings(text, &s)) return false;
    settings_ = text;
    note("settings " + text);
    return true;
}
std::string FakePort::settings() const {
    std::lock_guard<std::mutex> lock(lock_);
    return settings_;
}
bool FakePort::set_port_open(bool open) {
    std::lock_guard<std::mutex> lock(lock_);
    if (open == open_) return true;
    if (open && refuse_ports.count(port_)) return false;
    open_ = open;
    note(open ? "open " + std::to_string(port_) : "close");
    return true;
}
bool FakePort::port_open() const {
    std::lock_guard<std::mutex> lock(lock_);
    return open_;
}
bool FakePort::set_input_mode(int mode) {
    std::lock_guard<std::mutex> lock(lock_);
    mode_ = mode;
    note("mode " + std::to_string(mode));
    return true;
}
int FakePort::input_mode() const {
    std::lock_guard<std::mutex> lock(lock_);
    return mode_;
}
bool FakePort::set_input_len(int len) {
    std::lock_guard<std::mutex> lock(lock_);
    len_ = len;
    note("len " + std::to_string(len));
    return true;
}
int FakePort::input_len() const {
    std::lock_guard<std::mutex> lock(lock_);
    return len_;
}
bool FakePort::set_handshaking(int hs) {
    std::lock_guard<std::mutex> lock(lock_);
    hs_ = hs;
    note("hs " + std::to_string(hs));
    return true;
}
int FakePort::handshaking() const {
    std::lock_guard<std::mutex> lock(lock_);
    return hs_;
}
bool FakePort::set_break(bool on) {
    std::lock_guard<std::mutex> lock(lock_);
    if (!open_) return false;
    note(on ? "break 1" : "break 0");
    return true;
}
int FakePort::in_buffer_count() {
    std::lock_guard<std::mutex> lock(lock_);
    if (!open_ || fail_reads) return -1;
    return static_cast<int>(pending_.size());
}
bool FakePort::input(std::vector<std::uint8_t>* out) {
    std::lock_guard<std::mutex> lock(lock_);
    if (!open_ || fail_reads) return false;
    out->insert(out->end(), pending_.begin(), pending_.end());
    pending_.clear();
    return true;
}
bool FakePort::output(const std::uint8_t* data, std::size_t n) {
    std::string bytes(reinterpret_cast<const char*>(data), n);
    {
        std::lock_guard<std::mutex> lock(lock_);
        if (!open_) return false;
        writes_.push_back(bytes);
    }
    timeline_note(name_ + " write " + bytes);
    if (on_output) on_output(bytes);
    return true;
}
bool FakePort::set_rts_enable(bool on) {
    std::lock_guard<std::mutex> lock(lock_);
    rts_ = on;
    note(on ? "rts 1" : "rts 0");
    return true;
}
bool FakePort::rts_enable() const {
    std::lock_guard<std::mutex> lock(lock_);
    return rts_;
}
bool FakePort::set_dtr_enable(bool on) {
    std::lock_guard<std::mutex> lock(lock_);
    dtr_ = on;
    note(on ? "dtr 1" : "dtr 0");
    return true;
}
bool FakePort::dtr_enable() const {
    std::lock_guard<std::mutex> lock(lock_);
    return dtr_;
}
std::string FakePort::last_error() const { return "refused by the test"; }

FakePorts install_fake_ports() {
    auto cat = std::make_unique<FakePort>("CAT");
    auto alt = std::make_unique<FakePort>("ALT");
    auto atu = std::make_unique<FakePort>("ATU");
    auto antsw = std::make_unique<FakePort>("ANTSW");
    FakePorts f{cat.get(), alt.get(), atu.get(), antsw.get()};
    radio_replace_port(RADIO_PORT_CAT, std::move(cat));
    radio_replace_port(RADIO_PORT_ALT_PTT, std::move(alt));
    radio_replace_port(RADIO_PORT_ATU, std::move(atu));
    radio_replace_port(RADIO_PORT_ANTSW, std::move(antsw));
    return f;
}
