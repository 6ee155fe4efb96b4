#include "audio/snd_stream_support.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "audio/snd.h"
#include "audio/snd_tones.h"
#include "platform/plat_audio.h"

std::vector<std::int16_t> word_audio(AleWord w) {
    std::uint8_t sym[kSymbolsPerWord];
    ale_word_to_tribits(w, sym);
    std::vector<std::int16_t> out;
    for (std::uint8_t s : sym) out.insert(out.end(), ToneTables[s].begin(), ToneTables[s].end());
    return out;
}

bool SndStreamTest::wait_for(const std::function<bool()>& cond, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (cond()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return cond();
}

void SndStreamTest::use_sockets(bool paced_output) {
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, rx_), 0);
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, tx_), 0);
    small_send_buffer();
    plat_audio_use_stream(rx_[0], tx_[0], paced_output);
}

void SndStreamTest::small_send_buffer() {
    const int small = 4096;
    setsockopt(tx_[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
}

void SndStreamTest::write_rx(const std::vector<std::int16_t>& s) {
    const char* p = reinterpret_cast<const char*>(s.data());
    std::size_t left = s.size() * 2;
    while (left > 0) {
        const ssize_t w = write(rx_[1], p, left);
        ASSERT_GT(w, 0);
        p += w;
        left -= static_cast<std::size_t>(w);
    }
}

void SndStreamTest::start_reader() {
    reading_ = true;
    reader_ = std::thread([this] {
        std::vector<char> bytes;
        char buf[4096];
        while (reading_) {
            pollfd p{tx_[1], POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            const ssize_t n = read(tx_[1], buf, sizeof buf);
            if (n <= 0) break;
            bytes.insert(bytes.end(), buf, buf + n);
            const std::size_t whole = bytes.size() / 2;
            std::lock_guard<std::mutex> hold(lock_);
            const auto* s = reinterpret_cast<const std::int16_t*>(bytes.data());
            captured_.insert(captured_.end(), s, s + whole);
            bytes.erase(bytes.begin(), bytes.begin() + static_cast<long>(whole * 2));
        }
    });
}

void SndStreamTest::stop_reader() {
    reading_ = false;
    if (reader_.joinable()) reader_.join();
}

std::vector<std::int16_t> SndStreamTest::captured() {
    std::lock_guard<std::mutex> hold(lock_);
    return captured_;
}

std::size_t SndStreamTest::captured_size() {
    std::lock_guard<std::mutex> hold(lock_);
    return captured_.size();
}

void SndStreamTest::close_stream() {
    stop_reader();
    snd_close();
    for (int* fd : {&rx_[0], &rx_[1], &tx_[0], &tx_[1], &rx_file_}) {
        if (*fd >= 0) close(*fd);
        *fd = -1;
    }
}
