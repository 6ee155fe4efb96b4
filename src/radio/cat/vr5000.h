// Yaesu VR5000 receiver (RadioModel 76): 5-byte binary commands; a tune
// sends only what changed since the last one.
#pragma once

struct ChannelRecord;

void cat_vr5000_set_freq(int hz);    // 01, 10 MHz digit, then BCD pairs down to 10 Hz
void cat_vr5000_set_mode(int mode);  // 07, code, second byte, 00, 00; others nothing
void cat_vr5000_tune(const ChannelRecord& ch);
void cat_vr5000_init();        // forgets the last tune
void cat_vr5000_remote_on();   // 00 00 00 00 00
void cat_vr5000_remote_off();  // 80 00 00 00 00
void cat_vr5000_parse_reply(const char* line, int length);

bool cat_vr5000_setup();
