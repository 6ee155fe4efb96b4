// Keying and unkeying the transmitter, the keying and mute lines, the
// receiver mute and the scan start and stop preparation.
//
// The transmitter is keyed by the RTS and DTR lines of the line port ("Use
// RTS for PTT", "Use DTR for PTT") or, when neither line is used, by the
// model's PTT command; models without a command are keyed by the lines
// alone. The line port is the CAT port when the alternate-PTT port number
// is 0 or names the port the CAT port holds, else the alternate-PTT port.
//
// radio_ptt_on runs on the audio thread and returns only once the radio is
// keyed: an owed tuner tune and the split step run first, so the sound
// card produces the first word of a transmission after the keying, never
// before it, and no gap opens inside the transmission.
#include <atomic>
#include <cstdint>
#include <cstdio>

#include "core/ale_events.h"
#include "core/con.h"
#include "core/db.h"
#include "core/db_scan.h"
#include "platform/plat_serial.h"
#include "platform/plat_time.h"
#include "radio/cat/civ.h"
#include "radio/cat/codan.h"
#include "radio/cat/dx77t.h"
#include "radio/cat/kenwood.h"
#include "radio/cat/jst245.h"
#include "radio/cat/k505dsp.h"
#include "radio/cat/nrd.h"
#include "radio/cat/picoa.h"
#include "radio/cat/tt516.h"
#include "radio/cat/yaesu.h"
#include "radio/radio.h"

#include "radio/radio_models.h"
#include "radio/cat/ftdx9000.h"
#include "radio/cat/r3030.h"
#include "radio/cat/rf350.h"
#include "radio/cat/rf5022.h"
#include "radio/cat/rf590.h"
#include "radio/cat/rx320.h"
#include "radio/cat/rx330.h"
#include "radio/cat/sgc2000.h"
#include "radio/cat/skanti8250.h"
#include "radio/cat/tci8174.h"
#include "radio/cat/tt538.h"
#include "radio/cat/tt550.h"
#include "radio/cat/tt585.h"
#include "radio/cat/vr5000.h"
#include "radio/cat/wj8711.h"

