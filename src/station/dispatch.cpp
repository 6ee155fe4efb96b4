// The engine's handling of API events and timer expiries: each goes to the
// area that executes it.
#include "station/dispatch.h"

#include <cstdint>
#include <cstring>

#include "ale/frames/data_msg.h"
#include "ale/link/ale_call.h"
#include "ale/link/ale_ctrl.h"
#include "ale/send/ale_tx.h"
#include "core/ale_events.h"
#include "core/con.h"
#include "core/db.h"
#include "core/db_age.h"
#include "core/evt.h"
#include "core/timer.h"
#include "datalink/bridge.h"
#include "datalink/ftp.h"
#include "datalink/quelm/immq.h"
#include "radio/radio.h"

namespace {

// The event's addresses as the list the call interface takes.
int param_list(const ApiEvent* ev, const char** list) {
    int n = ev->param_count < 0 ? 0 : ev->param_count > kApiParams ? kApiParams : ev->param_count;
    for (int i = 0; i < n; ++i) list[i] = ev->params[i];
    return n;
}

// The payload as a text: a NUL after its length.
const char* terminated_payload(ApiEvent* ev) {
    if (ev->payload_length < 0) ev->payload_length = 0;
    ev->payload()[ev->payload_length] = '\0';
    return ev->payload();
}

}  // namespace

void evt_dispatch(ApiEvent* ev) {
    if (!ev) return;
    switch (ev->type) {
        case API_NOP: break;
        case API_TIMER: evt_dispatch_timer(ev->id); break;
        case API_START_SCAN: timer_start(EV_START_SCAN, 100); break;
        case API_STOP_SCAN: timer_start(EV_STOP_SCAN, 100); break;
        case API_CHANNEL:
            if (ev->sub_operation == API_SUB_ADD && ev->payload_length >= static_cast<int>(sizeof(ChannelRecord))) {
                ChannelRecord record;
                std::memcpy(&record, ev->payload(), sizeof record);
                // Radios that keep channel memories get the new channel.
                if (const ChannelRecord* added = db_add_channel(&record)) radio_program_channel(*added);
            } else if (ev->sub_operation == API_SUB_DELETE) {
                db_delete_channel(ev->id);
            }
            break;
        case API_OWN_ADDRESS:
            if (ev->sub_operation == API_SUB_ADD && ev->payload_length >= static_cast<int>(sizeof(OwnAddressRecord))) {
                OwnAddressRecord record;
                std::memcpy(&record, ev->payload(), sizeof record);
                db_add_own(&record);
            } else if (ev->sub_operation == API_SUB_DELETE) {
                db_delete_own(ev->id);
            }
            break;
        case API_OTHER_ADDRESS:
            if (ev->sub_operation == API_SUB_ADD &&
                ev->payload_length >= static_cast<int>(sizeof(OtherAddressRecord))) {
                db_add_other(reinterpret_cast<const OtherAddressRecord*>(ev->payload()));
            } else if (ev->sub_operation == API_SUB_DELETE) {
                db_delete_other(ev->id);
            }
            break;
        case API_NET:
            if (ev->sub_operation == API_SUB_ADD && ev->payload_length >= static_cast<int>(sizeof(NetRecord))) {
                NetRecord record;
                std::memcpy(&record, ev->payload(), sizeof record);
                db_put_net(&record);
            } else if (ev->sub_operation == API_SUB_DELETE && ev->payload_length >= 1) {
                db_delete_net(static_cast<unsigned char>(ev->payload()[0]));
            }
            break;
        case API_CALL:
        case API_CLEAR: {
            const char* list[kApiParams];
            int n = param_list(ev, list);
            if (ev->type == API_CALL) ale_call_new(list, n, "");
            else ale_clear_link(list, n, "");
            break;
        }
        case API_GLOBAL_ALLCALL: ale_start_global_allcall(ev->id, terminated_payload(ev)); break;
        case API_SELECTIVE_ALLCALL: ale_start_selective_allcall(ev->id, ev->params[0], terminated_payload(ev)); break;
        case API_GLOBAL_ANYCALL: ale_start_global_anycall(ev->id, ""); break;
        case API_SELECTIVE_ANYCALL: ale_start_selective_anycall(ev->id, ev->params[0], ""); break;
        case API_AMD: {
            const char* list[kApiParams];
            int n = param_list(ev, list);
            ale_call(list, n, terminated_payload(ev));
            break;
        }
        case API_TOGGLE_SCAN: ale_toggle_scanning(); break;
        case API_VOICE_DETECTED: ale_dispatch_event(EV_VOICE_DETECTED); break;
        // DTM and DBM texts, the immediate-mode queue and the file transfer
        // are routed here by the areas that execute them.
        case API_FILE_TRANSFER: ftp_send_file(ev); break;
        case API_IMMEDIATE_MESSAGE: immq_execute(ev); break;
        case API_LINK_UP: immq_event(0); break;
        case API_LINK_DOWN: immq_event(1); break;
        case API_LINK_FAILED:
            immq_event(2);
            // A file or text handed over before the call waits for its link
            // in the data link: it is reported failed with the call.
            bridge_call_failed();
            break;
        case API_DTM:
        case API_DBM: {
            const bool dtm = ev->type == API_DTM;
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(ev->payload());
            if (ev->sub_operation == 0) {
                if (dtm) dtm_queue_text(ev->payload(), ev->payload_length);
                else dbm_queue_text(ev->payload(), ev->payload_length);
            } else if (ev->sub_operation == 1) {
                if (dtm) dtm_queue_binary(bytes, ev->payload_length);
                else dbm_queue_binary(bytes, ev->payload_length);
            }
            break;
        }
        case 18:
        case 19: break;
        default: con_print("Unknown API event %d\n", ev->type); break;
    }
    evt_free(ev);
}

