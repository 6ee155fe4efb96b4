// Tuning a channel: the current channel, the attenuator, the antenna (the
// radio's own or an external switch), the tuner, then frequency and mode
// in the configured model's command set. Also the scan step, step forward
// and back, the AF volume, the TX-frequency follow-up and programming a
// channel into radios that tune by memory number.
//
// Runs on its caller's thread and blocks it for the pauses: 100 ms after
// each antenna command, tens of milliseconds around the AT200PC bytes.
#include <atomic>
#include <cstdint>
#include <cstdio>

#include "core/ale_events.h"
#include "core/con.h"
#include "core/db.h"
#include "core/db_scan.h"
#include "core/timer.h"
#include "platform/plat_serial.h"
#include "platform/plat_time.h"
#include "radio/radio.h"
#include "radio/radio_models.h"
#include "radio/radio_ops.h"

namespace {

constexpr int kAntennaSettleMs = 100;
constexpr int kScanCommandMs = 20;
// Scan state of the link controller while it scans.
constexpr int kScanStateScanning = 2;

// AT200PC tune word: 20,480,000,000 divided by the receive frequency in Hz,
// high byte first; fits 16 bits from 312,500 Hz upward.
constexpr long long kAt200pcTuneDividend = 20480000000LL;

std::atomic<int (*)()> g_scan_state_source{nullptr};
std::atomic<void (*)(int)> g_tx_level_hook{nullptr};

// RTS pulse on the tuner port ahead of each AT200PC byte: on, ms, off, ms.
void atu_rts_pulse(int ms) {
    CommPort& atu = radio_atu_port();
    atu.set_rts_enable(true);
    plat_sleep_ms(ms);
    atu.set_rts_enable(false);
    plat_sleep_ms(ms);
}

void at200pc_byte(std::uint8_t b, int pulse_ms, int wait_ms) {
    atu_rts_pulse(pulse_ms);
    atu_send(&b, 1);
    plat_sleep_ms(wait_ms);
}

// ';' then ','. Short: pulses of 10 ms, waits of 20 ms; slow: 50 and 100.
void at200pc_reset(bool slow) {
    int t = slow ? 50 : 10;
    int w = slow ? 100 : 20;
    at200pc_byte(';', t, w);
    at200pc_byte(',', t, w);
}

void at200pc_full_tune() {
    int rx_hz = db_current_rx_freq();
    long long word = rx_hz > 0 ? kAt200pcTuneDividend / rx_hz : -1;
    if (word < 0 || word > 0xFFFF) {
        con_print("[%s][%s][ATU: AT200PC not tuned, receive frequency %d Hz out of range]\n", con_time_text().c_str(),
                  con_channel_text(db_current_channel()).c_str(), rx_hz);
        return;
    }
    at200pc_byte('-', 50, 100);
    at200pc_byte(':', 50, 100);
    const std::uint8_t tune[3] = {'C', static_cast<std::uint8_t>(word >> 8), static_cast<std::uint8_t>(word & 0xFF)};
    atu_rts_pulse(50);
    atu_send(tune, 3);
    plat_sleep_ms(100);
}

// Step 3, the radio's attenuator.
void tune_attenuator(int model, const ChannelRecord& ch) {
    const RadioOps& ops = radio_model_ops(model);
    if (radio_op_ready(ops.attenuator, model, "set its attenuator")) ops.attenuator.fn(model, ch);
}

// Step 4 with AntennaSwitchType INTERNAL: the radio's own antenna command.
void tune_radio_antenna(int model, int port) {
    const RadioOps& ops = radio_model_ops(model);
    if (radio_op_ready(ops.antenna, model, "select its antenna")) ops.antenna.fn(model, port);
}

// Step 4 by AntennaSwitchType.
void tune_antenna(int model, const ChannelRecord& ch) {
    int type = db_get_antenna_switch_type();
    int port = ch.antenna;
    if (type == ANTSW_LPT_LINES) {
        con_print("TEST MSG: LPT LINES ANT SW SELECTED\n");
        return;
    }
    if (port < 1) return;
    switch (type) {
        case ANTSW_INTERNAL: tune_radio_antenna(model, port); return;
        case ANTSW_LDG_DTS4:
        case ANTSW_LDG_DTS6: {
            int ports = type == ANTSW_LDG_DTS4 ? 4 : 6;
            if (port > ports) {
                radio_antenna_error(type == ANTSW_LDG_DTS4 ? "DTS-4 only supports 4 ports."
                                                           : "DTS-6 only supports 6 ports.");
                return;
            }
            const std::uint8_t cmd[2] = {'R', static_cast<std::uint8_t>(port + 1)};
            antsw_send(cmd, 2);
            plat_sleep_ms(kAntennaSettleMs);
            return;
        }
        case ANTSW_LDG_AT200PC: {
            if (port > 2) {
                radio_antenna_error("AT200PC only supports 2 ports.");
                return;
            }
            atu_rts_pulse(15);
            const std::uint8_t cmd = port == 1 ? 0x0A : 0x0B;
            atu_send(&cmd, 1);
            plat_sleep_ms(50);
            return;
        }
        case ANTSW_ACOM_2000S: {
            if (port > 10) {
                radio_antenna_error("ACOM 2000S only supports 10 ports.");
                return;
            }
            const std::uint8_t cmd[6] = {'Q', 'q', 'W', '3', static_cast<std::uint8_t>('0' + port - 1), 0x00};
            antsw_send(cmd, 6);
            plat_sleep_ms(kAntennaSettleMs);
            return;
        }
        case ANTSW_RS232_LINES: {
            CommPort& sw = radio_antsw_port();
            if (port == 1) {
                sw.set_dtr_enable(false);
                plat_sleep_ms(kAntennaSettleMs);
                sw.set_rts_enable(true);
                plat_sleep_ms(kAntennaSettleMs);
            } else if (port == 2) {
                sw.set_rts_enable(false);
                plat_sleep_ms(kAntennaSettleMs);
                sw.set_dtr_enable(true);
                plat_sleep_ms(kAntennaSettleMs);
            } else {
                radio_antenna_error("RS-232 ANT SW LINES 2 ports.");
            }
            return;
        }
        default: return;
    }
}

// The radio's own tuner on or off (TunerType INTERNAL).
void radio_atu(int model, bool on) {
    const RadioOps& ops = radio_model_ops(model);
    if (radio_op_ready(ops.atu, model, "switch its tuner")) ops.atu.fn(model, on);
}

// Step 5.
void tune_tuner(int model, const ChannelRecord& ch) {
    radio_tune_pending = 0;
    int (*source)() = g_scan_state_source.load();
    bool scanning = source != nullptr && source() == kScanStateScanning;
    bool atu = ch.atu == 1;
    if (scanning && atu) radio_tune_pending = 1;
    switch (db_get_tuner_type()) {
        case TUNER_INTERNAL: radio_atu(model, atu); return;
        case TUNER_AT200PC:
            if (scanning) at200pc_reset(false);
            else if (atu) at200pc_full_tune();
            else at200pc_reset(true);
            return;
        case TUNER_STEPPIR: con_print("TEST MSG: SteppIR ATU\n"); return;
        case TUNER_Z11: con_print("TEST MSG: Z11 ATU\n"); return;
        default: return;  // Z100 and unknown types: nothing
    }
}

// Step 6.
void tune_frequency_and_mode(int model, const ChannelRecord& ch) {
    const RadioOps& ops = radio_model_ops(model);
    if (radio_op_ready(ops.tune, model, "tune")) ops.tune.fn(model, ch);
}

}  // namespace

