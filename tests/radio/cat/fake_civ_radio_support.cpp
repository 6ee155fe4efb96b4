#include "radio/cat/fake_civ_radio_support.h"

#include <unistd.h>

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

}  // namespace

FakeCivRadio::FakeCivRadio(TestPty& pty, std::uint8_t address, std::function<void(const std::string&)> note)
    : pty_(pty), address_(address), note_(std::move(note)), thread_([this] { run(); }) {}

FakeCivRadio::~FakeCivRadio() {
    stop_ = true;
    thread_.join();
}

void FakeCivRadio::run() {
    while (!stop_.load()) {
        std::vector<std::uint8_t> got = pty_.read(1, 20);
        pending_.insert(pending_.end(), got.begin(), got.end());
        for (;;) {
            std::size_t end = 0;
            while (end < pending_.size() && pending_[end] != 0xFD) ++end;
            if (end == pending_.size()) break;
            std::vector<std::uint8_t> f(pending_.begin(), pending_.begin() + static_cast<long>(end) + 1);
            pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(end) + 1);
            // A second whole frame already waiting: sent before our answer.
            bool more = false;
            for (std::uint8_t b : pending_) more = more || b == 0xFD;
            if (more) ++early_;
            frame(f);
        }
    }
}

void FakeCivRadio::frame(const std::vector<std::uint8_t>& f) {
    // FE FE to-address from-address command ... FD
    if (f.size() < 6 || f[0] != 0xFE || f[1] != 0xFE || f[2] != address_ || f[3] != 0xE0) {
        ++bad_;
        return;
    }
    note_("CAT " + hex(f));
    pty_.write(f);  // the bus echo comes first
    usleep(2000);
    // Whatever the station writes now, it wrote on the echo.
    std::vector<std::uint8_t> got = pty_.read(0, 0);
    pending_.insert(pending_.end(), got.begin(), got.end());
    for (std::uint8_t b : pending_) {
        if (b == 0xFD) {
            ++early_;
            break;
        }
    }
    const std::vector<std::uint8_t> command(f.begin() + 4, f.end() - 1);
    bool refused = false;
    {
        std::lock_guard<std::mutex> hold(lock_);
        for (const auto& r : refused_) refused = refused || r == command;
    }
    pty_.write(std::vector<std::uint8_t>{0xFE, 0xFE, 0xE0, address_, std::uint8_t(refused ? 0xFA : 0xFB), 0xFD});
}
