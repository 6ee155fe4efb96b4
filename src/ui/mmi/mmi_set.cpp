// Setting and option commands: SET, ENABLE and DISABLE.
#include <cstdint>

#include "ale/ale_ctrl.h"
#include "ale/ale_events.h"
#include "ale/ale_tx.h"
#include "audio/mixer.h"
#include "core/con.h"
#include "core/con_log.h"
#include "core/con_report.h"
#include "core/db.h"
#include "radio/radio.h"
#include "ui/mmi/mmi.h"

namespace {

constexpr int kModelIcom = 6;      // IC-706
constexpr int kModelSgc2000 = 58;  // SGC-2000
constexpr int kModelKenwood = 49;  // the first Kenwood model

void set_radio(char** tokens, int count) {
    if (count < 3) {
        mmi_record_error(MMI_ERR_PARAMS, nullptr);
        return;
    }
    int model;
    switch (mmi_lookup_keyword(tokens[2])) {
        case MMI_KW_ICOM: model = kModelIcom; break;
        case MMI_KW_SGC2000: model = kModelSgc2000; break;
        case MMI_KW_KENWOOD: model = kModelKenwood; break;
        case MMI_AMBIGUOUS: mmi_record_error(MMI_ERR_AMBIGUOUS, tokens[2]); return;
        default: mmi_record_error(MMI_ERR_SYNTAX, tokens[2]); return;
    }
    db_set_radio_model(model);
    radio_setup();
}

void set_data_message(char** tokens, int count, bool dtm) {
    if (count < 4) {
        // SET DTM alone is accepted silently; SET DBM asks for its value.
        if (!dtm) mmi_record_error(MMI_ERR_PARAMS, nullptr);
        return;
    }
    switch (mmi_lookup_keyword(tokens[2])) {
        case MMI_KW_RETRIES:
            if (dtm) db_set_dtm_retries(mmi_number(tokens[3]));
            else db_set_dbm_retries(mmi_number(tokens[3]));
            break;
        case MMI_KW_MODE:
            if (mmi_lookup_keyword(tokens[3]) == MMI_KW_ARQ) {
                if (dtm) db_set_dtm_arq();
                else db_set_dbm_arq();
            } else if (dtm) {
                db_set_dtm_broadcast();
            } else {
                db_set_dbm_broadcast();
            }
            break;
        default: break;
    }
}

int minutes_to_seconds(int minutes) {
    constexpr int kMax = INT32_MAX / 60;
    return minutes < 0 ? 0 : minutes > kMax ? kMax * 60 : minutes * 60;
}

}  // namespace

