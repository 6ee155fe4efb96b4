// Setting and option commands: SET, ENABLE and DISABLE.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "ale/link/ale_ctrl.h"
#include "ale/send/ale_tx.h"
#include "audio/mixer.h"
#include "commands/mmi.h"
#include "core/ale_events.h"
#include "core/con.h"
#include "core/con_log.h"
#include "core/con_report.h"
#include "core/db.h"
#include "radio/radio.h"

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
        mmi_record_error(MMI_ERR_PARAMS, nullptr);
        return;
    }
    if (count > 4) return mmi_too_many(tokens[4]);
    int n = 0;
    switch (mmi_lookup_keyword(tokens[2])) {
        case MMI_KW_RETRIES:
            if (!mmi_checked_number(tokens[3], dtm ? "DTM RETRIES" : "DBM RETRIES", 0, 30, &n)) return;
            if (dtm) db_set_dtm_retries(n);
            else db_set_dbm_retries(n);
            break;
        case MMI_KW_MODE:
            switch (mmi_lookup_keyword(tokens[3])) {
                case MMI_KW_ARQ:
                    if (dtm) db_set_dtm_arq();
                    else db_set_dbm_arq();
                    break;
                case MMI_KW_BROADCAST:
                    if (dtm) db_set_dtm_broadcast();
                    else db_set_dbm_broadcast();
                    break;
                default:
                    mmi_refuse_with(dtm ? "* DTM MODE MUST BE ARQ OR BROADCAST\n"
                                        : "* DBM MODE MUST BE ARQ OR BROADCAST\n");
                    break;
            }
            break;
        case MMI_AMBIGUOUS: mmi_record_error(MMI_ERR_AMBIGUOUS, tokens[2]); break;
        default: mmi_record_error(MMI_ERR_SYNTAX, tokens[2]); break;
    }
}

// A setting of one whole number from lo to hi in token 3, handed to set
// only when it is in range.
template <typename Setter>
void set_number(char** tokens, int count, const char* field, long long lo, long long hi, Setter set) {
    if (count > 3) return mmi_too_many(tokens[3]);
    int n = 0;
    if (mmi_checked_number(tokens[2], field, lo, hi, &n)) set(n);
}

// The TWA setting holds seconds and takes at most this many.
constexpr int kTwaMaxS = 1000;

}  // namespace

