// Tuned-only receivers: the EK890 and EK896 (RadioModel 112, 113), the
// Drake R8 (116) and the AR7030 (115). Each tune queues one or two
// commands with radio_send; nothing at set-up, no PTT, no mute, nothing
// at exit.
#pragma once

#include <cstdint>

struct ChannelRecord;

// ---- EK890, EK896 ---------------------------------------------------------------
bool cat_ek890_setup(int model);
// "I3" LSB, "I2" USB, "I5" CW, "I1" AM; null for any other mode.
const char* cat_ek890_mode_letters(int mode);
// LF, "A00F", the RX frequency in Hz, ",", the mode letters, CR.
void cat_ek890_tune(const ChannelRecord& ch);
void cat_ek890_remote_on();
void cat_ek890_remote_off();
void cat_ek890_stub();
void cat_ek890_parse_reply(const char* line, int length);

// ---- Drake R8 -------------------------------------------------------------------
bool cat_draker8_setup();
// "F" and seven digits (10 MHz .. 10 Hz), CR.
void cat_draker8_set_freq(long long hz);
void cat_draker8_set_mode(int mode);
// Frequency every time, mode only when it differs from the last one sent.
void cat_draker8_tune(const ChannelRecord& ch);
void cat_draker8_parse_reply(const char* line, int length);
void cat_draker8_reset_for_test();

// ---- AR7030 ----------------------------------------------------------------------
bool cat_ar7030_setup();
// The 13-byte tune command of a frequency and mode.
void cat_ar7030_command(long long hz, int mode, std::uint8_t out[13]);
void cat_ar7030_tune(const ChannelRecord& ch);
