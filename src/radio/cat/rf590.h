// RF-590 receiver: RadioModel 110 (RF590) takes 10-byte binary frames
// (sync pair FF F5, address header with its XOR check, a two-byte body,
// CRC-16/XMODEM high byte first); 111 (RF590A) takes "$1," ASCII commands
// ending with CR. For both any reply releases the command in flight.
#pragma once

#include <cstdint>

// CRC-16, polynomial 0x1021, initial 0, no reflection, no final XOR.
std::uint16_t cat_rf590_crc(const std::uint8_t* data, int n);
void cat_rf590_build_frame(std::uint8_t addr1, std::uint8_t addr2, std::uint8_t length, std::uint8_t code,
                           std::uint8_t value);
void cat_rf590_set_freq(int hz);    // frames C1, C3, C5, C7: two BCD digits each
void cat_rf590_set_mode(int mode);  // frame C9; modes without a code nothing
void cat_rf590_parse_reply(const char* line, int length);

void cat_rf590a_set_freq(int hz);           // $1,F MHz six decimals
void cat_rf590a_set_mode(int mode);         // $1,D + detector digit
void cat_rf590a_set_filter(double hz);      // $1,I kHz one decimal, 0.15 .. 16
void cat_rf590a_set_att_on();               // $1,A20
void cat_rf590a_set_att_off();              // $1,A0
void cat_rf590a_set_attenuation(int db);    // $1,A + number
void cat_rf590a_set_agc(int speed);         // $1,A4 A3 A2 A1 A5 A6 by speed 0..5
void cat_rf590a_set_noise_blanker(int on);  // $1,N1 / $1,N0
void cat_rf590a_set_passband(double khz);   // $1,B kHz three decimals, within +-9.99
void cat_rf590a_parse_reply(const char* line, int length);

// The operations of radio control for models 110 and 111.
void cat_rf590_family_tune(int model, int hz, int mode);
void cat_rf590_family_att(int model, bool on);  // RF590A only
void cat_rf590_family_parse_reply(int model, const char* line, int length);
// Set-up of model 110 or 111.
bool cat_rf590_setup(int model);
