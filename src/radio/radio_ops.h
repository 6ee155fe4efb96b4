// The operations of a radio command family: one table per family, defined
// in the family's src/radio/cat/<family>.cpp and found through the model
// table (radio_model_ops). Radio control looks an operation up here
// instead of switching on the family.
//
// Every entry is either an operation or an explicit no-op (RADIO_NO_OP:
// the family deliberately does nothing there, e.g. a receiver's PTT). An
// entry left out is neither: calling it writes one console line per model
// and operation saying that the model cannot do it. Each family's file
// checks at compile time that its table leaves no entry out, and the radio
// tests check every family once more.
#pragma once

#include "radio/radio_models.h"

struct ChannelRecord;

struct RadioNoOpTag {};
inline constexpr RadioNoOpTag RADIO_NO_OP{};

template <typename Fn>
struct RadioOp {
    constexpr RadioOp() = default;
    constexpr RadioOp(Fn* f) : fn(f) {}
    constexpr RadioOp(RadioNoOpTag) : no_op(true) {}

    Fn* fn = nullptr;
    bool no_op = false;  // the family does nothing here, on purpose
    // Either an operation or an explicit no-op.
    constexpr bool filled() const { return fn != nullptr || no_op; }
};

struct RadioOps {
    const char* family;  // as the console names it ("CI-V")

    // Set-up: opens the CAT port and sends the initial commands; false
    // when the CAT port could not be had. A no-op set-up succeeds.
    RadioOp<bool(int model)> setup;

    // Tuning, in the order a tune runs them: attenuator, the radio's own
    // antenna command (port 1 or more, AntennaSwitchType INTERNAL), its
    // own tuner on or off (TunerType INTERNAL), then frequency and mode.
    RadioOp<void(int model, const ChannelRecord& ch)> attenuator;
    RadioOp<void(int model, int port)> antenna;
    RadioOp<void(int model, bool on)> atu;
    RadioOp<void(int model, const ChannelRecord& ch)> tune;
    // AF volume 0..100 (not while muted).
    RadioOp<void(int model, int level)> set_volume;
    RadioOp<void(int model)> sync_tx_freq;
    RadioOp<void(int model, const ChannelRecord& ch)> program_channel;

    // The operator's mute and unmute; the scan mute (link_up false) and
    // the link unmute (link_up true).
    RadioOp<void(int model, bool mute)> mute;
    RadioOp<void(int model, bool link_up)> scan_mute;

    // Keying. plain: the Push to Talk button and voice identification.
    // ptt_on runs only when neither keying line is in use, unless
    // ptt_on_with_lines is set; ptt_off always runs.
    RadioOp<void(int model, bool plain)> ptt_on;
    RadioOp<void(int model, bool plain)> ptt_off;
    bool ptt_on_with_lines = false;
    // Whether ptt_on keys this model (plain as above). Null: every model
    // of the family is keyed by its ptt_on operation when it has one; set
    // by the families whose ptt_on sends nothing for some models.
    bool (*keyed_by_command)(int model, bool plain) = nullptr;
    // The tune owed by the last channel change, run by the next keying
    // (TunerType INTERNAL).
    RadioOp<void(int model)> atu_tune;
    // The split step before keying; changed: the TX frequency differs
    // from the one last sent.
    RadioOp<void(int model, bool changed)> split_step;
    RadioOp<void(int model)> scan_start;
    RadioOp<void(int model)> scan_stop;

    // A complete reply line from the CAT port, its terminator included.
    RadioOp<void(int model, const char* line, int length)> dispatch_reply;
    // EV_RADIO_TX_POLL_TIMER; the family's own timers (EV_RADIO_CONFIG_TIMER,
    // EV_SKANTI_TIMER, EV_SKANTI_TX_POLL_TIMER).
    RadioOp<void(int model)> tx_poll;
    RadioOp<void(int model, int id)> on_timer;
    // At exit: hands the radio back to its operator.
    RadioOp<void(int model)> release;
};

// The operations of a model's family (the unassigned values get the
// table of FAMILY_NONE, which does nothing).
const RadioOps& radio_model_ops(int model);
const RadioOps& radio_family_ops(RadioFamily family);

// True when the entry holds an operation to call. A missing entry writes
// "RADIO: <model name> (model N, <family>) cannot <what>]" once per model
// and operation, and gives false; so does an explicit no-op, silently.
template <typename Fn>
bool radio_op_ready(const RadioOp<Fn>& op, int model, const char* what);
void radio_op_missing(int model, const char* what);
// Forgets which missing operations were told (tests only).
void radio_ops_forget_missing_for_test();