void evt_dispatch_timer(int id) {
    switch (id) {
        case 1: break;
        case EV_INITIATE_FRAME:
        case EV_INITIATE_DATA_FRAME:
        case EV_INITIATE_CLEAR:
        case EV_INITIATE_THIS_WAS_SOUND:
        case EV_INITIATE_THIS_IS_SOUND:
        case EV_INITIATE_INDIVIDUAL_CALL:
        case EV_INITIATE_NET_CALL:
        case EV_INITIATE_GROUP_CALL:
        case EV_INITIATE_ALLCALL:
        case EV_INITIATE_ANYCALL:
        case EV_INITIATE_INLINKCALL:
        case EV_INITIATE_POLL:
        case EV_STOP_SCAN:
        case EV_START_SCAN:
        case EV_SCAN_TIMER:
        case EV_DWELL_TIMER:
        case EV_SM_POLL_TIMER:
        case EV_TWRT_TIMER:
        case EV_TWR_TIMER:
        case EV_TWT_TIMER:
        case EV_SWT_TIMER:
        case EV_TWAN_TIMER:
        case EV_TWRN_TIMER:
        case EV_TWA_TIMER:
        case EV_KEYDOWN_TIMER:
        case EV_KEYUP_TIMER:
        case EV_TWACK_TIMER:
        case EV_TWACK_RESP_TIMER:
        case EV_RADIO_SCAN_COMMAND_SENT:
        case EV_INACTIVITY_TIMEOUT: ale_dispatch_event(id); break;
        case EV_VOICE_ID_TIMER: ale_voice_id_due(); break;
        case EV_RADIO_TX_POLL_TIMER: radio_tx_poll(); break;
        case EV_LQA_AGE_TIMER:
            db_age_minute();
            ale_sound_due_channel(db_sounding_tick());
            break;
        case EV_RADIO_TIMEOUT:
        case EV_RADIO_CONFIG_TIMER:
        case EV_SKANTI_TIMER:
        case EV_SKANTI_TX_POLL_TIMER: radio_on_timer(id); break;
        case EV_ATU_TIMEOUT:
        case EV_ATU_CONFIG_TIMER: atu_on_timer(id); break;
        case EV_ANT_TIMEOUT:
        case 1045: antsw_on_timer(id); break;
        default: con_print("UNKNOWN TIMER EVENT ID %d\n", id); break;
    }
}