namespace {

std::atomic<int (*)()> g_link_state_source{nullptr};
std::atomic<void (*)()> g_twa_restart{nullptr};
std::atomic<void (*)()> g_link_unmute_hook{nullptr};

constexpr int kTt550MaModel = 94;
// Receiver volume of the unmute of the TCI8174, 0..100.
constexpr int kTci8174UnmuteLevel = 58;

// The receiver mute and unmute commands by family (the operator's mute).
void model_mute(int model, bool mute) {
    switch (radio_model_family(model)) {
        case FAMILY_TT538: cat_tt538_family_mute(model, mute); return;
        case FAMILY_TT550: cat_tt550_set_volume(mute ? 0 : radio_volume.load()); return;
        case FAMILY_RX320:
            if (mute) cat_rx320_mute();
            else cat_rx320_unmute();
            return;
        case FAMILY_SKANTI:
            if (mute) cat_skanti8250_mute();
            else cat_skanti8250_unmute();
            return;
        case FAMILY_TCI8174: cat_tci8174_set_volume(mute ? 0 : kTci8174UnmuteLevel); return;
        case FAMILY_RF350:
            if (mute) cat_rf350_family_mute(model);
            else cat_rf350_family_unmute(model);
            return;
        case FAMILY_PICOA:
            if (mute) cat_picoa_mute();
            else cat_picoa_unmute();
            return;
        case FAMILY_CODAN:
            if (mute) cat_codan_mute();
            else cat_codan_unmute();
            return;
        case FAMILY_NRD:
            // The NRD545 mutes by its volume; the remembered level unmutes.
            if (model == 82) cat_nrd545_set_volume(mute ? 0 : radio_volume.load());
            return;
        default:
            return;
    }
}

// The scan mute (scanning resumes) and the link unmute (a link is up).
void model_scan_mute(int model, bool link_up) {
    switch (radio_model_family(model)) {
        case FAMILY_TT538: cat_tt538_family_scan_volume(model); return;
        case FAMILY_SKANTI:
            if (link_up) cat_skanti8250_unmute();
            else cat_skanti8250_mute();
            return;
        case FAMILY_RF350: cat_rf350_family_unmute(model); return;
        case FAMILY_PICOA: cat_picoa_unmute(); return;
        case FAMILY_CODAN: cat_codan_unmute(); return;
        default:
            return;
    }
}

// AT200PC tune word: 20,480,000,000 divided by the receive frequency in Hz,
// sent high byte first; valid from about 312.5 kHz upward.
constexpr long long kAt200pcTuneDividend = 20480000000LL;

CommPort& line_port() {
    int alt = db_get_alt_ptt_port();
    CommPort& cat = radio_cat_port();
    if (alt == 0 || alt == cat.comm_port()) return cat;
    return radio_alt_ptt_port();
}

bool cat_open() { return radio_cat_port().port_open(); }

// The model's PTT-on step. plain: the Push to Talk button and the voice
// identification (some models key only for sound-card transmissions).
// On-commands go out only when neither keying line is in use.
void model_ptt_on(int model, bool plain) {
    if (model == RADIO_MODEL_SKANTI_8250) {
        // Always keyed by the CAT port's RTS line.
        radio_cat_port().set_rts_enable(true);
        return;
    }
    // The RF350ALK_AUD2 moves its audio input whatever keys the radio.
    if (radio_model_family(model) == FAMILY_RF350) {
        cat_rf350_family_ptt_on(model, radio_ptt_by_command());
        return;
    }
    if (!radio_ptt_by_command()) return;
    switch (radio_model_family(model)) {
        case FAMILY_CIV: {
            const CivModel* m = cat_civ_model(model);
            if (m == nullptr) return;
            if (m->ptt == CIV_PTT_CIV) cat_civ_ptt_on();
            else if (m->ptt == CIV_PTT_TT586 && !plain) cat_tt586_ptt_on();
            return;
        }
        case FAMILY_PICOA:
            cat_picoa_ptt_on();
            return;
        case FAMILY_JST245:
            cat_jst245_ptt_on();
            return;
        case FAMILY_K505DSP:
            cat_k505dsp_ptt_on();
            return;
        case FAMILY_CODAN:
            cat_codan_ptt_on();
            return;
        case FAMILY_KENWOOD:
            cat_kenwood_ptt_on(radio_next_slot());
            return;
        case FAMILY_YAESU:
            cat_yaesu_ptt_on(model);
            return;
        case FAMILY_TT516:
            if (!plain) cat_tt516_ptt_on();
            return;
        case FAMILY_DLL:
            radio_dll_call(DLL_CMD_PTT_ON, nullptr);
            return;
        case FAMILY_FTDX9000: cat_ftdx9000_ptt_on(radio_next_slot()); return;
        case FAMILY_TT538: cat_tt538_ptt_on(); return;
        case FAMILY_TT550:
            if (model == kTt550MaModel) cat_tt550ma_ptt_on();
            else cat_tt550_ptt_on();
            return;
        case FAMILY_TT585: cat_tt585_ptt_on(); return;
        case FAMILY_RF5022: cat_rf5022_ptt_on(); return;
        default:
            // The other command sets add their PTT commands here; models
            // without one key by the lines.
            return;
    }
}

void model_ptt_off(int model, bool plain) {
    if (model == RADIO_MODEL_SKANTI_8250) {
        radio_cat_port().set_rts_enable(false);
        return;
    }
    switch (radio_model_family(model)) {
        case FAMILY_CIV: {
            const CivModel* m = cat_civ_model(model);
            if (m == nullptr) return;
            if (m->ptt == CIV_PTT_CIV) cat_civ_ptt_off();
            else if (m->ptt == CIV_PTT_TT586 && !plain) cat_tt586_ptt_off();
            return;
        }
        case FAMILY_PICOA:
            cat_picoa_ptt_off();
            return;
        case FAMILY_JST245:
            cat_jst245_ptt_off();
            return;
        case FAMILY_K505DSP:
            cat_k505dsp_ptt_off();
            return;
        case FAMILY_CODAN:
            cat_codan_ptt_off();
            return;
        case FAMILY_KENWOOD:
            cat_kenwood_ptt_off(radio_next_slot());
            return;
        case FAMILY_YAESU:
            cat_yaesu_ptt_off(model);
            return;
        case FAMILY_TT516:
            if (!plain) cat_tt516_ptt_off();
            return;
        case FAMILY_DLL:
            radio_dll_call(DLL_CMD_PTT_OFF, nullptr);
            return;
        case FAMILY_FTDX9000: cat_ftdx9000_ptt_off(radio_next_slot()); return;
        case FAMILY_TT538: cat_tt538_ptt_off(); return;
        case FAMILY_TT550:
            if (model == kTt550MaModel) cat_tt550ma_ptt_off();
            else cat_tt550_ptt_off();
            return;
        case FAMILY_TT585: cat_tt585_ptt_off(); return;
        case FAMILY_RF350: cat_rf350_family_ptt_off(model); return;
        case FAMILY_RF5022: cat_rf5022_ptt_off(); return;
        default:
            return;
    }
}

// The CI-V models that split while scanning: split on or off, then 200 ms.
void civ_scan_split(bool on) {
    const CivModel* m = cat_civ_model(db_get_radio_model());
    if (m == nullptr || !m->scan_split) return;
    if (on) cat_civ_set_split_on();
    else cat_civ_set_split_off();
    plat_sleep_ms(200);
}

// RTS pulse on the tuner port before each AT200PC command byte.
void at200pc_pulse(int ms) {
    CommPort& atu = radio_atu_port();
    atu.set_rts_enable(true);
    plat_sleep_ms(ms);
    atu.set_rts_enable(false);
    plat_sleep_ms(ms);
}

// The tune owed by the last channel change, on the AT200PC: about 800 ms.
void at200pc_tune() {
    int rx_hz = db_current_rx_freq();
    long long word = rx_hz > 0 ? kAt200pcTuneDividend / rx_hz : -1;
    if (word < 0 || word > 0xFFFF) {
        char text[96];
        std::snprintf(text, sizeof text, "RADIO: AT200PC not tuned, receive frequency %d Hz out of range]", rx_hz);
        radio_log(text);
        return;
    }
    const std::uint8_t reset = '-';
    const std::uint8_t mode = ':';
    const std::uint8_t tune[3] = {'C', static_cast<std::uint8_t>(word >> 8), static_cast<std::uint8_t>(word & 0xFF)};
    at200pc_pulse(50);
    atu_send(&reset, 1);
    plat_sleep_ms(300);
    at200pc_pulse(50);
    atu_send(&mode, 1);
    plat_sleep_ms(100);
    at200pc_pulse(50);
    atu_send(tune, 3);
    plat_sleep_ms(100);
}

// A link came up on a channel that uses the external tuner: the AT200PC
// gets its two link commands, each after an RTS pulse.
void at200pc_link_reset() {
    const ChannelRecord* scan = db_scan_channel();
    if (scan == nullptr || scan->atu != 1 || db_get_tuner_type() != TUNER_AT200PC) return;
    for (std::uint8_t command : {std::uint8_t{';'}, std::uint8_t{','}}) {
        at200pc_pulse(10);
        atu_send(&command, 1);
        plat_sleep_ms(20);
    }
}

void owed_tuner_tune() {
    int owed = radio_tune_pending.load();
    if (owed < 1 || !radio_tune_pending.compare_exchange_strong(owed, 0)) return;
    switch (db_get_tuner_type()) {
        case TUNER_INTERNAL: {
            // The CI-V models with a tuner; the other families' tune
            // commands come with their command sets.
            const CivModel* m = cat_civ_model(db_get_radio_model());
            if (m != nullptr && m->atu) cat_civ_atu_tune();
            else if (radio_model_family(db_get_radio_model()) == FAMILY_FTDX9000) cat_ftdx9000_atu_tune(radio_next_slot());
            else if (radio_model_family(db_get_radio_model()) == FAMILY_PICOA) cat_picoa_atu_tune();
            else if (radio_model_family(db_get_radio_model()) == FAMILY_DX77T) cat_dx77t_atu_tune();
            else if (radio_model_family(db_get_radio_model()) == FAMILY_KENWOOD) cat_kenwood_atu_tune_gated();
            else if (radio_model_family(db_get_radio_model()) == FAMILY_YAESU) cat_yaesu_atu_tune(db_get_radio_model());
            break;
        }
        case TUNER_AT200PC:
            at200pc_tune();
            break;
        case TUNER_STEPPIR:
            con_print("TEST MSG: SteppIR ATU\n");
            break;
        case TUNER_Z11:
            con_print("TEST MSG: Z11 ATU\n");
            break;
        default:
            break;
    }
}

// Whether a keying runs the split step in this link state. While the
// station scans, the split-capable radios stand in split (scan start put
// them there) and transmit on their second VFO, which only the split step
// sets: every keying runs it, whatever the link state, or a call would go
// out on whatever frequency that VFO last held. The step itself sends
// nothing to the radios whose transmit frequency is already set.
bool split_step_due(int scanning, int state) {
    if (scanning == 1) return true;
    switch (state) {
        case ST_SCANNING_STOPPED: case ST_PAUSE_SCAN_LISTEN: case ST_PAUSE_SCAN_AFTER_SYNC:
        case ST_LISTEN_BEFORE_CALL: case ST_IND_WAIT_COMPLETION_OF_RESPONSE:
        case ST_IND_WAIT_COMPLETION_OF_CALL: case ST_IND_WAIT_COMPLETION_OF_ACK:
        case ST_LINKED_IDLE: case ST_IND_LINKED_WAIT_COMPLETION_OF_INITIAL_FRAME:
        case ST_IND_LINKED_WAIT_COMPLETION_OF_RESPONSE: case ST_IND_LINKED_WAIT_ACK:
        case ST_LINKED_BRINGING_DOWN_LINK: case ST_NET_WAIT_COMPLETION_OF_RESPONSE:
        case ST_NET_WAIT_COMPLETION_OF_CALL: case ST_NET_WAIT_COMPLETION_OF_ACK:
        case ST_NET_WAIT_ACK: case ST_NET_WAIT_RESPONSE:
            return false;
        default:
            return true;
    }
}

void set_lines(CommPort& port, int rts_switch, int dtr_switch, bool on) {
    if (rts_switch == 1) port.set_rts_enable(on);
    if (dtr_switch == 1) port.set_dtr_enable(on);
}

}  // namespace

