// Ten-Tec RX-330, RX-331 and RX-340 receivers (RadioModel 106, 107, 108):
// one ASCII command set, "$1" (radio address 1), a letter, the value as
// text, CR. The three models send the same bytes; only their set-up log
// lines name them apart.
#pragma once

void cat_rx330_set_freq(int hz);           // $1F MHz with six decimals
void cat_rx330_set_mode(int mode);         // $1D + detector digit; FSK, 8 and above nothing
void cat_rx330_remote_on();                // $1*R1
void cat_rx330_remote_off();               // $1*R0
void cat_rx330_init();                     // remote on
void cat_rx330_release();                  // remote off
void cat_rx330_set_filter(double hz);      // $1I kHz, two decimals, 0.10 .. 16.00
void cat_rx330_set_passband(double khz);   // $1P kHz, three decimals, within +-2 kHz
void cat_rx330_set_notch(int hz);          // $1N Hz, within +-2000 Hz
void cat_rx330_set_squelch(double level);  // $1Q0 whatever the level
void cat_rx330_set_att_on();               // $1K1
void cat_rx330_set_att_off();              // $1K3
void cat_rx330_set_agc(int speed);         // M3 (0, 1), M2 (2), M1 (3 and above); no address
void cat_rx330_parse_reply(const char* line, int length);

// Set-up of model 106, 107 or 108.
bool cat_rx330_setup(int model);
