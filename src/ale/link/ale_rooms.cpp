/*
 * Fills one table with the frame, receiver and call functions that the lower rooms use, then hands
 * it over complete. This lets the lower code call upwards without including the headers of the
 * rooms above it.
 */
#include "ale/link/ale_rooms.h"

#include "ale/coding/ale_room_hooks.h"
#include "ale/frames/ale_cmd.h"
#include "ale/frames/ale_frame.h"
#include "ale/frames/ale_parser.h"
#include "ale/frames/amd.h"
#include "ale/frames/cmd_wait.h"
#include "ale/frames/dbm.h"
#include "ale/frames/dtm.h"
#include "ale/link/ale_call.h"
#include "ale/link/ale_ctrl.h"
#include "ale/words/ale_rx.h"

void ale_install_room_hooks() {
    AleRoomHooks hooks;
    hooks.dtm_word_count = dtm_word_count;
    hooks.dtm_ack_word_count = dtm_ack_word_count;
    hooks.build_amd_coded = amd_encode_coded;
    hooks.build_dtm = dtm_build;
    hooks.build_dtm_ack = dtm_build_ack;
    hooks.build_dbm = dbm_build;
    hooks.send_dbm_ack = dbm_send_ack;
    hooks.build_time_exchange = cmd_time_exchange_words;
    hooks.capture_word = cmd_capture_word;
    // The parser step needs to be told which step to take, while this hook is called without
    // arguments, so the lambda supplies the end-of-frame step.
    hooks.end_parsed_frame = [] { ale_frame_parser_step(kParserEndOfFrame); };
    hooks.rx_frame_mode = ale_rx_frame_mode;
    hooks.rx_frame_event = ale_rx_frame_event;
    hooks.aqc_exchange_active = ale_aqc_exchange_active;
    hooks.set_data_ack_flag = ale_set_data_ack_flag;
    hooks.call_one_in_link = ale_call_one_in_link;
    hooks.transfer_done = ale_transfer_done;
    hooks.set_bearer_dbm = ale_set_bearer_dbm;
    ale_set_room_hooks(hooks);
}