void mmi_cmd_set(char** tokens, int count) {
    if (count < 3) {
        mmi_record_error(MMI_ERR_PARAMS, nullptr);
        return;
    }
    switch (mmi_lookup_keyword(tokens[1])) {
        case MMI_KW_CHANNELS: mmi_cmd_set_channels(tokens, count); break;
        case MMI_KW_GROUP: set_number(tokens, count, "SCAN GROUP", 0, kDbScanGroups - 1, db_set_scan_group); break;
        case MMI_KW_RADIO: set_radio(tokens, count); break;
        case MMI_KW_MYADDRESS:
            if (!db_set_my_address(tokens[2])) {
                con_unknown_own(tokens[2]);
                mmi_refuse();
            }
            break;
        // The ranges of the ALE options dialog.
        case MMI_KW_SERRORS: set_number(tokens, count, "SYNC ERRORS", 0, 2, db_set_sync_errors); break;
        case MMI_KW_SVOTES: set_number(tokens, count, "SYNC VOTES", 0, 30, db_set_sync_votes); break;
        case MMI_KW_FERRORS: set_number(tokens, count, "FRAME ERRORS", 0, 3, db_set_frame_errors); break;
        case MMI_KW_FVOTES: set_number(tokens, count, "FRAME VOTES", 0, 30, db_set_frame_votes); break;
        case MMI_KW_SCANNING:
            set_number(tokens, count, "SCAN RATE (C/S)", 1, 10, [](int n) { db_set_scan_rate(n == 5 ? 1 : 0); });
            break;
        // Minutes on the command line; the setting holds seconds.
        case MMI_KW_INACTIVITY:
            set_number(tokens, count, "INACTIVITY (MINUTES)", 0, kTwaMaxS / 60, [](int n) { db_set_twa(n * 60); });
            break;
        case MMI_KW_LQA:
            if (count < 4) {
                mmi_record_error(MMI_ERR_PARAMS, nullptr);
            } else if (mmi_lookup_keyword(tokens[2]) == MMI_KW_TIMEOUT) {
                int n = 0;
                if (count > 4) return mmi_too_many(tokens[4]);
                // 0 asks for the default of 180 minutes.
                if (!mmi_checked_number(tokens[3], "LQA TIMEOUT (MINUTES)", 0, 1000, &n)) return;
                if (n != 0 && n < 10) {
                    mmi_refuse_with("* LQA TIMEOUT (MINUTES) MUST BE 0 (180) OR FROM 10 TO 1000\n");
                    return;
                }
                db_set_lqa_timeout(n);
            } else {
                mmi_record_error(MMI_ERR_SYNTAX, tokens[2]);
            }
            break;
        case MMI_KW_SOUNDING: set_number(tokens, count, "SOUNDING PERIOD (MINUTES)", 1, 300, db_set_sound_every); break;
        case MMI_KW_KEYS:
            // A key typed on a command line would reach the log and the TCP
            // client: keys are entered in the Linking Protection Keys dialog.
            if (count < 5) mmi_record_error(MMI_ERR_PARAMS, nullptr);
            else mmi_refuse_with("* KEYS ARE SET IN CONFIGURATION > LINKING PROTECTION KEYS; NOTHING CHANGED\n");
            break;
        case MMI_KW_PTTD: set_number(tokens, count, "PTTD (MS)", 3, 100000, db_set_pttd); break;
        case MMI_KW_MOTD:
            if (count > 3) return mmi_too_many(tokens[3]);
            if (std::strlen(tokens[2]) > static_cast<std::size_t>(kDbAmdTextSize - 1)) {
                char reply[64];
                std::snprintf(reply, sizeof reply, "* MOTD IS AT MOST %d CHARACTERS\n", kDbAmdTextSize - 1);
                mmi_refuse_with(reply);
                return;
            }
            db_set_motd(tokens[2]);
            break;
        case MMI_KW_SCL: set_number(tokens, count, "SCL", 0, 100, db_set_sclc); break;
        case MMI_KW_DATE:
        case MMI_KW_TIMEOUT: break;
        case MMI_KW_DTM: set_data_message(tokens, count, true); break;
        case MMI_KW_DBM: set_data_message(tokens, count, false); break;
        case MMI_KW_RESOUND: set_number(tokens, count, "RESOUND PERIOD (MINUTES)", 0, 300, db_set_resound_after); break;
        case MMI_KW_DCD: set_number(tokens, count, "DCD THRESHOLD", 0, 20, db_set_dcd_threshold); break;
        // The mixer gets the number as typed; the stored level is clamped.
        case MMI_KW_TXAL:
            set_number(tokens, count, "TX AUDIO LEVEL", 0, 255, [](int n) {
                db_set_txal(n);
                mixer_set_tx_audio_level(n);
                con_print("[%s][%s][TX AUDIO LEVEL SET TO %d]\n", con_time_text().c_str(),
                          con_channel_text(db_current_channel()).c_str(), n);
            });
            break;
        case MMI_KW_RXAL:
            set_number(tokens, count, "RX AUDIO LEVEL", 0, 255, [](int n) {
                db_set_rxal(n);
                mixer_set_rx_audio_level(n);
            });
            break;
        case MMI_KW_MXAL: set_number(tokens, count, "MIXER AUDIO LEVEL", 0, 255, db_set_mxal); break;
        case MMI_KW_OTHER:
            for (int i = 2; i < count; ++i)
                if (!mmi_checked_address(tokens[i])) return;
            ale_tx_set_called(tokens + 2, count - 2);
            break;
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
        // The received-word trace: each word read, its votes and Golay
        // corrections (cleared again by every save, as the dialog's switches).
        case MMI_KW_TRACE: db_set_trace(TRACE_RX_WORDS, on); break;
        case MMI_KW_SCANNING: ale_dispatch_event(on ? EV_START_SCAN : EV_STOP_SCAN); break;
        case MMI_AMBIGUOUS: mmi_record_error(MMI_ERR_AMBIGUOUS, tokens[1]); break;
        default: mmi_record_error(MMI_ERR_SYNTAX, tokens[1]); break;
    }
}

}  // namespace

void mmi_cmd_enable(char** tokens, int count) { enable_or_disable(tokens, count, true); }
void mmi_cmd_disable(char** tokens, int count) { enable_or_disable(tokens, count, false); }
