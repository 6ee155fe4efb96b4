// Ten-Tec RX320 receiver (RadioModel 105): tuned by coarse, fine and BFO
// words computed from the frequency and mode; commands are a letter,
// binary bytes and CR, queued with radio_send. "DSP START" from the radio
// sends the start settings again.
#pragma once

struct ChannelRecord;

struct Rx320Tuning {
    int coarse;
    int fine;
    int bfo;
};
// False for a mode without offsets (11, 12, 14..22, above 23).
bool cat_rx320_tuning(int hz, int mode, Rx320Tuning* out);
char cat_rx320_mode_char(int mode);

void cat_rx320_set_mode(int mode);            // M char
void cat_rx320_set_filter(int code);          // W code
void cat_rx320_set_agc(int arg);              // G '1'/'2'/'3'
void cat_rx320_set_tuning(int hz, int mode);  // N coarse fine BFO
void cat_rx320_set_line_level(int level);     // A 00 attenuation
// Stores the level and sends V 00 attenuation, trunc((100 - level) x 0.63).
void cat_rx320_set_volume(int level);
void cat_rx320_mute();    // V 00 3F; the stored level stays
void cat_rx320_unmute();  // the stored level
void cat_rx320_tune(const ChannelRecord& ch);
void cat_rx320_init();            // the start settings
void cat_rx320_on_timer(int id);  // empty
void cat_rx320_parse_reply(const char* line, int length);
int cat_rx320_stored_volume();

bool cat_rx320_setup();
