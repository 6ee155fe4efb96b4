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
#include "radio/cat/civ.h"
#include "radio/cat/codan.h"
#include "radio/cat/dx77t.h"
#include "radio/cat/ek890.h"
#include "radio/cat/generic.h"
#include "radio/cat/hf2050.h"
#include "radio/cat/hf90m.h"
#include "radio/cat/jst245.h"
#include "radio/cat/k505dsp.h"
#include "radio/cat/kenwood.h"
#include "radio/cat/nrd.h"
#include "radio/cat/pcr.h"
#include "radio/cat/ra67xx.h"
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

constexpr int kAntennaSettleMs = 100;
constexpr int kScanCommandMs = 20;
// Scan state of the link controller while it scans.
constexpr int kScanStateScanning = 2;

// AT200PC tune word: 20,480,000,000 divided by the receive frequency in Hz,
// high byte first; fits 16 bits from 312,500 Hz upward.
constexpr long long kAt200pcTuneDividend = 20480000000LL;

std::atomic<int (*)()> g_scan_state_source{nullptr};
std::atomic<void (*)(int)> g_tx_level_hook{nullptr};

// The error line of an antenna port the device cannot select; no closing
// bracket.
void antenna_error(const char* text) {
    con_print("[%s][%s][ANT SW ERROR: No ANT port change. %s\n", con_time_text().c_str(),
              con_channel_text(db_current_channel()).c_str(), text);
}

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
    switch (radio_model_family(model)) {
        case FAMILY_CIV: {
            const CivModel* m = cat_civ_model(model);
            if (m == nullptr || !m->att) return;
            if (ch.attn == 1) cat_civ_set_att_on();
            else cat_civ_set_att_off();
            return;
        }
        case FAMILY_FTDX9000:
            if (ch.attn == 1) cat_ftdx9000_set_rf_gain_low(radio_next_slot());
            else cat_ftdx9000_set_rf_gain_full(radio_next_slot());
            return;
        case FAMILY_R3030:
            if (ch.attn == 1) cat_r3030stx1_set_att_on();
            else cat_r3030stx1_set_att_off();
            return;
        case FAMILY_RX33X:
            if (ch.attn == 1) cat_rx330_set_att_on();
            else cat_rx330_set_att_off();
            return;
        case FAMILY_RF590: cat_rf590_family_att(model, ch.attn == 1); return;
        case FAMILY_TCI8174:
            if (ch.attn == 1) cat_tci8174_set_att_on();
            else cat_tci8174_set_att_off();
            return;
        case FAMILY_PCR:
            if (ch.attn == 1) cat_pcr1000_set_att_on();
            else cat_pcr1000_set_att_off();
            return;
        case FAMILY_K505DSP:
            if (ch.attn == 1) cat_k505dsp_set_att_on();
            else cat_k505dsp_set_att_off();
            return;
        case FAMILY_HF2050:
            if (ch.attn == 1) cat_hf2050_set_att_on();
            else cat_hf2050_set_att_off();
            return;
        case FAMILY_DX77T:
            if (ch.attn == 1) cat_dx77t_set_att_on();
            else cat_dx77t_set_att_off();
            return;
        case FAMILY_KENWOOD:
            cat_kenwood_tune_att(ch);
            return;
        case FAMILY_TT516:
            if (ch.attn == 1) cat_tt516_set_att_on();
            else cat_tt516_set_att_off();
            return;
        case FAMILY_RA67XX:
            if (model == 99) (ch.attn == 1) ? cat_ra6830jd_set_att_on(20.0) : cat_ra6830jd_set_att_off();
            else (ch.attn == 1) ? cat_ra6790gm_set_att_on(20.0) : cat_ra6790gm_set_att_off();
            return;
        default:
            // DX77T, K505DSP, Kenwood, FTDX9000, HF2050, TT516, RA67xx, PCR,
            // R3030, RX33x, RF590A and TCI8174 come with their command sets.
            return;
    }
}

