#include "radio/cat/cat_common.h"

#include <cstdio>

#include "radio/cat/cat_text.h"
#include "radio/radio.h"

void cat_setup_announced(std::span<const CatSetupStep> steps) {
    for (const CatSetupStep& s : steps) {
        if (s.text != nullptr) cat_setup_line("%s", s.text);
        if (s.action != nullptr) s.action();
        cat_setup_pause();
    }
}

bool cat_setup_reported(const char* name, const char* serial, std::span<const CatSetupStep> steps) {
    cat_setup_line("%s being initialized", name);
    if (!radio_setup_open_cat(serial, '\r', '\r')) return false;
    for (const CatSetupStep& s : steps) {
        if (s.action != nullptr) s.action();
        cat_setup_pause();
        if (s.text != nullptr) cat_setup_line("%s %s", name, s.text);
    }
    cat_setup_line("%s has been initialized", name);
    return true;
}

int cat_jrc_mode_digit(int mode) {
    switch (mode) {
        case 0: return 3;  // LSB
        case 1: return 2;  // USB
        case 2: return 1;  // CW
        case 3:
        case 4: return 5;  // FM
        case 5: return 4;  // AM
        case 7: return 0;  // RTTY
        default: return -1;
    }
}

void cat_jrc_program_channel(const ChannelRecord& ch, int number, int tail) {
    int d = cat_jrc_mode_digit(ch.rx_mode);
    if (d < 0) return;
    char buf[32];
    int n =
        std::snprintf(buf, sizeof buf, "S%.3d%d%d%d%.10d%.3d\r", number, ch.attn == 1 ? 1 : 0, 0, d, ch.rx_freq, tail);
    radio_send(buf, n);
}

void cat_tune_mode_on_change(const ChannelRecord& ch, std::atomic<int>& last, void (*set_freq)(long long),
                             void (*set_mode)(int)) {
    set_freq(ch.rx_freq);
    if (ch.rx_mode != last.load()) set_mode(ch.rx_mode);
    last = ch.rx_mode;
}
