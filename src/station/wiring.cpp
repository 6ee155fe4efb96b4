#include "station/wiring.h"

#include <mutex>
#include <string>

#include "ale/aqc/aqc.h"
#include "ale/coding/ale_hooks.h"
#include "ale/coding/ale_word.h"
#include "ale/coding/lqa.h"
#include "ale/frames/amd.h"
#include "ale/link/ale_ctrl.h"
#include "ale/link/ale_rooms.h"
#include "ale/words/ale_rx.h"
#include "audio/fsk.h"
#include "audio/mixer.h"
#include "audio/snd_link.h"
#include "commands/mmi.h"
#include "core/con.h"
#include "core/evt.h"
#include "core/timer.h"
#include "datalink/bridge.h"
#include "datalink/pid.h"
#include "datalink/quelm/immq.h"
#include "datalink/quelm/quelm.h"
#include "platform/plat_notice.h"
#include "radio/radio.h"
#include "station/dispatch.h"

namespace {

bool is_synchronised() { return fsk_is_synchronised() != 0; }

// What the word receiver reads of the tone demodulator.
const AleRxDemodulator kWordReceiverView = {
    fsk_history_entry,    is_synchronised, fsk_set_synchronised,     fsk_set_sync_offset,
    fsk_signal_quality,   fsk_reset_sync,  fsk_history_tones,        fsk_offset_hz,
    fsk_offset_coherence, fsk_reread,      fsk_reread_history_entry, fsk_reread_history_tones,
};

void attach_word_receiver() {
    ale_rx_attach_demodulator(&kWordReceiverView);
    fsk_set_symbol_hook([](void*) { ale_rx_symbol(); });
}

void wire() {
    // The link protocol's lower rooms reach the rooms above them.
    ale_install_room_hooks();
    aqc_install_room_hooks();
    evt_set_dispatcher(evt_dispatch);
    // The data link's own timers and machines run on the tick thread.
    timer_set_tick_hook(bridge_tick);
    bridge_set_queue_event_hook(immq_event);
    ConsoleLinkHooks console;
    console.link_state = ale_link_state;
    console.decode_amd_text = amd_decode_text;
    con_set_link_hooks(console);
    AleLinkHooks link;
    link.notify_linked = quelm_notify_linked;
    link.notify_linked_to = quelm_notify_linked_to;
    link.notify_amd_sent = quelm_notify_amd_sent;
    link.notify_amd = quelm_notify_amd;
    link.notify_disconnected = quelm_notify_disconnected;
    link.notify_scanning = quelm_notify_scanning;
    link.notify_call_abandoned = quelm_notify_call_abandoned;
    link.notify_link_idle = quelm_notify_link_idle;
    link.amd_composed = quelm_set_amd_flag;
    link.data_link_up = bridge_link_up;
    link.data_link_down = bridge_link_down;
    link.data_link_abort = bridge_abort_link;
    link.data_link_kill = bridge_kill_link;
    link.data_local_address = bridge_set_local_address;
    link.send_block = pid_send_block;
    link.dispatch_received = pid_dispatch_received;
    ale_set_link_hooks(link);
    SndLinkHooks sound;
    sound.next_tx_symbol = ale_next_tx_symbol;
    sound.tx_symbols_pending = ale_tx_symbols_pending;
    sound.tx_ended = ale_post_tx_underrun;
    sound.link_quiet = ale_is_linked_quiet;
    sound.attach_word_receiver = attach_word_receiver;
    sound.reset_word_receiver = ale_rx_reset;
    sound.word_sync_seen = ale_rx_word_sync_seen;
    sound.lqa_block = lqa_accumulate_block;
    sound.link_state = ale_link_state;
    sound.return_to_scan = ale_return_to_scan;
    sound.key = radio_ptt_on;
    sound.unkey = radio_ptt_off;
    sound.modem_setup = bridge_setup;
    sound.modem_stop = bridge_stop;
    sound.modem_tx_finished = bridge_tx_finished;
    snd_set_link_hooks(sound);
    radio_set_link_unmute_hook(bridge_set_addresses_from_channel);
    radio_set_tx_level_hook(mixer_set_tx_audio_level);
    quelm_set_command_executor(mmi_execute_client_line);
    plat_set_notice_log([](const std::string& text) { con_print("%s\n", text.c_str()); });
}

}  // namespace

void station_wire() {
    static std::once_flag once;
    std::call_once(once, wire);
}
