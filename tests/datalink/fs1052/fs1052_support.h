// Helpers shared by the data-link tests: a link with its hooks captured.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "datalink/fs1052/fs1052.h"

// A link whose hooks record what it does.
struct CapturedLink {
    Fs1052Link link;
    std::vector<std::vector<std::uint8_t>> sent;  // one entry per transmission
    std::vector<std::string> rates;               // mode names, in order
    std::string log;                              // every log text, concatenated
    int modem_resets = 0;

    explicit CapturedLink(const char* local = "LOCAL", const char* remote = "REMOTE") {
        link.fs1052_set_local_address(local, static_cast<int>(std::string(local).size()));
        link.fs1052_set_remote_address(remote, static_cast<int>(std::string(remote).size()));
        link.fs1052_set_send_callback([this](const std::uint8_t* b, int n) { sent.emplace_back(b, b + n); });
        link.fs1052_set_rate_callback([this](const char* name) { rates.emplace_back(name); });
        link.fs1052_set_log_callback([this](const char* text) { log += text; });
        link.fs1052_set_parser_reset_callback([this] { ++modem_resets; });
    }
    void feed(const std::vector<std::uint8_t>& bytes) {
        for (std::uint8_t b : bytes) link.fs1052_parse_byte(b);
    }
    // What a modem delivers after a transmission: the flush decodes as zeros.
    void feed_with_flush(const std::vector<std::uint8_t>& bytes) {
        feed(bytes);
        for (int i = 0; i < 22; ++i) link.fs1052_parse_byte(0);
    }
    int count(const std::string& needle) const {
        int n = 0;
        for (std::size_t p = log.find(needle); p != std::string::npos; p = log.find(needle, p + 1)) ++n;
        return n;
    }
};

// The message pump the data-machine tests share (fs1052_pump_support.cpp).
//
// `msg` queued with `user_message_id` and made the current transmit
// message, its first series built; returns its slot.
int fs1052_start_message(Fs1052Link& link, const std::vector<std::uint8_t>& msg, int user_message_id);
// The peer's announcement of its message `id` of `bytes` bytes, `frames`
// frames of `per_frame` bytes to come, as the parser hands it over (a type-3
// frame with a herald and the message information).
Fs1052ControlFrame fs1052_announcement(int id, int bytes, int frames, int per_frame = 100);
// One series of `frames` full frames of `per_frame` bytes stored on the
// receiving link as the parser hands them over, the last sequence number
// first, the frames' offsets running on from `first_offset`.
void fs1052_store_series(Fs1052Link& link, int frames, int per_frame, std::uint32_t first_offset = 0);

inline Fs1052LinkSettings fs1052_default_parameters() {
    Fs1052LinkSettings p{};
    p.immediate_mode = 0;
    p.negotiation_mode = 0;
    p.arq_mode = 0;
    p.start_mode = 6;
    p.bytes_per_frame = 100;
    p.retries = 20;
    p.trace = 1;
    p.broadcast_rate = 6;
    p.broadcast_transmissions = 1;
    p.min_arq_rate = 75;
    return p;
}
