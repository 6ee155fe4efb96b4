#include "audio/fsk.h"

#include "core/con.h"
#include "core/timer.h"

void fsk_process_input_block(const std::int16_t* samples) {
    fsk_demodulate_block(samples);
    con_post_tone_display(1, 0);
    timer_scan_dwell_block();
}

void fsk_clear_display_levels() {
    fsk_clear_levels();
    con_post_tone_display(1, 0);
}