void radio_set_link_state_source(int (*source)()) { g_link_state_source = source; }
void radio_set_twa_restart(void (*restart)()) { g_twa_restart = restart; }
void radio_set_link_unmute_hook(void (*hook)()) { g_link_unmute_hook = hook; }

void cat_restart_twa_timer() {
    if (void (*restart)() = g_twa_restart.load()) restart();
}

bool radio_ptt_by_command() { return db_rts_ptt() != 1 && db_dtr_ptt() != 1; }

void radio_ptt_lines_on() { set_lines(line_port(), db_rts_ptt(), db_dtr_ptt(), true); }
void radio_ptt_lines_off() { set_lines(line_port(), db_rts_ptt(), db_dtr_ptt(), false); }

void radio_mute_lines_on() {
    set_lines(radio_cat_port(), db_rts_mute(), db_dtr_mute(), true);
    set_lines(line_port(), db_rts_mute(), db_dtr_mute(), true);
}

// Lowered on both ports that radio_mute_lines_on raised them on, so that
// an alternate line port does not leave the CAT port's mute lines up.
void radio_mute_lines_off() {
    set_lines(line_port(), db_rts_mute(), db_dtr_mute(), false);
    set_lines(radio_cat_port(), db_rts_mute(), db_dtr_mute(), false);
}

