// The sound card over socket pairs through the stream backend, for the
// sound-card tests: the test plays the radio, writing what the station
// receives and reading, on a thread of its own, what it transmits.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "ale/coding/ale_word.h"

// A frame of four words: TO KLM, its second word, TIS ABC and one more.
inline constexpr AleWord kFrame[] = {
    ale_make_word(2, 'K', 'L', 'M'),
    ale_make_word(2, 'N', 'O', 'P'),
    ale_make_word(5, 'A', 'B', 'C'),
    ale_make_word(4, 'D', 'E', 'F'),
};

// A word as the station plays it: its 49 tribits' tones from the tone tables
// (built by the caller).
std::vector<std::int16_t> word_audio(AleWord w);

class SndStreamTest : public ::testing::Test {
protected:
    // Polls cond every 2 ms until it holds or the limit has passed.
    static bool wait_for(const std::function<bool()>& cond, std::chrono::milliseconds limit = std::chrono::seconds(30));

    // The receive audio from a socket the test writes (unpaced: the writer
    // sets the pace), the transmit audio to a socket the test reads.
    void use_sockets(bool paced_output);
    // What the station has written and the reader not yet read stays
    // small, so the audio read is close to the audio played.
    void small_send_buffer();
    // Writes all of s to the station's receive socket.
    void write_rx(const std::vector<std::int16_t>& s);

    // Reads what the station transmits into captured_ until stopped.
    void start_reader();
    void stop_reader();
    std::vector<std::int16_t> captured();
    std::size_t captured_size();

    // Stops the reader, closes the card and every socket (and rx_file_).
    void close_stream();

    int rx_[2] = {-1, -1};
    int tx_[2] = {-1, -1};
    int rx_file_ = -1;  // the receive audio, where it comes from a file
    std::thread reader_;
    std::atomic<bool> reading_{false};
    std::mutex lock_;
    std::vector<std::int16_t> captured_;  // under lock_
};
