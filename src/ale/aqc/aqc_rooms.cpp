/*
 * Gathers this module's reception, transmit and reply functions into one table of hooks and
 * registers it, so that the code below calls them through pointers. The registration comes last,
 * once the members have been set.
 */
#include "ale/aqc/aqc.h"
#include "ale/coding/ale_room_hooks.h"

void aqc_install_room_hooks() {
    AleAqcHooks hooks;
    hooks.on_word = aqc_on_word;
    hooks.call_record = aqc_call_record;
    hooks.inlink_record = aqc_inlink_record;
    hooks.end_incoming_call = aqc_end_incoming_call;
    hooks.send_operator_nak = aqc_send_operator_nak;
    hooks.tx_sound_tws = aqc_tx_sound_tws;
    hooks.tx_sound_tis = aqc_tx_sound_tis;
    hooks.tx_call = aqc_tx_call;
    hooks.tx_response = aqc_tx_response;
    hooks.tx_response_own = aqc_tx_response_own;
    hooks.tx_list_tis = aqc_tx_list_tis;
    hooks.tx_own_tis = aqc_tx_own_tis;
    hooks.tx_inlink = aqc_tx_inlink;
    hooks.response_kind = aqc_response_kind;
    hooks.ack_kind = aqc_ack_kind;
    ale_set_aqc_hooks(hooks);
}
