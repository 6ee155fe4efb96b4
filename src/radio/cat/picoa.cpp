// Icom marine sentences.
#include "radio/cat/picoa.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "core/db.h"
#include "platform/plat_serial.h"
#include "platform/plat_time.h"
#include "radio/radio.h"
#include "radio/radio_ops.h"

namespace {

constexpr int kStepPauseMs = 200;

struct PicoaModel {
    int model;
    const char* id;     // radio id, two decimal digits
    const char* label;  // name in the set-up log lines
};

constexpr std::array kModels = {
    PicoaModel{RADIO_MODEL_ICM700PRO, "02", "IC-M700PRO"}, PicoaModel{RADIO_MODEL_ICM710, "01", "IC-M710"},
    PicoaModel{RADIO_MODEL_ICM710RT, "03", "IC-M710RT"},   PicoaModel{RADIO_MODEL_ICM801E, "07", "IC-M801E"},
    PicoaModel{RADIO_MODEL_ICM802, "08", "IC-M802"},       PicoaModel{RADIO_MODEL_ICF7000, "09", "IC-F7000"},
};

const PicoaModel* find(int model) {
    for (const PicoaModel& m : kModels) {
        if (m.model == model) return &m;
    }
    return nullptr;
}

// ---- Command table --------------------------------------------------------------

enum PicoaCommand : int {
    CMD_REMOTE_ON,
    CMD_REMOTE_OFF,
    CMD_RXF,
    CMD_TXF,
    CMD_MODE,
    CMD_AGC_ON,
    CMD_AGC_OFF,
    CMD_NB_ON,
    CMD_NB_OFF,
    CMD_SQLC_ON,
    CMD_SQLC_OFF,
    CMD_TUNER_ON,
    CMD_TUNER_OFF,
    CMD_TUNER_TUNE,
    CMD_TRX_TX,
    CMD_TRX_RX,
    CMD_SP_ON,
    CMD_SP_OFF,
    CMD_TXP,
    CMD_AFG,
    CMD_ALL,
    kPicoaCommandCount
};

struct PicoaCommandRow {
    PicoaCommand id;
    const char* text;  // command word and fixed argument; a variable argument follows ","
};

constexpr std::array kCommands = {
    PicoaCommandRow{CMD_REMOTE_ON, "REMOTE,ON"},
    PicoaCommandRow{CMD_REMOTE_OFF, "REMOTE,OFF"},
    PicoaCommandRow{CMD_RXF, "RXF"},    // receive frequency, MHz ddd.dddddd
    PicoaCommandRow{CMD_TXF, "TXF"},    // transmit frequency
    PicoaCommandRow{CMD_MODE, "MODE"},  // LSB, USB, A1A, H3A, FSK
    PicoaCommandRow{CMD_AGC_ON, "AGC,ON"},
    PicoaCommandRow{CMD_AGC_OFF, "AGC,OFF"},
    PicoaCommandRow{CMD_NB_ON, "NB,ON"},
    PicoaCommandRow{CMD_NB_OFF, "NB,OFF"},
    PicoaCommandRow{CMD_SQLC_ON, "SQLC,ON"},
    PicoaCommandRow{CMD_SQLC_OFF, "SQLC,OFF"},
    PicoaCommandRow{CMD_TUNER_ON, "TUNER,ON"},
    PicoaCommandRow{CMD_TUNER_OFF, "TUNER,OFF"},
    PicoaCommandRow{CMD_TUNER_TUNE, "TUNER,TUNE"},
    PicoaCommandRow{CMD_TRX_TX, "TRX,TX"},
    PicoaCommandRow{CMD_TRX_RX, "TRX,RX"},
    PicoaCommandRow{CMD_SP_ON, "SP,ON"},  // speaker on (unmuted)
    PicoaCommandRow{CMD_SP_OFF, "SP,OFF"},
    PicoaCommandRow{CMD_TXP, "TXP"},  // transmit power
    PicoaCommandRow{CMD_AFG, "AFG"},  // AF gain
    PicoaCommandRow{CMD_ALL, "ALL"},
};

static_assert(kCommands.size() == kPicoaCommandCount);
constexpr bool commands_in_order() {
    for (std::size_t i = 0; i < kCommands.size(); ++i) {
        if (kCommands[i].id != static_cast<int>(i)) return false;
    }
    return true;
}
static_assert(commands_in_order(), "row i must hold command i");

// Composes "$PICOA,90,<id>,<text>[,<arg>]*hh\r\n" into buf and queues it. The
// radios check the NMEA checksum of every sentence and drop one without.
void send_sentence(std::uint8_t* buf, PicoaCommand id, const char* arg = nullptr) {
    const PicoaModel* m = find(db_get_radio_model());
    const char* radio_id = m ? m->id : "01";
    const PicoaCommandRow& row = kCommands[static_cast<std::size_t>(id)];
    char* out = reinterpret_cast<char*>(buf);
    int n = arg ? std::snprintf(out, kPicoaScratchSize, "$PICOA,90,%s,%s,%s", radio_id, row.text, arg)
                : std::snprintf(out, kPicoaScratchSize, "$PICOA,90,%s,%s", radio_id, row.text);
    if (n < 0 || n > kPicoaScratchSize - 5) return;
    n += std::snprintf(out + n, static_cast<std::size_t>(kPicoaScratchSize - n), "*%02X", cat_picoa_checksum(out + 1));
    out[n++] = '\r';
    out[n++] = '\n';
    radio_send(buf, n);
}

void send_fixed(PicoaCommand id) {
    std::uint8_t buf[kPicoaScratchSize];
    send_sentence(buf, id);
}

void send_freq(std::uint8_t* buf, PicoaCommand id, long long hz) {
    if (hz < 0 || hz > 999999999) return;  // three integer digits of MHz
    char arg[16];
    // MHz as the radios write it: no leading zeros ("7.000000").
    std::snprintf(arg, sizeof arg, "%lld.%06lld", hz / 1000000, hz % 1000000);
    send_sentence(buf, id, arg);
}

const char* mode_text(int mode) {
    switch (mode) {
        case 0: return "LSB";
        case 1: return "USB";
        case 2: return "A1A";
        case 5: return "H3A";
        case 6: return "FSK";
        default: return nullptr;
    }
}

void log_setup(const PicoaModel& m, const char* text) {
    char body[96];
    std::snprintf(body, sizeof body, "Radio Setup: %s %s]", m.label, text);
    radio_log(body);
}

}  // namespace

