#include "ale/aqc/aqc.h"
#include "ale/coding/ale_room_hooks.h"

void aqc_install_room_hooks() {
    AleAqcHooks hooks;
    hooks.on_word = aqc_on_word;
    hooks.call_record = aqc_call_record;
    hooks.inlink_record = aqc_inlink_record;
    hooks.end_incoming_call = aqc_end_incoming_call;
    hooks.send_operator_nak = aqc_send_operator_nak;
    ale_set_aqc_hooks(hooks);
}
