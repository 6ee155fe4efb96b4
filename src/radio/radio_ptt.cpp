// Keying and unkeying the transmitter, the keying and mute lines, the
// receiver mute and the scan start and stop preparation.
//
// The transmitter is keyed by the RTS and DTR lines of the line port ("Use
// RTS for PTT", "Use DTR for PTT") or, when neither line is used, by the
// model's PTT command; models without a command are keyed by the lines
// alone. The line port is the CAT port when the alternate-PTT port number
// is 0 or names the port the CAT port holds, else the alternate-PTT port.
//
// radio_ptt_on runs on the sound card's keying thread and returns only
// once the radio is keyed: an owed tuner tune and the split step run
// first, and both the commands they queued and the keying command have
// been written before it returns. The sound card plays keyed silence
// meanwhile and starts the tones only after it (and the PTT delay), so no
// word is lost however long a family takes to key.
#include <atomic>
#include <cstdint>
#include <cstdio>

#include "core/ale_events.h"
#include "core/con.h"
#include "core/db.h"
#include "core/db_scan.h"
#include "platform/plat_serial.h"
#include "platform/plat_time.h"
#include "radio/radio.h"
#include "radio/radio_models.h"
#include "radio/radio_ops.h"

namespace {

std::atomic<int (*)()> g_link_state_source{nullptr};
std::atomic<void (*)()> g_twa_restart{nullptr};
std::atomic<void (*)()> g_link_unmute_hook{nullptr};

// The receiver mute and unmute (the operator's mute).
void model_mute(int model, bool mute) {
    const RadioOps& ops = radio_model_ops(model);
    if (radio_op_ready(ops.mute, model, "mute")) ops.mute.fn(model, mute);
}

// The scan mute (scanning resumes) and the link unmute (a link is up).
void model_scan_mute(int model, bool link_up) {
    const RadioOps& ops = radio_model_ops(model);
    if (radio_op_ready(ops.scan_mute, model, "mute for scanning")) ops.scan_mute.fn(model, link_up);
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
// On-commands go out only when neither keying line is in use, but for the
// families that key (or move their audio input) whatever keys the radio.
void model_ptt_on(int model, bool plain) {
    const RadioOps& ops = radio_model_ops(model);
    if (!ops.ptt_on_with_lines && !radio_ptt_by_command()) return;
    if (radio_op_ready(ops.ptt_on, model, "key by command")) ops.ptt_on.fn(model, plain);
}

void model_ptt_off(int model, bool plain) {
    const RadioOps& ops = radio_model_ops(model);
    if (radio_op_ready(ops.ptt_off, model, "unkey by command")) ops.ptt_off.fn(model, plain);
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
            int model = db_get_radio_model();
            const RadioOps& ops = radio_model_ops(model);
            if (radio_op_ready(ops.atu_tune, model, "tune its tuner")) ops.atu_tune.fn(model);
            break;
        }
        case TUNER_AT200PC: at200pc_tune(); break;
        case TUNER_STEPPIR: con_print("TEST MSG: SteppIR ATU\n"); break;
        case TUNER_Z11: con_print("TEST MSG: Z11 ATU\n"); break;
        default: break;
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
        case ST_SCANNING_STOPPED:
        case ST_PAUSE_SCAN_LISTEN:
        case ST_PAUSE_SCAN_AFTER_SYNC:
        case ST_LISTEN_BEFORE_CALL:
        case ST_IND_WAIT_COMPLETION_OF_RESPONSE:
        case ST_IND_WAIT_COMPLETION_OF_CALL:
        case ST_IND_WAIT_COMPLETION_OF_ACK:
        case ST_LINKED_IDLE:
        case ST_IND_LINKED_WAIT_COMPLETION_OF_INITIAL_FRAME:
        case ST_IND_LINKED_WAIT_COMPLETION_OF_RESPONSE:
        case ST_IND_LINKED_WAIT_ACK:
        case ST_LINKED_BRINGING_DOWN_LINK:
        case ST_NET_WAIT_COMPLETION_OF_RESPONSE:
        case ST_NET_WAIT_COMPLETION_OF_CALL:
        case ST_NET_WAIT_COMPLETION_OF_ACK:
        case ST_NET_WAIT_ACK:
        case ST_NET_WAIT_RESPONSE: return false;
        default: return true;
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

bool radio_can_key(int model, bool plain) {
    if (!radio_ptt_by_command()) return true;
    const RadioOps& ops = radio_model_ops(model);
    if (ops.ptt_on.fn == nullptr) return false;
    return ops.keyed_by_command == nullptr || ops.keyed_by_command(model, plain);
}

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
    int model = db_get_radio_model();
    const RadioOps& ops = radio_model_ops(model);
    if (radio_op_ready(ops.split_step, model, "set its TX frequency")) ops.split_step.fn(model, changed);
    radio_last_tx_hz = db_current_tx_freq();
}

namespace {

// The most a keying waits for the CAT queue to write what it holds. The
// queue lets a command go 50 ms after writing it at the latest, so this
// is reached only with a queue far behind.
constexpr int kKeyingQueueWaitMs = 3000;
// A keying that takes longer than this is named in the log, once per
// model: its transmissions start that much later than they are asked for.
constexpr long long kSlowKeyingMs = 300;
std::atomic<int> g_slow_keying_logged{-1};

// Whether the last keying may have keyed the radio (active or not
// confirmed): only then does the unkeying say "released".
std::atomic<bool> g_keyed{false};

// What a keying found before its keying step, to judge it afterwards.
struct KeyingStart {
    long refused = 0;  // refusals so far
    long written = 0;  // commands written to the CAT port so far
    static KeyingStart now() { return {radio_rejected_count(), radio_cat_writes()}; }
};

// The line a keying writes once it is done: what keyed the radio, or why
// nothing did. tail: "" for sound-card keying, " " for the plain keying.
// A refusal counts against the keying only when the keying wrote a command
// (a radio keyed by a line is judged by the line).
void log_keying(int model, bool plain, bool can_key, const KeyingStart& before) {
    char text[192];
    const char* tail = plain ? " " : "";
    const bool wrote = radio_cat_writes() != before.written;
    bool keyed = false;
    if (!can_key) {
        std::snprintf(text, sizeof text,
                      "RADIO: PTT NOT ACTIVE: the %s has no keying command and neither RTS nor DTR PTT is chosen]%s",
                      radio_model_name(model), tail);
    } else if (wrote && radio_ptt_by_command() && radio_rejected_count() != before.refused) {
        std::snprintf(text, sizeof text, "RADIO: PTT NOT ACTIVE: the %s refused its keying command]%s",
                      radio_model_name(model), tail);
    } else if (radio_ptt_by_command() && wrote && (radio_silent() || !radio_heard_since_setup())) {
        // Keyed by command alone, to a radio not heard from since its
        // set-up (or told silent since): nothing says that it took the
        // command.
        std::snprintf(text, sizeof text, "RADIO: PTT NOT CONFIRMED: no answer from the radio on port %d]%s",
                      db_get_radio_port(), tail);
        keyed = true;
    } else if (!plain && (db_atu_tone_tune() == 1 || db_atu_tune_words() != 0)) {
        std::snprintf(text, sizeof text, "RADIO: ATU PTT now ACTIVE]");
        keyed = true;
    } else {
        std::snprintf(text, sizeof text, "RADIO: PTT now ACTIVE]%s", tail);
        keyed = true;
    }
    g_keyed.store(keyed);
    radio_log(text);
}

// A keying the CAT port prevents: it could not be opened.
void log_port_closed(bool plain) {
    char text[128];
    std::snprintf(text, sizeof text, "RADIO: PTT NOT ACTIVE: serial port %d is not open]%s", db_get_radio_port(),
                  plain ? " " : "");
    g_keyed.store(false);
    radio_log(text);
}

void note_slow_keying(int model, long long took_ms) {
    if (took_ms <= kSlowKeyingMs || g_slow_keying_logged.exchange(model) == model) return;
    char text[160];
    std::snprintf(text, sizeof text, "RADIO: keying the %s takes %lld ms; its transmissions start after it]",
                  radio_model_name(model), took_ms);
    radio_log(text);
}

}  // namespace

void radio_ptt_on() {
    const long long started = plat_monotonic_ms();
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
    if (!cat_open()) {
        log_port_closed(false);
        return;
    }
    const int model = db_get_radio_model();
    // The tune and the transmit frequency reach the radio before the key.
    radio_queue_wait_drained(kKeyingQueueWaitMs);
    con_set_tx_indicator();
    radio_ptt_state = 1;
    const KeyingStart before = KeyingStart::now();
    model_ptt_on(model, false);
    // Keyed once the radio has taken (or refused) the keying command.
    radio_queue_wait_drained(kKeyingQueueWaitMs);
    log_keying(model, false, radio_can_key(model, false), before);
    radio_ptt_lines_on();
    note_slow_keying(model, plat_monotonic_ms() - started);
}

void radio_ptt_off() {
    if (!cat_open()) return;
    con_set_rx_indicator();
    radio_ptt_state = 0;
    radio_ptt_lines_off();
    model_ptt_off(db_get_radio_model(), false);
    if (g_keyed.exchange(false)) radio_log("RADIO: PTT now RELEASED]");
}

void radio_plain_ptt_on() {
    if (!db_current_channel_tx_allowed()) return;
    if (!cat_open()) {
        log_port_closed(true);
        return;
    }
    con_set_tx_indicator();
    radio_ptt_state = 1;
    const int model = db_get_radio_model();
    const KeyingStart before = KeyingStart::now();
    model_ptt_on(model, true);
    radio_ptt_lines_on();
    // A keying command refused by the radio leaves it in receive: the
    // answer comes within the queue's pacing (a few tens of ms).
    if (radio_queue_count() > 0) radio_queue_wait_drained(kKeyingQueueWaitMs);
    log_keying(model, true, radio_can_key(model, true), before);
}

void radio_plain_ptt_off() {
    if (cat_open()) {
        con_set_rx_indicator();
        radio_ptt_state = 0;
        model_ptt_off(db_get_radio_model(), true);
        radio_ptt_lines_off();
        if (g_keyed.exchange(false)) radio_log("RADIO: PTT now RELEASED] ");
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
        int model = db_get_radio_model();
        const RadioOps& ops = radio_model_ops(model);
        if (radio_op_ready(ops.scan_start, model, "prepare for scanning")) ops.scan_start.fn(model);
    }
}

void bpf_qss_stop() {
    radio_log("SCANNING: SCANNING STOPPED] ");
    int model = db_get_radio_model();
    const RadioOps& ops = radio_model_ops(model);
    if (radio_op_ready(ops.scan_stop, model, "end scanning")) ops.scan_stop.fn(model);
}