// Step 4 with AntennaSwitchType INTERNAL: the radio's own antenna command.
void tune_radio_antenna(int model, int port) {
    switch (radio_model_family(model)) {
        case FAMILY_CIV: {
            const CivModel* m = cat_civ_model(model);
            if (m == nullptr || m->ant_ports == 0) return;
            if (port > m->ant_ports) {
                char text[80];
                std::snprintf(text, sizeof text, "%s only supports %d ports.", m->ant_name, m->ant_ports);
                antenna_error(text);
                return;
            }
            cat_civ_set_ant(port);
            plat_sleep_ms(kAntennaSettleMs);
            return;
        }
        case FAMILY_FTDX9000: cat_ftdx9000_tune_antenna(port); return;
        case FAMILY_JST245:
            cat_jst245_set_ant(port);
            return;
        default:
            // JST245 and FTDX9000 come with their command sets; the Kenwood
            // models select theirs after the frequency.
            return;
    }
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
        case ANTSW_INTERNAL:
            tune_radio_antenna(model, port);
            return;
        case ANTSW_LDG_DTS4:
        case ANTSW_LDG_DTS6: {
            int ports = type == ANTSW_LDG_DTS4 ? 4 : 6;
            if (port > ports) {
                antenna_error(type == ANTSW_LDG_DTS4 ? "DTS-4 only supports 4 ports." : "DTS-6 only supports 6 ports.");
                return;
            }
            const std::uint8_t cmd[2] = {'R', static_cast<std::uint8_t>(port + 1)};
            antsw_send(cmd, 2);
            plat_sleep_ms(kAntennaSettleMs);
            return;
        }
        case ANTSW_LDG_AT200PC: {
            if (port > 2) {
                antenna_error("AT200PC only supports 2 ports.");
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
                antenna_error("ACOM 2000S only supports 10 ports.");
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
                antenna_error("RS-232 ANT SW LINES 2 ports.");
            }
            return;
        }
        default:
            return;
    }
}

// The radio's own tuner on or off (TunerType INTERNAL).
void radio_atu(int model, bool on) {
    switch (radio_model_family(model)) {
        case FAMILY_CIV: {
            const CivModel* m = cat_civ_model(model);
            if (m == nullptr || !m->atu) return;
            if (on) cat_civ_set_atu_on();
            else cat_civ_set_atu_off();
            return;
        }
        case FAMILY_FTDX9000:
            if (on) cat_ftdx9000_set_atu_on(radio_next_slot());
            else cat_ftdx9000_set_atu_off(radio_next_slot());
            return;
        case FAMILY_PICOA:
            if (on) cat_picoa_set_atu_on();
            else cat_picoa_set_atu_off();
            return;
        case FAMILY_KENWOOD:
            cat_kenwood_tune_atu(on);
            return;
        case FAMILY_YAESU:
            cat_yaesu_atu(model, on);
            return;
        case FAMILY_DX77T:
            if (on) cat_dx77t_set_atu_on();
            else cat_dx77t_set_atu_off();
            return;
        default:
            // DX77T, the marine sets, Kenwood, the Yaesu FT890 to FT1000MP
            // and the FTDX9000 come with their command sets.
            return;
    }
}

// Step 5.
void tune_tuner(int model, const ChannelRecord& ch) {
    radio_tune_pending = 0;
    int (*source)() = g_scan_state_source.load();
    bool scanning = source != nullptr && source() == kScanStateScanning;
    bool atu = ch.atu == 1;
    if (scanning && atu) radio_tune_pending = 1;
    switch (db_get_tuner_type()) {
        case TUNER_INTERNAL:
            radio_atu(model, atu);
            return;
        case TUNER_AT200PC:
            if (scanning) at200pc_reset(false);
            else if (atu) at200pc_full_tune();
            else at200pc_reset(true);
            return;
        case TUNER_STEPPIR:
            con_print("TEST MSG: SteppIR ATU\n");
            return;
        case TUNER_Z11:
            con_print("TEST MSG: Z11 ATU\n");
            return;
        default:
            return;  // Z100 and unknown types: nothing
    }
}