const char* cat_picoa_radio_id(int model) {
    const PicoaModel* m = find(model);
    return m ? m->id : nullptr;
}

std::uint8_t cat_picoa_checksum(const char* text) {
    std::uint8_t x = 0;
    for (const char* p = text; *p != '\0' && *p != '*'; ++p) x ^= static_cast<std::uint8_t>(*p);
    return x;
}

bool cat_picoa_setup(int model) {
    const PicoaModel* m = find(model);
    if (m == nullptr) return true;
    log_setup(*m, "being initialized");
    CommPort& cat = radio_cat_port();
    if (!cat.set_comm_port(db_get_radio_port()) || !cat.set_input_mode(kSerialInputBinary) ||
        !cat.set_settings("4800,N,8,1") || !cat.set_input_len(0) || !cat.set_port_open(true)) {
        return false;
    }
    struct Step {
        void (*builder)();
        const char* text;
    };
    // The IC-M710 takes no other sentence until remote control is on.
    if (model == RADIO_MODEL_ICM710) {
        send_fixed(CMD_REMOTE_ON);
        plat_sleep_ms(kStepPauseMs);
    }
    const Step steps[] = {
        {cat_picoa_set_squelch_off, "SQUELCH set to OFF"},
        {cat_picoa_set_nb_off, "NB set to OFF"},
        {cat_picoa_set_agc_on, "AGC set to ON"},
        {cat_picoa_set_atu_off, "ATU set to OFF"},
    };
    for (const Step& s : steps) {
        s.builder();
        plat_sleep_ms(kStepPauseMs);
        log_setup(*m, s.text);
    }
    log_setup(*m, "has been initialized");
    return true;
}

void cat_picoa_tune(const ChannelRecord& ch) {
    std::uint8_t rxf[kPicoaScratchSize], rxm[kPicoaScratchSize], txf[kPicoaScratchSize], txm[kPicoaScratchSize];
    cat_picoa_set_rx_freq(rxf, ch.rx_freq);
    cat_picoa_set_mode(rxm, ch.rx_mode);
    cat_picoa_set_tx_freq(txf, ch.tx_freq);
    cat_picoa_set_mode(txm, ch.tx_mode);
}

