#include "radio/cat/fake_pegasus_support.h"

#include <cstdio>

namespace {

std::string hex(const std::vector<std::uint8_t>& bytes) {
    std::string out;
    char b[4];
    for (std::uint8_t c : bytes) {
        std::snprintf(b, sizeof b, "%s%02X", out.empty() ? "" : " ", c);
        out += b;
    }
    return out;
}

// Length of the command that starts with this letter, carriage return
// included: tuning words take six bytes, modes, DSP and the 'O' setting
// two, everything else one.
std::size_t command_length(std::uint8_t letter) {
    switch (letter) {
        case 'N':
        case 'T': return 8;
        case 'M':
        case 'K':
        case 'O': return 4;
        default: return 3;
    }
}

}  // namespace

FakePegasus::FakePegasus(TestPty& pty, bool silent) : pty_(pty), silent_(silent), thread_([this] { run(); }) {}

FakePegasus::~FakePegasus() {
    stop_ = true;
    thread_.join();
}

std::vector<std::string> FakePegasus::received() {
    std::lock_guard<std::mutex> lock(lock_);
    return received_;
}

void FakePegasus::run() {
    while (!stop_.load()) {
        std::vector<std::uint8_t> got = pty_.read(1, 20);
        pending_.insert(pending_.end(), got.begin(), got.end());
        while (!pending_.empty() && pending_.size() >= command_length(pending_[0])) {
            std::size_t n = command_length(pending_[0]);
            std::vector<std::uint8_t> c(pending_.begin(), pending_.begin() + static_cast<long>(n));
            pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(n));
            command(c);
        }
    }
}

void FakePegasus::command(const std::vector<std::uint8_t>& c) {
    {
        std::lock_guard<std::mutex> lock(lock_);
        received_.push_back(hex(c));
    }
    if (silent_) return;
    if (c[0] == 'X' && c[1] == 'X') pty_.write("DSP START\r");
    else if (c[0] == 'P' && c[1] == '1') pty_.write(" RADIO START\r");
    else if (c[0] == '?' && c[1] == 'S') {
        ++queries_;
        pty_.write("S0000\r");
    }
}