// Step 6.
void tune_frequency_and_mode(int model, const ChannelRecord& ch) {
    switch (radio_model_family(model)) {
        case FAMILY_CIV: {
            const CivModel* m = cat_civ_model(model);
            if (m != nullptr && m->mode_first) {
                cat_civ_set_mode(ch.rx_mode);
                cat_civ_set_freq(ch.rx_freq);
            } else {
                cat_civ_set_freq(ch.rx_freq);
                cat_civ_set_mode(ch.rx_mode);
            }
            return;
        }
        case FAMILY_PICOA:
            cat_picoa_tune(ch);
            return;
        case FAMILY_PCR:
            cat_pcr1000_tune(ch.rx_freq, ch.rx_mode);
            return;
        case FAMILY_JST245:
            cat_jst245_set_freq(ch.rx_freq);
            cat_jst245_set_mode(ch.rx_mode);
            return;
        case FAMILY_NRD:
            cat_nrd_tune(ch);
            return;
        case FAMILY_K505DSP:
            cat_k505dsp_tune_step(ch);
            return;
        case FAMILY_HF2050:
            cat_hf2050_set_freq(ch.rx_freq);
            cat_hf2050_set_mode(ch.rx_mode);
            return;
        case FAMILY_HF90M:
            cat_hf90m_tune(ch, db_current_channel());
            return;
        case FAMILY_GENERIC:
            cat_generic_send_channel(ch);
            return;
        case FAMILY_DX77T:
            cat_dx77t_set_freq(ch.rx_freq);
            cat_dx77t_set_mode(ch.rx_mode);
            return;
        case FAMILY_CODAN:
            cat_codan_set_freq(ch.rx_freq);
            cat_codan_set_mode(ch.rx_mode);
            return;
        case FAMILY_EK890:
            cat_ek890_tune(ch);
            return;
        case FAMILY_DRAKER8:
            cat_draker8_tune(ch);
            return;
        case FAMILY_AR7030:
            cat_ar7030_tune(ch);
            return;
        case FAMILY_TT516:
            cat_tt516_tune(ch, db_current_channel());
            return;
        case FAMILY_KENWOOD:
            cat_kenwood_tune(ch);
            return;
        case FAMILY_YAESU:
            cat_yaesu_tune(model, ch);
            return;
        case FAMILY_RA67XX:
            if (model == 99) {
                cat_ra6830jd_set_freq(ch.rx_freq);
                cat_ra6830jd_set_mode(ch.rx_mode);
            } else {
                cat_ra6790gm_set_freq(ch.rx_freq);
                cat_ra6790gm_set_mode(ch.rx_mode);
            }
            return;
        case FAMILY_DLL:
            radio_dll_call(DLL_CMD_TUNE, const_cast<ChannelRecord*>(&ch));
            return;
        case FAMILY_FTDX9000:
            cat_ftdx9000_set_freq_a(radio_next_slot(), ch.rx_freq);
            cat_ftdx9000_set_mode(radio_next_slot(), ch.rx_mode);
            return;
        case FAMILY_TT538: cat_tt538_family_tune(model, ch); return;
        case FAMILY_TT550: cat_tt550_tune(ch); return;
        case FAMILY_TT585: cat_tt585_tune(ch); return;
        case FAMILY_RX320: cat_rx320_tune(ch); return;
        case FAMILY_RX33X:
            cat_rx330_set_freq(ch.rx_freq);
            cat_rx330_set_mode(ch.rx_mode);
            return;
        case FAMILY_R3030:
            cat_r3030stx1_set_freq(ch.rx_freq);
            cat_r3030stx1_set_mode(ch.rx_mode);
            return;
        case FAMILY_SGC2000: cat_sgc2000_select_channel(db_current_channel()); return;
        case FAMILY_SKANTI: cat_skanti8250_set_freq(ch); return;
        case FAMILY_RF350: cat_rf350_family_tune(model, ch.rx_freq, ch.tx_freq, ch.rx_mode); return;
        case FAMILY_RF590: cat_rf590_family_tune(model, ch.rx_freq, ch.rx_mode); return;
        case FAMILY_RF5022:
            cat_rf5022_set_mode(ch.rx_mode);
            cat_rf5022_set_rx_freq(ch.rx_freq);
            cat_rf5022_set_tx_freq(ch.tx_freq);
            return;
        case FAMILY_TCI8174:
            cat_tci8174_set_freq(ch.rx_freq);
            cat_tci8174_set_mode(ch.rx_mode);
            return;
        case FAMILY_VR5000: cat_vr5000_tune(ch); return;
        case FAMILY_WJ8711:
            cat_wj8711_set_freq(ch.rx_freq);
            cat_wj8711_set_mode(ch.rx_mode);
            return;
        default:
            // The other families' frequency and mode come with their
            // command sets; NONE and the unassigned values send nothing.
            return;
    }
}

}  // namespace

