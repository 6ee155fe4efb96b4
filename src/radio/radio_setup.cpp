// The radio set-up: reprograms the four serial ports from the
// configuration and sends the configured model's initial commands.
#include <cstdio>

#include "core/con.h"
#include "core/db.h"
#include "platform/plat_notice.h"
#include "platform/plat_serial.h"
#include "platform/plat_sync.h"
#include "platform/plat_time.h"
#include "radio/cat/yaesu.h"
#include "radio/radio.h"
#include "radio/radio_models.h"
#include "radio/radio_ops.h"

namespace {

constexpr std::uint8_t kCr = 0x0D;
constexpr std::uint8_t kLf = 0x0A;

// Pause between a device's opening and its first use, ms.
constexpr int kOpenSettleMs = 200;

// Serialises set-ups: a text command on the TCP thread and the options
// dialog must not interleave their port operations.
CriticalSection g_setup_lock;

// Tells the operator that a port could not be had (the log line and the
// window's notice box).
void operator_notice(const char* format, int port) {
    char text[128];
    std::snprintf(text, sizeof text, format, port);
    plat_notice(text);
}

// Opens an auxiliary device port with both lines low (set before the
// open, so they never rise) and, unless settings is null, the device's
// frame. False when the port cannot be had.
bool open_aux_port(CommPort& port, int number, const char* settings) {
    if (!port.set_comm_port(number)) return false;
    if (!port.set_dtr_enable(false) || !port.set_rts_enable(false)) return false;
    if (settings != nullptr) {
        if (!port.set_input_mode(kSerialInputBinary) || !port.set_settings(settings) || !port.set_input_len(0)) {
            return false;
        }
    }
    return port.set_port_open(true);
}

// The per-model part. False when the CAT port failed.
bool setup_model(int model) {
    const RadioOps& ops = radio_model_ops(model);
    if (!radio_op_ready(ops.setup, model, "be set up")) return true;
    return ops.setup.fn(model);
}

// Step 6: the alternate PTT port, unless the keying lines are those of the
// CAT port (number 0, or the port the CAT port holds).
bool setup_alt_ptt() {
    int alt = db_get_alt_ptt_port();
    if (alt == 0 || alt == radio_cat_port().comm_port()) return true;
    CommPort& port = radio_alt_ptt_port();
    // DTR rests raised on this port unless it keys the transmitter; set
    // before the open so a DTR-keyed transmitter never blips.
    bool dtr_rest = db_dtr_ptt() != 1;
    if (!port.set_comm_port(alt) || !port.set_rts_enable(false) || !port.set_dtr_enable(dtr_rest)) return false;
    return port.set_port_open(true);
}

// Step 7: the external tuner's port.
bool setup_tuner() {
    int number = db_get_atu_port();
    if (number == 0) return true;
    switch (db_get_tuner_type()) {
        case TUNER_AT200PC:
            if (!open_aux_port(radio_atu_port(), number, "9600,N,8,1")) return false;
            atu_set_reply_terminators(0x00, 0x00);
            plat_sleep_ms(kOpenSettleMs);
            return true;
        case TUNER_STEPPIR:
            if (!open_aux_port(radio_atu_port(), number, "19200,N,8,1")) return false;
            atu_set_reply_terminators(kCr, kCr);
            return true;
        default: return true;  // INTERNAL, Z100, Z11: no port of their own
    }
}

// Step 8: the external antenna switch's port.
bool setup_antenna_switch() {
    int number = db_get_antsw_port();
    if (number == 0) return true;
    switch (db_get_antenna_switch_type()) {
        case ANTSW_LDG_DTS4:
        case ANTSW_LDG_DTS6:
            if (!open_aux_port(radio_antsw_port(), number, "2400,N,8,1")) return false;
            antsw_set_reply_terminators(0xFF, 0xFF);
            plat_sleep_ms(kOpenSettleMs);
            return true;
        case ANTSW_ACOM_2000S:
            if (!open_aux_port(radio_antsw_port(), number, "1200,N,8,1")) return false;
            antsw_set_reply_terminators(0x00, 0x00);
            plat_sleep_ms(kOpenSettleMs);
            return true;
        case ANTSW_RS232_LINES:
            // Only the two selector lines are used; the frame is left as it was.
            if (!open_aux_port(radio_antsw_port(), number, nullptr)) return false;
            plat_sleep_ms(kOpenSettleMs);
            return true;
        default: return true;  // INTERNAL, LDG_AT200PC, LPT_LINES
    }
}

// Radio type NONE: keyed by RTS or DTR only; the port is opened so that
// its lines can be driven, and nothing is ever sent.
bool setup_none(int) {
    CommPort& cat = radio_cat_port();
    // DTR is dropped before the open as well as after the pause, so that
    // a DTR-keyed transmitter is never keyed by the set-up.
    if (!cat.set_dtr_enable(false)) return false;
    if (!radio_setup_open_cat("4800,N,8,2", kLf, kLf)) return false;
    plat_sleep_ms(kOpenSettleMs);
    if (!cat.set_dtr_enable(false)) return false;
    radio_log("Radio Type NONE is active. Only RTS/DTR for PTT available.]");
    return true;
}

// The reply parser of type NONE is the FT1000MP's: a radio keyed by the
// lines may still answer on the port.
void none_reply(int, const char* line, int length) { cat_ft1000mp_parse_reply(line, length); }

}  // namespace