void radio_set_tx_freq() {
    int (*source)() = g_link_state_source.load();
    if (source != nullptr && source() == ST_THIS_IS_SOUND_IN_PROGRESS) {
        radio_log("SCANNING: SENDING SOUNDING] ");
        radio_operator_call = 0;
    }
    int kenwood = radio_kenwood_id.load();
    if (kenwood == 4 || kenwood == 5) {
        radio_last_tx_hz = db_current_tx_freq();
        return;
    }
    bool changed = db_current_tx_freq() != radio_last_tx_hz.load();
    const CivModel* civ = cat_civ_model(db_get_radio_model());
    if (civ != nullptr && changed) {
        // GENERIC ICOM splits only with its custom-port option on.
        bool generic_split = civ->tx_sync == CIV_SYNC_A0_IF_SPLIT && db_config()->custom_port == 1;
        if (civ->tx_sync == CIV_SYNC_A0 || generic_split) {
            cat_civ_sync_tx_vfo();
            plat_sleep_ms(100);
        } else if (civ->tx_sync == CIV_SYNC_B1) {
            cat_civ_sync_tx_vfo_b1();
            plat_sleep_ms(100);
        }
    }
    if (radio_model_family(db_get_radio_model()) == FAMILY_KENWOOD) {
        const ChannelRecord* scan = db_scan_channel();
        cat_kenwood_split_step(db_get_radio_model(), scan ? scan->tx_mode : db_current_record()->tx_mode);
    }
    if (radio_model_family(db_get_radio_model()) == FAMILY_YAESU) {
        const ChannelRecord* scan = db_scan_channel();
        const ChannelRecord* ref = scan ? scan : db_current_record();
        cat_yaesu_split_step(db_get_radio_model(), changed, db_current_rx_freq(), ref->rx_mode, ref->tx_mode);
    }
    // The other command sets add their models' split steps here.
    int model = db_get_radio_model();
    switch (radio_model_family(model)) {
        case FAMILY_RF350: cat_rf350_family_bypass(model, false); break;
        case FAMILY_RF5022: cat_rf5022_set_tx_freq(db_current_tx_freq()); break;
        default: break;
    }
    radio_last_tx_hz = db_current_tx_freq();
}