void radio_set_scan_state_source(int (*source)()) { g_scan_state_source = source; }

void radio_set_tx_level_hook(void (*hook)(int percent)) { g_tx_level_hook = hook; }

void radio_tune_channel_number(const ChannelRecord& ch, int number) {
    int model = db_get_radio_model();
    db_select_channel(number);
    if (void (*tx_level)(int) = g_tx_level_hook.load()) tx_level(db_group_tx_audio() == 1 ? ch.tx_audio : db_get_txal());
    tune_attenuator(model, ch);
    tune_antenna(model, ch);
    tune_tuner(model, ch);
    tune_frequency_and_mode(model, ch);
    // The Kenwood models select their antenna after the frequency.
    if (radio_model_family(model) == FAMILY_KENWOOD && db_get_antenna_switch_type() == ANTSW_INTERNAL) {
        cat_kenwood_tune_antenna(model, ch.antenna);
    }
}

void radio_tune_channel(const ChannelRecord& ch) {
    const ChannelRecord* table = db_channel_table();
    int number;
    if (&ch >= table && &ch < table + kDbChannels) number = static_cast<int>(&ch - table);
    else if (&ch == db_current_record()) number = db_current_channel();
    else number = ch.number;
    radio_tune_channel_number(ch, number);
}

void radio_scan_step() {
    if (db_get_scanning() != 1) return;
    ChannelRecord* ch = db_next_scan_channel();
    if (ch == nullptr) return;
    radio_tune_channel(*ch);
    timer_start(EV_RADIO_SCAN_COMMAND_SENT, kScanCommandMs);
}

void radio_step_forward() {
    if (ChannelRecord* ch = db_next_scan_channel()) radio_tune_channel(*ch);
}

void radio_step_back() {
    if (ChannelRecord* ch = db_prev_scan_channel()) radio_tune_channel(*ch);
}

void radio_set_volume(int level) {
    radio_volume = level;
    if (radio_muted.load() == 1) return;
    switch (radio_model_family(db_get_radio_model())) {
        case FAMILY_TT550: cat_tt550_set_volume(level); return;
        case FAMILY_RX320: cat_rx320_set_volume(level); return;
        case FAMILY_TCI8174: cat_tci8174_set_volume(level); return;
        case FAMILY_K505DSP:
            cat_k505dsp_set_volume(level);
            return;
        case FAMILY_NRD:
            if (db_get_radio_model() == 82) cat_nrd545_set_volume(level);
            return;
        case FAMILY_PCR:
            cat_pcr1000_set_volume(level);
            return;
        default:
            // The others have no volume command.
            return;
    }
}

int radio_get_volume() { return radio_volume.load(); }

void radio_sync_tx_freq() {
    switch (radio_model_family(db_get_radio_model())) {
        case FAMILY_SKANTI: cat_skanti8250_sync_tx_freq(); return;
        default:
            // FT757GX follows with its command set; every other model
            // sends nothing.
            return;
    }
}

void radio_program_channel(const ChannelRecord& ch) {
    switch (radio_model_family(db_get_radio_model())) {
        case FAMILY_SGC2000: cat_sgc2000_program_channel(ch); return;
        case FAMILY_TT516:
            cat_tt516_program_channel(ch, ch.number);
            return;
        default:
            // Every other model sends nothing.
            return;
    }
}