// Type NONE: the port opened for its keying lines, nothing sent.
constexpr RadioOps cat_no_radio_ops = {
    .family = "no radio",
    .setup = setup_none,
    .attenuator = RADIO_NO_OP,
    .antenna = RADIO_NO_OP,
    .atu = RADIO_NO_OP,
    .tune = RADIO_NO_OP,
    .set_volume = RADIO_NO_OP,
    .sync_tx_freq = RADIO_NO_OP,
    .program_channel = RADIO_NO_OP,
    .mute = RADIO_NO_OP,
    .scan_mute = RADIO_NO_OP,
    .ptt_on = RADIO_NO_OP,
    .ptt_off = RADIO_NO_OP,
    .atu_tune = RADIO_NO_OP,
    .split_step = RADIO_NO_OP,
    .scan_start = RADIO_NO_OP,
    .scan_stop = RADIO_NO_OP,
    .dispatch_reply = none_reply,
    .tx_poll = RADIO_NO_OP,
    .on_timer = RADIO_NO_OP,
    .release = RADIO_NO_OP,
};
static_assert(radio_ops_first_empty(cat_no_radio_ops) == nullptr, "each entry an operation or RADIO_NO_OP");

int radio_model_has_setup(int model) {
    if (model < 1 || model >= kRadioModelCount) return 0;
    return radio_model_family(model) == FAMILY_NONE ? 0 : 1;
}

void radio_log(const char* body) {
    con_print("[%s][%s][%s\n", con_time_text().c_str(), con_channel_text(db_current_channel()).c_str(), body);
}

bool radio_setup_open_cat(const char* settings, std::uint8_t term_a, std::uint8_t term_b) {
    CommPort& cat = radio_cat_port();
    if (!cat.set_comm_port(db_get_radio_port()) || !cat.set_input_mode(kSerialInputBinary) ||
        !cat.set_settings(settings) || !cat.set_input_len(0) || !cat.set_port_open(true)) {
        return false;
    }
    radio_set_reply_terminators(term_a, term_b);
    return true;
}

void radio_setup() {
    CriticalLock lock(g_setup_lock);
    for (int id = 0; id < kRadioPorts; ++id) radio_port(static_cast<RadioPortId>(id)).set_port_open(false);
    radio_last_tx_hz = db_current_tx_freq();
    CommPort& cat = radio_cat_port();
    if (db_dtr_ptt() == 1) cat.set_dtr_enable(false);
    if (db_dtr_mute() == 1) cat.set_dtr_enable(false);

    const int model = db_get_radio_model();
    radio_answer_watch_begin(model);
    if (!setup_model(model)) {
        // A station with no radio has nothing to warn about: without the
        // port it only loses the RTS/DTR lines, and the log says so.
        if (radio_model_family(db_get_radio_model()) != FAMILY_NO_RADIO) {
            operator_notice("ERROR: Serial Port %d NOT Available for Radio 1", db_get_radio_port());
            return;
        }
        char line[128];
        std::snprintf(line, sizeof line, "Radio Type NONE: Serial Port %d not available, no RTS/DTR PTT.]",
                      db_get_radio_port());
        radio_log(line);
    }
    if (cat.port_open() && !radio_can_key(model, false)) {
        char line[192];
        std::snprintf(line, sizeof line,
                      "RADIO: WARNING: the %s has no keying command and neither RTS nor DTR PTT is chosen: "
                      "it will not be keyed]",
                      radio_model_name(model));
        radio_log(line);
    }
    if (cat.port_open() && radio_can_key(model, false) && radio_ptt_by_command() &&
        radio_model_ops(model).ptt_on.fn != nullptr && !radio_answer_watched(model) &&
        radio_model_family(model) != FAMILY_TT550) {
        char line[192];
        std::snprintf(line, sizeof line,
                      "RADIO: the %s does not answer its commands: its keying by command is not confirmed]",
                      radio_model_name(model));
        radio_log(line);
    }
    radio_ptt_off();
    radio_scan_mute();
    radio_answer_watch_setup_done();

    if (!setup_alt_ptt()) {
        operator_notice("ERROR: Serial Port %d NOT Available for Alternate PTT", db_get_alt_ptt_port());
        return;
    }
    if (db_dtr_ptt() == 1) radio_alt_ptt_port().set_dtr_enable(false);
    if (!setup_tuner()) {
        operator_notice("ERROR: Serial Port %d NOT Available for External ATU", db_get_atu_port());
        return;
    }
    if (!setup_antenna_switch()) {
        operator_notice("ERROR: Serial Port %d NOT Available for External ATN SW", db_get_antsw_port());
        return;
    }
}

int radio_open_cat_port(int n) {
    CommPort& cat = radio_cat_port();
    cat.set_port_open(false);
    if (!cat.set_comm_port(n) || !cat.set_port_open(true)) return -1;
    db_set_cat_port_in_use(n);
    return 0;
}

void radio_queue_create() {
    radio_queue_count();  // creates the CAT queue
    radio_setup();
    radio_last_tx_hz = db_current_tx_freq();
}
