// RF350 transceiver line (RadioModel 86 RF350, 87 RF350ALK, 88
// RF350ALK_AUD2, 89 RF350KWT). The RF350 has no commands (keyed by the
// lines). The RF350ALK models take short ASCII commands ending with LF, a
// one-byte "K"/"U" keep-alive every 3 s that follows the keying, and a
// band-pass bypass for scanning; the AUD2 variant also moves its audio
// input to H2 while transmitting. The RF350KWT takes "$1" commands ending
// with CR.
#pragma once

// RF350 (86): every builder empty.
void cat_rf350_init();
void cat_rf350_set_freq(int hz);
void cat_rf350_set_tx_freq(int hz);
void cat_rf350_set_mode(int mode);
void cat_rf350_ptt_on();
void cat_rf350_ptt_off();
void cat_rf350_poll();
void cat_rf350_parse_reply(const char* line, int length);

// RF350ALK and RF350ALK_AUD2 (87, 88).
void cat_rf350alk_init();                  // '?' LF, then the receive keep-alive
void cat_rf350alk_identify();              // '?' LF
void cat_rf350alk_set_freq(int hz);        // F + 10 Hz units, seven digits, LF
void cat_rf350alk_set_mode(int mode);      // M1..M6 LF; modes without a row nothing
void cat_rf350alk_set_agc(int speed);      // A1..A4 LF
void cat_rf350alk_set_audio_input(int n);  // H1..H4 LF
void cat_rf350alk_mute();                  // (0 LF
void cat_rf350alk_unmute();                // (1 LF
void cat_rf350alk_bypass_on();             // ,1 LF
void cat_rf350alk_bypass_off();            // ,0 LF
void cat_rf350alk_ptt_on();                // K LF, then the transmit keep-alive
void cat_rf350alk_ptt_off();               // U, then the receive keep-alive
// The keep-alives: one byte K or U, and EV_RADIO_TX_POLL_TIMER 3 s again.
void cat_rf350alk_poll_tx();
void cat_rf350alk_poll_rx();
void cat_rf350alk_on_timer(int id);                           // empty
void cat_rf350alk_parse_reply(const char* line, int length);  // empty

// RF350KWT (89).
void cat_rf350kwt_init();              // empty
void cat_rf350kwt_set_freq(int hz);    // $1F MHz six decimals CR
void cat_rf350kwt_set_mode(int mode);  // $1M1..$1M6 CR
void cat_rf350kwt_ptt_on();            // $1,K1 CR
void cat_rf350kwt_ptt_off();           // $1,K0 CR
void cat_rf350kwt_remote_off();        // $1,Q1 CR
void cat_rf350kwt_remote_on();         // $1,Q0 CR
void cat_rf350kwt_on_timer(int id);    // empty
void cat_rf350kwt_parse_reply(const char* line, int length);

// The operations of radio control for models 86..89.
bool cat_rf350_setup(int model);
void cat_rf350_family_tune(int model, int rx_hz, int tx_hz, int rx_mode);
void cat_rf350_family_ptt_on(int model, bool by_command);
void cat_rf350_family_ptt_off(int model);
void cat_rf350_family_release(int model);
void cat_rf350_family_parse_reply(int model, const char* line, int length);
void cat_rf350_family_mute(int model);
void cat_rf350_family_unmute(int model);
// The band-pass bypass of the RF350ALK models (scan start, split step).
void cat_rf350_family_bypass(int model, bool on);
void cat_rf350_family_poll(int model, bool keyed);