void cat_picoa_release() {
    cat_picoa_unmute();
    plat_sleep_ms(kStepPauseMs);
    send_fixed(CMD_REMOTE_OFF);
    plat_sleep_ms(kStepPauseMs);
}

void cat_picoa_remote_on() {
    send_fixed(CMD_REMOTE_ON);
    plat_sleep_ms(kStepPauseMs);
}
void cat_picoa_remote_off() {
    send_fixed(CMD_REMOTE_OFF);
    plat_sleep_ms(kStepPauseMs);
}
void cat_picoa_set_rx_freq(std::uint8_t* buf, long long hz) { send_freq(buf, CMD_RXF, hz); }
void cat_picoa_set_tx_freq(std::uint8_t* buf, long long hz) { send_freq(buf, CMD_TXF, hz); }
void cat_picoa_set_mode(std::uint8_t* buf, int mode) {
    const char* text = mode_text(mode);
    if (text != nullptr) send_sentence(buf, CMD_MODE, text);
}
void cat_picoa_set_agc_on() { send_fixed(CMD_AGC_ON); }
void cat_picoa_set_agc_off() { send_fixed(CMD_AGC_OFF); }
void cat_picoa_set_nb_off() { send_fixed(CMD_NB_OFF); }
void cat_picoa_set_nb_on() { send_fixed(CMD_NB_ON); }
void cat_picoa_set_squelch_off() { send_fixed(CMD_SQLC_OFF); }
void cat_picoa_set_squelch_on() { send_fixed(CMD_SQLC_ON); }
void cat_picoa_set_atu_on() { send_fixed(CMD_TUNER_ON); }
void cat_picoa_set_atu_off() { send_fixed(CMD_TUNER_OFF); }
void cat_picoa_atu_tune() { send_fixed(CMD_TUNER_TUNE); }
void cat_picoa_ptt_on() { send_fixed(CMD_TRX_TX); }
void cat_picoa_ptt_off() { send_fixed(CMD_TRX_RX); }
void cat_picoa_unmute() { send_fixed(CMD_SP_ON); }
void cat_picoa_mute() { send_fixed(CMD_SP_OFF); }
void cat_picoa_send_txp(std::uint8_t* buf, int n) {
    (void)n;  // the radio takes power level 0 only
    send_sentence(buf, CMD_TXP, "0");
}
void cat_picoa_send_afg(std::uint8_t* buf, int n) {
    char arg[8];
    std::snprintf(arg, sizeof arg, "%d%d0", (n / 100) % 10, n % 10);
    send_sentence(buf, CMD_AFG, arg);
}
void cat_picoa_send_all() { send_fixed(CMD_ALL); }

// ---- Operations table ------------------------------------------------------------

namespace {

void op_atu(int, bool on) {
    if (on) cat_picoa_set_atu_on();
    else cat_picoa_set_atu_off();
}

void op_tune(int, const ChannelRecord& ch) { cat_picoa_tune(ch); }

void op_mute(int, bool mute) {
    if (mute) cat_picoa_mute();
    else cat_picoa_unmute();
}

void op_scan_mute(int, bool) { cat_picoa_unmute(); }

void op_ptt_on(int, bool) { cat_picoa_ptt_on(); }

void op_ptt_off(int, bool) { cat_picoa_ptt_off(); }

void op_atu_tune(int) { cat_picoa_atu_tune(); }

void op_release(int) { cat_picoa_release(); }

}  // namespace

constexpr RadioOps cat_picoa_ops = {
    .family = "Icom marine",
    .setup = cat_picoa_setup,
    .attenuator = RADIO_NO_OP,
    .antenna = RADIO_NO_OP,
    .atu = op_atu,
    .tune = op_tune,
    .set_volume = RADIO_NO_OP,
    .sync_tx_freq = RADIO_NO_OP,
    .program_channel = RADIO_NO_OP,
    .mute = op_mute,
    .scan_mute = op_scan_mute,
    .ptt_on = op_ptt_on,
    .ptt_off = op_ptt_off,
    .atu_tune = op_atu_tune,
    .split_step = RADIO_NO_OP,
    .scan_start = RADIO_NO_OP,
    .scan_stop = RADIO_NO_OP,
    .dispatch_reply = RADIO_NO_OP,
    .tx_poll = RADIO_NO_OP,
    .on_timer = RADIO_NO_OP,
    .release = op_release,
};
static_assert(radio_ops_first_empty(cat_picoa_ops) == nullptr, "each entry an operation or RADIO_NO_OP");