void mmi_cmd_set(char** tokens, int count) {
    if (count < 3) {
        mmi_record_error(MMI_ERR_PARAMS, nullptr);
        return;
    }
    int n = mmi_number(tokens[2]);
    switch (mmi_lookup_keyword(tokens[1])) {
        case MMI_KW_CHANNELS: mmi_cmd_set_channels(tokens, count); break;
        case MMI_KW_GROUP:
            if (n >= 0 && n < kDbScanGroups) db_set_scan_group(n);
            break;
        case MMI_KW_RADIO: set_radio(tokens, count); break;
        case MMI_KW_MYADDRESS:
            if (!db_set_my_address(tokens[2])) con_unknown_own(tokens[2]);
            break;
        case MMI_KW_SERRORS: db_set_sync_errors(n); break;
        case MMI_KW_SVOTES: db_set_sync_votes(n); break;
        case MMI_KW_FERRORS: db_set_frame_errors(n); break;
        case MMI_KW_FVOTES: db_set_frame_votes(n); break;
        case MMI_KW_SCANNING: db_set_scan_rate(n == 5 ? 1 : 0); break;
        // Minutes on the command line; the setting holds seconds.
        case MMI_KW_INACTIVITY: db_set_twa(minutes_to_seconds(n)); break;
        case MMI_KW_LQA:
            if (count < 4) {
                mmi_record_error(MMI_ERR_PARAMS, nullptr);
            } else if (mmi_lookup_keyword(tokens[2]) == MMI_KW_TIMEOUT) {
                db_set_lqa_timeout(mmi_number(tokens[3]));
            } else {
                mmi_record_error(MMI_ERR_SYNTAX, tokens[2]);
            }
            break;
        case MMI_KW_SOUNDING: db_set_sound_every(n); break;
        case MMI_KW_KEYS:
            if (count < 5) mmi_record_error(MMI_ERR_PARAMS, nullptr);
            break;
        case MMI_KW_PTTD: db_set_pttd(n); break;
        case MMI_KW_MOTD: db_set_motd(tokens[2]); break;
        case MMI_KW_SCL: db_set_sclc(n); break;
        case MMI_KW_DATE:
        case MMI_KW_TIMEOUT: break;
        case MMI_KW_DTM: set_data_message(tokens, count, true); break;
        case MMI_KW_DBM: set_data_message(tokens, count, false); break;
        case MMI_KW_RESOUND: db_set_resound_after(n); break;
        case MMI_KW_DCD: db_set_dcd_threshold(n); break;
        // The mixer gets the number as typed; the stored level is clamped.
        case MMI_KW_TXAL:
            db_set_txal(n);
            mixer_set_tx_audio_level(n);
            con_print("[%s][%s][mixer_set_tx_audio_level to temp val in mmi]\n", con_time_text().c_str(),
                      con_channel_text(db_current_channel()).c_str());
            break;
        case MMI_KW_RXAL:
            db_set_rxal(n);
            mixer_set_rx_audio_level(n);
            break;
        case MMI_KW_MXAL: db_set_mxal(n); break;
        case MMI_KW_OTHER: ale_tx_set_called(tokens + 2, count - 2); break;
        case MMI_AMBIGUOUS: mmi_record_error(MMI_ERR_AMBIGUOUS, tokens[1]); break;
        default: mmi_record_error(MMI_ERR_SYNTAX, tokens[1]); break;
    }
}

namespace {

void enable_or_disable(char** tokens, int count, bool on) {
    if (count < 2) {
        mmi_record_error(MMI_ERR_PARAMS, nullptr);
        return;
    }
    switch (mmi_lookup_keyword(tokens[1])) {
        case MMI_KW_LQA: on ? db_enable_lqa() : db_disable_lqa(); break;
        case MMI_KW_SOUNDING: on ? db_enable_sounding() : db_disable_sounding(); break;
        case MMI_KW_ALLCALL: on ? db_enable_allcalls() : db_disable_allcalls(); break;
        case MMI_KW_ANYCALL: on ? db_enable_anycalls() : db_disable_anycalls(); break;
        case MMI_KW_VOICE: on ? db_enable_voice_detect() : db_disable_voice_detect(); break;
        case MMI_KW_AUTO:
            if (on) {
                con_style_auto();
                con_print_all();
            } else {
                con_style_human();
            }
            break;
        case MMI_KW_POLL: on ? db_enable_polling() : db_disable_polling(); break;
        case MMI_KW_GPS: on ? db_enable_gps() : db_disable_gps(); break;
        case MMI_KW_ECHO: on ? db_enable_echo() : db_disable_echo(); break;
        case MMI_KW_BELLS: on ? db_enable_bells() : db_disable_bells(); break;
        case MMI_KW_IS: on ? db_enable_this_is_sound() : db_disable_this_is_sound(); break;
        case MMI_KW_MOTD: on ? db_enable_motd() : db_disable_motd(); break;
        case MMI_KW_LP: on ? db_enable_lp() : db_disable_lp(); break;
        case MMI_KW_TRACE: break;
        case MMI_KW_SCANNING: ale_dispatch_event(on ? EV_START_SCAN : EV_STOP_SCAN); break;
        case MMI_AMBIGUOUS: mmi_record_error(MMI_ERR_AMBIGUOUS, tokens[1]); break;
        default: mmi_record_error(MMI_ERR_SYNTAX, tokens[1]); break;
    }
}

}  // namespace

void mmi_cmd_enable(char** tokens, int count) { enable_or_disable(tokens, count, true); }
void mmi_cmd_disable(char** tokens, int count) { enable_or_disable(tokens, count, false); }