void radio_ptt_on() {
    owed_tuner_tune();
    if (!db_current_channel_tx_allowed()) return;
    cat_restart_twa_timer();
    int scanning = db_get_scanning();
    int (*source)() = g_link_state_source.load();
    if (source != nullptr && split_step_due(scanning, source())) radio_set_tx_freq();
    if (scanning == 1 && radio_operator_call.load() == 1) {
        radio_log("RADIO: Calling operator initiated during Scanning]");
        radio_set_tx_freq();
    }
    if (!cat_open()) return;
    con_set_tx_indicator();
    radio_ptt_state = 1;
    model_ptt_on(db_get_radio_model(), false);
    if (db_atu_tone_tune() == 1 || db_atu_tune_words() != 0) radio_log("RADIO: ATU PTT now ACTIVE]");
    else radio_log("RADIO: PTT now ACTIVE]");
    radio_ptt_lines_on();
}

void radio_ptt_off() {
    if (!cat_open()) return;
    con_set_rx_indicator();
    radio_ptt_state = 0;
    radio_ptt_lines_off();
    model_ptt_off(db_get_radio_model(), false);
    radio_log("RADIO: PTT now RELEASED]");
}

void radio_plain_ptt_on() {
    if (!db_current_channel_tx_allowed()) return;
    if (!cat_open()) return;
    con_set_tx_indicator();
    radio_ptt_state = 1;
    model_ptt_on(db_get_radio_model(), true);
    radio_ptt_lines_on();
    radio_log("RADIO: PTT now ACTIVE] ");
}

void radio_plain_ptt_off() {
    if (cat_open()) {
        con_set_rx_indicator();
        radio_ptt_state = 0;
        model_ptt_off(db_get_radio_model(), true);
        radio_ptt_lines_off();
        radio_log("RADIO: PTT now RELEASED] ");
    }
    cat_restart_twa_timer();
}

void radio_toggle_ptt() {
    if (radio_ptt_state.load() == 1) radio_plain_ptt_off();
    else radio_plain_ptt_on();
}


void radio_mute() {
    if (!cat_open()) return;
    radio_mute_lines_on();
    model_mute(db_get_radio_model(), true);
    radio_muted = 1;
}

void radio_unmute() {
    if (!cat_open()) return;
    radio_mute_lines_off();
    model_mute(db_get_radio_model(), false);
    radio_muted = 0;
}

void radio_toggle_mute() {
    if (radio_muted.load() == 1) radio_unmute();
    else radio_mute();
}

void radio_scan_mute() {
    if (!cat_open()) return;
    radio_mute_lines_on();
    model_scan_mute(db_get_radio_model(), false);
}

void radio_link_unmute() {
    if (void (*hook)() = g_link_unmute_hook.load()) hook();
    if (!cat_open()) return;
    radio_mute_lines_off();
    model_scan_mute(db_get_radio_model(), true);
    at200pc_link_reset();
}

void bpf_qss_intialize() {
    int (*source)() = g_link_state_source.load();
    if (source == nullptr) return;
    int state = source();
    if (state == ST_THIS_WAS_SOUND_IN_PROGRESS) {
        radio_log("TEST MSG: Error - We are at bpf_qss_intialize() AFTER SOUNDING] ");
    } else if (state == ST_SCANNING_STOPPED) {
        radio_log("SCANNING: SCANNING STARTED] ");
        // In split the second VFO holds whatever it last held: the first
        // keying puts the transmit frequency there.
        radio_last_tx_hz = 0;
        civ_scan_split(true);
        cat_rf350_family_bypass(db_get_radio_model(), true);
        cat_kenwood_scan_start(db_get_radio_model());
        cat_yaesu_scan_start(db_get_radio_model());
    }
}

void bpf_qss_stop() {
    radio_log("SCANNING: SCANNING STOPPED] ");
    civ_scan_split(false);
    cat_rf350_family_bypass(db_get_radio_model(), false);
    if (radio_model_family(db_get_radio_model()) == FAMILY_KENWOOD) cat_kenwood_scan_stop();
    cat_yaesu_scan_stop(db_get_radio_model());
}