void radio_set_scan_state_source(int (*source)()) { g_scan_state_source = source; }

void radio_set_tx_level_hook(void (*hook)(int percent)) { g_tx_level_hook = hook; }

void radio_tune_channel_number(const ChannelRecord& ch, int number) {
    int model = db_get_radio_model();
    db_select_channel(number);
    if (void (*tx_level)(int) = g_tx_level_hook.load())
        tx_level(db_group_tx_audio() == 1 ? ch.tx_audio : db_get_txal());
    tune_attenuator(model, ch);
    tune_antenna(model, ch);
    tune_tuner(model, ch);
    tune_frequency_and_mode(model, ch);
}

void radio_tune_channel(const ChannelRecord& ch) {
    const ChannelRecord* table = db_channel_table();
    int number;
    if (&ch >= table && &ch < table + kDbChannels) number = static_cast<int>(&ch - table);
    else if (&ch == db_current_record()) number = db_current_channel();
    else number = ch.number;
    radio_tune_channel_number(ch, number);
}

namespace {

// Tunes the scan channel found from a copy of its record taken under the
// database lock: commands and dialogs change the table on their own
// threads while the engine or the window steps.
bool tune_scan_channel(ChannelRecord* (*find)()) {
    ChannelRecord copy{};
    int number = 0;
    {
        CriticalLock guard(db_lock());
        const ChannelRecord* ch = find();
        if (ch == nullptr) return false;
        copy = *ch;
        number = static_cast<int>(ch - db_channel_table());
    }
    radio_tune_channel_number(copy, number);
    return true;
}

}  // namespace

void radio_scan_step() {
    if (db_get_scanning() != 1) return;
    if (!tune_scan_channel(db_next_scan_channel)) return;
    timer_start(EV_RADIO_SCAN_COMMAND_SENT, kScanCommandMs);
}

void radio_step_forward() { tune_scan_channel(db_next_scan_channel); }

void radio_step_back() { tune_scan_channel(db_prev_scan_channel); }

void radio_set_volume(int level) {
    radio_volume = level;
    if (radio_muted.load() == 1) return;
    int model = db_get_radio_model();
    const RadioOps& ops = radio_model_ops(model);
    if (radio_op_ready(ops.set_volume, model, "set its volume")) ops.set_volume.fn(model, level);
}

int radio_get_volume() { return radio_volume.load(); }

void radio_sync_tx_freq() {
    int model = db_get_radio_model();
    const RadioOps& ops = radio_model_ops(model);
    if (radio_op_ready(ops.sync_tx_freq, model, "follow the TX frequency")) ops.sync_tx_freq.fn(model);
}

void radio_program_channel(const ChannelRecord& ch) {
    int model = db_get_radio_model();
    const RadioOps& ops = radio_model_ops(model);
    if (radio_op_ready(ops.program_channel, model, "program a channel")) ops.program_channel.fn(model, ch);
}

void radio_antenna_error(const char* text) {
    con_print("[%s][%s][ANT SW ERROR: No ANT port change. %s\n", con_time_text().c_str(),
              con_channel_text(db_current_channel()).c_str(), text);
}