template <typename Fn>
bool radio_op_ready(const RadioOp<Fn>& op, int model, const char* what) {
    if (op.fn != nullptr) return true;
    if (!op.no_op) radio_op_missing(model, what);
    return false;
}

// The name of the first entry of a table that is neither an operation nor
// RADIO_NO_OP, or null when every entry is filled. Each family's file
// checks its table with it at compile time; the radio tests check every
// family through radio_family_ops.
constexpr const char* radio_ops_first_empty(const RadioOps& ops) {
    if (ops.family == nullptr) return "family";
    if (!ops.setup.filled()) return "setup";
    if (!ops.attenuator.filled()) return "attenuator";
    if (!ops.antenna.filled()) return "antenna";
    if (!ops.atu.filled()) return "atu";
    if (!ops.tune.filled()) return "tune";
    if (!ops.set_volume.filled()) return "set_volume";
    if (!ops.sync_tx_freq.filled()) return "sync_tx_freq";
    if (!ops.program_channel.filled()) return "program_channel";
    if (!ops.mute.filled()) return "mute";
    if (!ops.scan_mute.filled()) return "scan_mute";
    if (!ops.ptt_on.filled()) return "ptt_on";
    if (!ops.ptt_off.filled()) return "ptt_off";
    if (!ops.atu_tune.filled()) return "atu_tune";
    if (!ops.split_step.filled()) return "split_step";
    if (!ops.scan_start.filled()) return "scan_start";
    if (!ops.scan_stop.filled()) return "scan_stop";
    if (!ops.dispatch_reply.filled()) return "dispatch_reply";
    if (!ops.tx_poll.filled()) return "tx_poll";
    if (!ops.on_timer.filled()) return "on_timer";
    if (!ops.release.filled()) return "release";
    return nullptr;
}
// Twenty entries, the family name, the ptt_on_with_lines flag (one
// alignment step) and the keyed_by_command predicate: an operation added
// to RadioOps belongs in radio_ops_first_empty too.
static_assert(sizeof(RadioOps) == sizeof(const char*) + 20 * sizeof(RadioOp<void(int)>) + alignof(RadioOp<void(int)>) +
                                      sizeof(bool (*)(int, bool)),
              "every RadioOps entry is checked by radio_ops_first_empty");

// The line of an antenna port the radio cannot select ("ANT SW ERROR: No
// ANT port change. " + text), for the families' antenna commands.
void radio_antenna_error(const char* text);

// The family tables.
extern const RadioOps cat_none_ops;  // unassigned model values
extern const RadioOps cat_civ_ops;
extern const RadioOps cat_codan_ops;
extern const RadioOps cat_dx77t_ops;
extern const RadioOps cat_picoa_ops;
extern const RadioOps cat_jst245_ops;
extern const RadioOps cat_k505dsp_ops;
extern const RadioOps cat_kenwood_ops;
extern const RadioOps cat_sgc2000_ops;
extern const RadioOps cat_yaesu_ops;
extern const RadioOps cat_ftdx9000_ops;
extern const RadioOps cat_vr5000_ops;
extern const RadioOps cat_hf2050_ops;
extern const RadioOps cat_nrd_ops;
extern const RadioOps cat_wj8711_ops;
extern const RadioOps cat_hf90m_ops;
extern const RadioOps cat_rf350_ops;
extern const RadioOps cat_rf5022_ops;
extern const RadioOps cat_tt516_ops;
extern const RadioOps cat_tt538_ops;
extern const RadioOps cat_tt550_ops;
extern const RadioOps cat_tt585_ops;
extern const RadioOps cat_ra67xx_ops;
extern const RadioOps cat_pcr_ops;
extern const RadioOps cat_r3030_ops;
extern const RadioOps cat_rx320_ops;
extern const RadioOps cat_rx33x_ops;
extern const RadioOps cat_rf590_ops;
extern const RadioOps cat_ek890_ops;
extern const RadioOps cat_skanti_ops;
extern const RadioOps cat_ar7030_ops;
extern const RadioOps cat_draker8_ops;
extern const RadioOps cat_tci8174_ops;
extern const RadioOps cat_no_radio_ops;  // 118 NONE: lines only
extern const RadioOps cat_generic_ops;
extern const RadioOps cat_dll_ops;
