#include "ale/ale_rx.h"
#include "audio/fsk.h"
#include "audio/rec.h"
#include "audio/vad.h"
#include "core/con.h"
#include "core/timer.h"
#include "platform/plat_time.h"

namespace {

bool is_synchronised() { return fsk_is_synchronised() != 0; }

// Audio thread: the display reads the levels published with every block,
// but is asked to repaint at most 15 times a second.
DisplayPacer g_display_pacer;

const AleRxDemodulator kWordReceiverView = {
    fsk_history_entry, is_synchronised, fsk_set_synchronised, fsk_set_sync_offset, fsk_signal_quality, fsk_reset_sync,
    fsk_history_tones,
};

}  // namespace

void fsk_init() {
    fsk_init_twiddles();
    vad_init();
    fsk_reset_timing();
    ale_rx_attach_demodulator(&kWordReceiverView);
    fsk_set_symbol_hook([](void*) { ale_rx_symbol(); });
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
    if (ale_rx_word_sync_seen()) return 2;
    return fsk_signal_present() ? 1 : 0;
}
