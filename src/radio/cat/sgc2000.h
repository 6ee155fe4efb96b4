// SGC-2000 transceiver (RadioModel 58): the station writes each channel
// into the radio's channel memory and tunes by selecting the memory
// channel. Frames: a header whose low nibble N counts the bytes that
// follow before the check byte, a command code, data, and a check byte
// (the sum of bytes 1..N modulo 256). The radio's date and time replies
// are BCD.
#pragma once

#include <cstdint>

struct ChannelRecord;

enum Sgc2000ClockState : int {
    SGC_CLOCK_IDLE = 0,
    SGC_CLOCK_DATE_REQUESTED = 1,
    SGC_CLOCK_TIME_REQUESTED = 2,
    SGC_CLOCK_DONE = 3,
};

// The radio's clock as its replies give it.
struct Sgc2000Clock {
    int zero;     // always 0
    int time[3];  // third, fourth and fifth byte of the time reply
    int date[2];  // third and fourth byte of the date reply
    int year;     // four digits, 1970..2069
};

// Packed BCD at 100 Hz resolution, least significant pair first.
void cat_sgc2000_freq_bcd(int hz, std::uint8_t out[3]);
std::uint8_t cat_sgc2000_channel_byte(int channel);

void cat_sgc2000_init();  // 11 88 88 00
void cat_sgc2000_program_channel(const ChannelRecord& ch);
void cat_sgc2000_select_channel(int channel);
void cat_sgc2000_request_date();  // 01 97 97; clock state 1
void cat_sgc2000_request_time();  // 01 96 96; clock state 2
// Every channel 1..256 in use, 100 ms apart, then the date request.
void cat_sgc2000_program_all();
void cat_sgc2000_parse_reply(const char* line, int length);

int cat_sgc2000_clock_state();
Sgc2000Clock cat_sgc2000_clock();
void cat_sgc2000_reset_for_test();

bool cat_sgc2000_setup();
