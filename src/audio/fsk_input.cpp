#include "audio/fsk.h"
#include "audio/rec.h"
#include "audio/snd_link.h"
#include "audio/vad.h"
#include "core/con.h"
#include "core/timer.h"
#include "platform/plat_time.h"

namespace {

// Audio thread: the display reads the levels published with every block,
// but is asked to repaint at most 15 times a second.
DisplayPacer g_display_pacer;

}  // namespace

void fsk_init() {
    fsk_init_twiddles();
    vad_init();
    fsk_reset_timing();
    // The word receiver reads this demodulator's symbols.
    if (void (*attach)() = snd_link_hooks().attach_word_receiver) attach();
}

void fsk_process_input_block(const std::int16_t* samples) {
    rec_write_samples(samples, kFskBlock);
    fsk_demodulate_block(samples);
    if (g_display_pacer.due(plat_monotonic_ms())) con_post_tone_display(1, 0);
    timer_scan_dwell_block();
}

void fsk_clear_display_levels() {
    fsk_clear_levels();
    con_post_tone_display(1, 0);
}

int fsk_dcd_level() {
    if (fsk_is_synchronised()) return 3;
    if (int (*sync_seen)() = snd_link_hooks().word_sync_seen; sync_seen && sync_seen()) return 2;
    return fsk_signal_present() ? 1 : 0;
}
