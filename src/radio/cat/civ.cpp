// Icom CI-V command set.
#include "radio/cat/civ.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "core/con.h"
#include "core/db.h"
#include "platform/plat_time.h"
#include "radio/radio.h"
#include "radio/radio_ops.h"

namespace {

constexpr std::uint8_t kPreamble = 0xFE;
constexpr std::uint8_t kController = 0xE0;
constexpr std::uint8_t kEndOfFrame = 0xFD;
constexpr std::uint8_t kOk = 0xFB;
constexpr std::uint8_t kNg = 0xFA;
// FE FE, two addresses, FB or FA, FD: the shortest whole reply.
constexpr int kReplyFrameBytes = 6;
// Offset of the command (in a reply: FB or FA) in a frame.
constexpr int kCommandOffset = 4;
constexpr int kStepPauseMs = 200;
// Any value outside the family answers as the IC706.
constexpr std::uint8_t kDefaultAddress = 0x48;

// ---- Command table, in the order of the CI-V command numbers ----------------

enum CivCommand : int {
    CMD_READ_FREQ,
    CMD_READ_MODE,
    CMD_SET_FREQ,  // data: the BCD frequency
    CMD_SET_MODE,  // data: the mode byte
    CMD_VFO_MODE,
    CMD_SELECT_VFO_A,
    CMD_SELECT_VFO_B,
    CMD_SYNC_TX_VFO,
    CMD_SYNC_TX_VFO_B1,
    CMD_DUAL_WATCH_OFF,
    CMD_DUAL_WATCH_ON,
    CMD_SELECT_D0,
    CMD_SELECT_D1,
    CMD_MEMORY_SELECT,  // data: the channel as one BCD byte
    CMD_MEMORY_WRITE,
    CMD_SPLIT_OFF,
    CMD_SPLIT_ON,
    CMD_ATT_OFF,
    CMD_ATT_ON,
    CMD_ANT_1,
    CMD_ANT_2,
    CMD_ANT_3,
    CMD_ANT_4,
    CMD_TT586_PTT_ON,
    CMD_TT586_PTT_OFF,
    CMD_PREAMP_OFF,
    CMD_PREAMP_ON,
    CMD_AGC_FAST,
    CMD_AGC_2,
    CMD_AGC_3,
    CMD_FUNC_22_OFF,
    CMD_NR_OFF,
    CMD_NR_ON,
    CMD_AUTO_NOTCH_OFF,
    CMD_AUTO_NOTCH_ON,
    CMD_MANUAL_NOTCH_OFF,
    CMD_MANUAL_NOTCH_ON,
    CMD_RTTY_FILTER_OFF,
    CMD_RTTY_FILTER_ON,
    CMD_TWIN_PEAK_OFF,
    CMD_TWIN_PEAK_ON,
    CMD_FILTER_WIDE,
    CMD_FILTER_1,
    CMD_FILTER_2,
    CMD_PTT_OFF,
    CMD_PTT_ON,
    CMD_ATU_OFF,
    CMD_ATU_ON,
    CMD_ATU_TUNE,
    kCivCommandCount
};

struct CivCommandRow {
    CivCommand id;
    std::uint8_t bytes[3];  // command, sub-command, data
    int length;             // bytes used, 1..3
};

constexpr std::array kCommands = {
    CivCommandRow{CMD_READ_FREQ, {0x03}, 1},                  // read the operating frequency
    CivCommandRow{CMD_READ_MODE, {0x04}, 1},                  // read the operating mode
    CivCommandRow{CMD_SET_FREQ, {0x05}, 1},                   // set the frequency (BCD follows)
    CivCommandRow{CMD_SET_MODE, {0x06}, 1},                   // set the mode (mode byte follows)
    CivCommandRow{CMD_VFO_MODE, {0x07}, 1},                   // VFO mode
    CivCommandRow{CMD_SELECT_VFO_A, {0x07, 0x00}, 2},         // select VFO A
    CivCommandRow{CMD_SELECT_VFO_B, {0x07, 0x01}, 2},         // select VFO B
    CivCommandRow{CMD_SYNC_TX_VFO, {0x07, 0xA0}, 2},          // VFO A = B
    CivCommandRow{CMD_SYNC_TX_VFO_B1, {0x07, 0xB1}, 2},       // main and sub band exchange
    CivCommandRow{CMD_DUAL_WATCH_OFF, {0x07, 0xC0}, 2},       // dual watch off
    CivCommandRow{CMD_DUAL_WATCH_ON, {0x07, 0xC1}, 2},        // dual watch on
    CivCommandRow{CMD_SELECT_D0, {0x07, 0xD0}, 2},            // select main band
    CivCommandRow{CMD_SELECT_D1, {0x07, 0xD1}, 2},            // select sub band
    CivCommandRow{CMD_MEMORY_SELECT, {0x08}, 1},              // select memory channel (BCD follows)
    CivCommandRow{CMD_MEMORY_WRITE, {0x09}, 1},               // write VFO to memory
    CivCommandRow{CMD_SPLIT_OFF, {0x0F, 0x00}, 2},            // split off
    CivCommandRow{CMD_SPLIT_ON, {0x0F, 0x01}, 2},             // split on
    CivCommandRow{CMD_ATT_OFF, {0x11, 0x00}, 2},              // attenuator off
    CivCommandRow{CMD_ATT_ON, {0x11, 0x12}, 2},               // attenuator 12 dB
    CivCommandRow{CMD_ANT_1, {0x12, 0x00}, 2},                // antenna 1
    CivCommandRow{CMD_ANT_2, {0x12, 0x01}, 2},                // antenna 2
    CivCommandRow{CMD_ANT_3, {0x12, 0x02}, 2},                // antenna 3 (IC7800)
    CivCommandRow{CMD_ANT_4, {0x12, 0x03}, 2},                // antenna 4 (IC7800)
    CivCommandRow{CMD_TT586_PTT_ON, {0x16, 0x00, 0x01}, 3},   // TT586 transmit
    CivCommandRow{CMD_TT586_PTT_OFF, {0x16, 0x00, 0x02}, 3},  // TT586 receive
    CivCommandRow{CMD_PREAMP_OFF, {0x16, 0x02, 0x00}, 3},     // preamplifier off
    CivCommandRow{CMD_PREAMP_ON, {0x16, 0x02, 0x01}, 3},      // preamplifier on
    CivCommandRow{CMD_AGC_FAST, {0x16, 0x12, 0x01}, 3},       // AGC fast
    CivCommandRow{CMD_AGC_2, {0x16, 0x12, 0x02}, 3},          // AGC mid
    CivCommandRow{CMD_AGC_3, {0x16, 0x12, 0x03}, 3},          // AGC slow
    CivCommandRow{CMD_FUNC_22_OFF, {0x16, 0x22, 0x00}, 3},    // noise blanker off
    CivCommandRow{CMD_NR_OFF, {0x16, 0x40, 0x00}, 3},         // noise reduction off
    CivCommandRow{CMD_NR_ON, {0x16, 0x40, 0x01}, 3},          // noise reduction on
    CivCommandRow{CMD_AUTO_NOTCH_OFF, {0x16, 0x41, 0x00}, 3},
    CivCommandRow{CMD_AUTO_NOTCH_ON, {0x16, 0x41, 0x01}, 3},
    CivCommandRow{CMD_MANUAL_NOTCH_OFF, {0x16, 0x48, 0x00}, 3},
    CivCommandRow{CMD_MANUAL_NOTCH_ON, {0x16, 0x48, 0x01}, 3},
    CivCommandRow{CMD_RTTY_FILTER_OFF, {0x16, 0x49, 0x00}, 3},
    CivCommandRow{CMD_RTTY_FILTER_ON, {0x16, 0x49, 0x01}, 3},
    CivCommandRow{CMD_TWIN_PEAK_OFF, {0x16, 0x4F, 0x00}, 3},
    CivCommandRow{CMD_TWIN_PEAK_ON, {0x16, 0x4F, 0x01}, 3},
    CivCommandRow{CMD_FILTER_WIDE, {0x1A, 0x07, 0x00}, 3},  // IF filter wide (IC756PROII)
    CivCommandRow{CMD_FILTER_1, {0x1A, 0x07, 0x01}, 3},
    CivCommandRow{CMD_FILTER_2, {0x1A, 0x07, 0x02}, 3},
    CivCommandRow{CMD_PTT_OFF, {0x1C, 0x00, 0x00}, 3},   // receive
    CivCommandRow{CMD_PTT_ON, {0x1C, 0x00, 0x01}, 3},    // transmit
    CivCommandRow{CMD_ATU_OFF, {0x1C, 0x01, 0x00}, 3},   // internal tuner off
    CivCommandRow{CMD_ATU_ON, {0x1C, 0x01, 0x01}, 3},    // internal tuner on
    CivCommandRow{CMD_ATU_TUNE, {0x1C, 0x01, 0x02}, 3},  // internal tuner: tune now
};

static_assert(kCommands.size() == kCivCommandCount);
constexpr bool commands_in_order() {
    for (std::size_t i = 0; i < kCommands.size(); ++i) {
        if (kCommands[i].id != static_cast<int>(i)) return false;
        if (kCommands[i].length < 1 || kCommands[i].length > 3) return false;
    }
    return true;
}
static_assert(commands_in_order(), "row i must hold command i");

// ---- Models ------------------------------------------------------------------

using S = CivSetupStep;
constexpr S P = CIV_STEP_PAUSE, INIT = CIV_STEP_INIT, SPLIT = CIV_STEP_SPLIT, DUAL = CIV_STEP_DUAL, AGC = CIV_STEP_AGC,
            AGCNP = CIV_STEP_AGC_NO_PAUSE, ATT = CIV_STEP_ATT, PRE = CIV_STEP_PRE, NR = CIV_STEP_NR, AN = CIV_STEP_AN,
            MN = CIV_STEP_MN, RTTY = CIV_STEP_RTTY, TPF = CIV_STEP_TPF, WIDE = CIV_STEP_WIDE, QSS = CIV_STEP_QSS,
            QSSP = CIV_STEP_QSS_PARTIAL, NB = CIV_STEP_NB;

constexpr CivPtt PN = CIV_PTT_NONE, PC = CIV_PTT_CIV, PT = CIV_PTT_TT586;
constexpr CivTxSync YN = CIV_SYNC_NONE, YA = CIV_SYNC_A0, YB = CIV_SYNC_B1, YG = CIV_SYNC_A0_IF_SPLIT;
constexpr CivRelease RN = CIV_RELEASE_NONE, RS = CIV_RELEASE_SPLIT_OFF, RP = CIV_RELEASE_SPLIT_OFF_PAUSE;
constexpr CivClosing CD = CIV_CLOSE_COMPLETED, CE = CIV_CLOSE_COMPLETE, CI = CIV_CLOSE_INITIALIZED;

constexpr const char* k9600 = "9600,N,8,1";
constexpr const char* k19200 = "19200,N,8,1";
constexpr const char* k1200 = "1200,N,8,1";

constexpr std::array kCivModels = {
    CivModel{
        .model = RADIO_MODEL_GENERIC_ICOM,
        .label = "Generic ICOM",
        .address = 0x00,
        .settings = nullptr,
        .freq_bytes = 5,
        .mode_first = false,
        .att = false,
        .ant_ports = 0,
        .ant_name = nullptr,
        .atu = false,
        .ptt = PC,
        .tx_sync = YG,
        .scan_split = false,
        .release = RN,
        .closing = CI,
        .steps = {INIT},
    },
    CivModel{
        .model = RADIO_MODEL_IC78,
        .label = "IC-78",
        .address = 0x62,
        .settings = k19200,
        .freq_bytes = 5,
        .mode_first = false,
        .att = false,
        .ant_ports = 0,
        .ant_name = nullptr,
        .atu = false,
        .ptt = PC,
        .tx_sync = YN,
        .scan_split = false,
        .release = RN,
        .closing = CD,
        .steps = {P, INIT, P, ATT, PRE, NB},
    },
    CivModel{
        .model = RADIO_MODEL_IC703,
        .label = "IC-703",
        .address = 0x68,
        .settings = k19200,
        .freq_bytes = 5,
        .mode_first = false,
        .att = true,
        .ant_ports = 0,
        .ant_name = nullptr,
        .atu = true,
        .ptt = PC,
        .tx_sync = YA,
        .scan_split = true,
        .release = RS,
        .closing = CD,
        .steps = {P, INIT, P, QSS, AGC, ATT, PRE, NB, NR, AN},
    },
    CivModel{
        .model = RADIO_MODEL_IC706,
        .label = "IC-706",
        .address = 0x48,
        .settings = k19200,
        .freq_bytes = 5,
        .mode_first = false,
        .att = false,
        .ant_ports = 0,
        .ant_name = nullptr,
        .atu = false,
        .ptt = PC,
        .tx_sync = YN,
        .scan_split = false,
        .release = RS,
        .closing = CE,
        .steps = {P, INIT, SPLIT},
    },
    CivModel{
        .model = RADIO_MODEL_IC706MKII,
        .label = "IC-706MkII",
        .address = 0x4E,
        .settings = k19200,
        .freq_bytes = 5,
        .mode_first = false,
        .att = false,
        .ant_ports = 0,
        .ant_name = nullptr,
        .atu = false,
        .ptt = PC,
        .tx_sync = YN,
        .scan_split = false,
        .release = RS,
        .closing = CE,
        .steps = {P, INIT, SPLIT},
    },
    CivModel{
        .model = RADIO_MODEL_IC706MKIIG,
        .label = "IC-706MkII-G",
        .address = 0x58,
        .settings = k19200,
        .freq_bytes = 5,
        .mode_first = false,
        .att = true,
        .ant_ports = 0,
        .ant_name = nullptr,
        .atu = false,
        .ptt = PC,
        .tx_sync = YN,
        .scan_split = false,
        .release = RS,
        .closing = CD,
        .steps = {P, INIT, SPLIT, AGC, ATT, PRE, NB},
    },
    CivModel{
        .model = RADIO_MODEL_IC707,
        .label = "IC-707",
        .address = 0x3E,
        .settings = k9600,
        .freq_bytes = 5,
        .mode_first = false,
        .att = false,
        .ant_ports = 0,
        .ant_name = nullptr,
        .atu = false,
        .ptt = PN,
        .tx_sync = YN,
        .scan_split = false,
        .release = RS,
        .closing = CD,
        .steps = {P, INIT, P, SPLIT},
    },
    CivModel{
        .model = RADIO_MODEL_IC718,
        .label = "IC-718",
        .address = 0x5E,
        .settings = k19200,
        .freq_bytes = 5,
        .mode_first = false,
        .att = false,
        .ant_ports = 0,
        .ant_name = nullptr,
        .atu = false,
        .ptt = PC,
        .tx_sync = YN,
        .scan_split = false,
        .release = RS,
        .closing = CD,
        .steps = {P, INIT, P, SPLIT, AGC, ATT, PRE, NB, NR, AN},
    },
    CivModel{
        .model = RADIO_MODEL_IC725,
        .label = "IC-725",
        .address = 0x28,
        .settings = k9600,
        .freq_bytes = 5,
        .mode_first = false,
        .att = false,
        .ant_ports = 0,
        .ant_name = nullptr,
        .atu = false,
        .ptt = PC,
        .tx_sync = YN,
        .scan_split = false,
        .release = RN,
        .closing = CD,
        .steps = {P, INIT},
    },
    CivModel{
        .model = RADIO_MODEL_IC726,
        .label = "IC-726",
        .address = 0x30,
        .settings = k1200,
        .freq_bytes = 5,
        .mode_first = false,
        .att = false,
        .ant_ports = 0,
        .ant_name = nullptr,
        .atu = false,
        .ptt = PC,
        .tx_sync = YN,
        .scan_split = false,
        .release = RN,
        .closing = CD,
        .steps = {P, INIT},
    },
    CivModel{
        .model = RADIO_MODEL_IC728,
        .label = "IC-728",
        .address = 0x38,
        .settings = k9600,
        .freq_bytes = 5,
        .mode_first = false,
        .att = false,
        .ant_ports = 0,
        .ant_name = nullptr,
        .atu = false,
        .ptt = PC,
        .tx_sync = YN,
        .scan_split = false,
        .release = RN,
        .closing = CD,
        .steps = {P, INIT},
    },
    CivModel{
        .model = RADIO_MODEL_IC729,
        .label = "IC-729",
        .address = 0x3A,
        .settings = k9600,
        .freq_bytes = 5,
        .mode_first = false,
        .att = false,
        .ant_ports = 0,
        .ant_name = nullptr,
        .atu = false,
        .ptt = PC,
        .tx_sync = YN,
        .scan_split = false,
        .release = RN,
        .closing = CD,
        .steps = {P, INIT},
    },
    CivModel{
        .model = RADIO_MODEL_IC735,
        .label = "IC-735",
        .address = 0x04,
        .settings = k1200,
        .freq_bytes = 4,
        .mode_first = false,
        .att = false,
        .ant_ports = 0,
        .ant_name = nullptr,
        .atu = false,
        .ptt = PN,
        .tx_sync = YN,
        .scan_split = false,
        .release = RN,
        .closing = CD,
        .steps = {P, INIT},
    },
    CivModel{
        .model = RADIO_MODEL_IC736,
        .label = "IC-736",
        .address = 0x40,
        .settings = k9600,
        .freq_bytes = 5,
        .mode_first = false,
        .att = false,
        .ant_ports = 0,
        .ant_name = nullptr,
        .atu = false,
        .ptt = PC,
        .tx_sync = YN,
        .scan_split = false,
        .release = RN,
        .closing = CD,
        .steps = {P, INIT},
    },
    CivModel{
        .model = RADIO_MODEL_IC737,
        .label = "IC-737",
        .address = 0x3C,
        .settings = k9600,
        .freq_bytes = 5,
        .mode_first = false,
        .att = false,
        .ant_ports = 0,
        .ant_name = nullptr,
        .atu = false,
        .ptt = PC,
        .tx_sync = YN,
        .scan_split = false,
        .release = RN,
        .closing = CD,
        .steps = {P, INIT},
    },
    CivModel{
        .model = RADIO_MODEL_IC738,
        .label = "IC-738",
        .address = 0x44,
        .settings = k9600,
        .freq_bytes = 5,
        .mode_first = false,
        .att = false,
        .ant_ports = 0,
        .ant_name = nullptr,
        .atu = false,
        .ptt = PC,
        .tx_sync = YN,
        .scan_split = false,
        .release = RN,
        .closing = CD,
        .steps = {P, INIT},
    },
    CivModel{
        .model = RADIO_MODEL_IC746,
        .label = "IC-746",
        .address = 0x56,
        .settings = k19200,
        .freq_bytes = 5,
        .mode_first = false,
        .att = true,
        .ant_ports = 2,
        .ant_name = "IC-746",
        .atu = false,
        .ptt = PC,
        .tx_sync = YA,
        .scan_split = true,
        .release = RS,
        .closing = CD,
        .steps = {P, INIT, QSS, AGC, ATT, PRE, NB},
    },
    CivModel{
        .model = RADIO_MODEL_IC746PRO,
        .label = "IC-746PRO",
        .address = 0x66,
        .settings = k19200,
        .freq_bytes = 5,
        .mode_first = false,
        .att = true,
        .ant_ports = 2,
        .ant_name = "IC-746PRO",
        .atu = true,
        .ptt = PC,
        .tx_sync = YA,
        .scan_split = true,
        .release = RS,
        .closing = CD,
        .steps = {P, INIT, QSS, AGC, ATT, PRE, NB},
    },
    CivModel{
        .model = RADIO_MODEL_IC751,
        .label = "IC-751",
        .address = 0x1C,
        .settings = k9600,
        .freq_bytes = 5,
        .mode_first = true,
        .att = false,
        .ant_ports = 0,
        .ant_name = nullptr,
        .atu = false,
        .ptt = PC,
        .tx_sync = YN,
        .scan_split = false,
        .release = RN,
        .closing = CD,
        .steps = {P, INIT},
    },
    CivModel{
        .model = RADIO_MODEL_IC756,
        .label = "IC-756",
        .address = 0x50,
        .settings = k19200,
        .freq_bytes = 5,
        .mode_first = false,
        .att = true,
        .ant_ports = 0,
        .ant_name = nullptr,
        .atu = false,
        .ptt = PC,
        .tx_sync = YB,
        .scan_split = true,
        .release = RS,
        .closing = CD,
        .steps = {P, INIT, DUAL, QSS},
    },
    CivModel{
        .model = RADIO_MODEL_IC756PRO,
        .label = "IC-756PRO",
        .address = 0x5C,
        .settings = k19200,
        .freq_bytes = 5,
        .mode_first = false,
        .att = true,
        .ant_ports = 2,
        .ant_name = "IC-756PRO",
        .atu = true,
        .ptt = PC,
        .tx_sync = YB,
        .scan_split = true,
        .release = RS,
        .closing = CD,
        .steps = {P, INIT, DUAL, QSS, AGC, ATT, PRE, NB, NR, AN, MN, RTTY},
    },
    CivModel{
        .model = RADIO_MODEL_IC756PROII,
        .label = "IC-756PROII",
        .address = 0x64,
        .settings = k19200,
        .freq_bytes = 5,
        .mode_first = false,
        .att = true,
        .ant_ports = 2,
        .ant_name = "IC-756PRO2",
        .atu = true,
        .ptt = PC,
        .tx_sync = YB,
        .scan_split = true,
        .release = RS,
        .closing = CD,
        .steps = {P, INIT, DUAL, QSS, AGC, ATT, PRE, NB, NR, AN, MN, RTTY, WIDE},
    },
    CivModel{
        .model = RADIO_MODEL_IC756PROIII,
        .label = "IC-756PROIII",
        .address = 0x6E,
        .settings = k19200,
        .freq_bytes = 5,
        .mode_first = false,
        .att = true,
        .ant_ports = 2,
        .ant_name = "IC-756PRO3",
        .atu = true,
        .ptt = PC,
        .tx_sync = YB,
        .scan_split = true,
        .release = RS,
        .closing = CD,
        .steps = {P, INIT, DUAL, QSS, AGCNP, ATT, PRE, NB, NR, AN, MN, RTTY, TPF},
    },
    CivModel{
        .model = RADIO_MODEL_IC761,
        .label = "IC-761",
        .address = 0x1E,
        .settings = k9600,
        .freq_bytes = 5,
        .mode_first = false,
        .att = false,
        .ant_ports = 0,
        .ant_name = nullptr,
        .atu = false,
        .ptt = PC,
        .tx_sync = YN,
        .scan_split = false,
        .release = RN,
        .closing = CD,
        .steps = {P, INIT},
    },
    CivModel{
        .model = RADIO_MODEL_IC765,
        .label = "IC-765",
        .address = 0x2C,
        .settings = k9600,
        .freq_bytes = 5,
        .mode_first = false,
        .att = false,
        .ant_ports = 0,
        .ant_name = nullptr,
        .atu = false,
        .ptt = PC,
        .tx_sync = YA,
        .scan_split = true,
        .release = RP,
        .closing = CD,
        .steps = {P, INIT, QSS},
    },
    CivModel{
        .model = RADIO_MODEL_IC775DSP,
        .label = "IC-775",
        .address = 0x46,
        .settings = k9600,
        .freq_bytes = 5,
        .mode_first = false,
        .att = false,
        .ant_ports = 0,
        .ant_name = nullptr,
        .atu = false,
        .ptt = PC,
        .tx_sync = YA,
        .scan_split = true,
        .release = RN,
        .closing = CD,
        .steps = {P, INIT, P, QSS},
    },
    CivModel{
        .model = RADIO_MODEL_IC781,
        .label = "IC-781",
        .address = 0x26,
        .settings = k9600,
        .freq_bytes = 5,
        .mode_first = false,
        .att = false,
        .ant_ports = 0,
        .ant_name = nullptr,
        .atu = false,
        .ptt = PC,
        .tx_sync = YA,
        .scan_split = true,
        .release = RN,
        .closing = CD,
        .steps = {P, INIT, QSS},
    },
    CivModel{
        .model = RADIO_MODEL_IC7000,
        .label = "IC-7000",
        .address = 0x70,
        .settings = k19200,
        .freq_bytes = 5,
        .mode_first = false,
        .att = true,
        .ant_ports = 0,
        .ant_name = nullptr,
        .atu = true,
        .ptt = PC,
        .tx_sync = YA,
        .scan_split = true,
        .release = RS,
        .closing = CD,
        .steps = {P, INIT, QSS, AGCNP, ATT, PRE, NB, NR, AN, MN, TPF},
    },
    CivModel{
        .model = RADIO_MODEL_IC7800,
        .label = "IC-7800",
        .address = 0x6A,
        .settings = k19200,
        .freq_bytes = 5,
        .mode_first = false,
        .att = true,
        .ant_ports = 4,
        .ant_name = "IC-7800",
        .atu = true,
        .ptt = PC,
        .tx_sync = YB,
        .scan_split = true,
        .release = RS,
        .closing = CD,
        .steps = {P, INIT, DUAL, QSSP, AGCNP, ATT, PRE, NB, NR, AN, MN, RTTY, TPF},
    },
    CivModel{
        .model = RADIO_MODEL_R71,
        .label = "R71",
        .address = 0x1A,
        .settings = k1200,
        .freq_bytes = 5,
        .mode_first = false,
        .att = false,
        .ant_ports = 0,
        .ant_name = nullptr,
        .atu = false,
        .ptt = PN,
        .tx_sync = YN,
        .scan_split = false,
        .release = RN,
        .closing = CI,
        .steps = {INIT},
    },
    CivModel{
        .model = RADIO_MODEL_R72,
        .label = "R72",
        .address = 0x32,
        .settings = k9600,
        .freq_bytes = 5,
        .mode_first = false,
        .att = false,
        .ant_ports = 0,
        .ant_name = nullptr,
        .atu = false,
        .ptt = PN,
        .tx_sync = YN,
        .scan_split = false,
        .release = RN,
        .closing = CI,
        .steps = {INIT},
    },
    CivModel{
        .model = RADIO_MODEL_R75,
        .label = "R75",
        .address = 0x5A,
        .settings = k19200,
        .freq_bytes = 5,
        .mode_first = false,
        .att = false,
        .ant_ports = 0,
        .ant_name = nullptr,
        .atu = false,
        .ptt = PN,
        .tx_sync = YN,
        .scan_split = false,
        .release = RN,
        .closing = CI,
        .steps = {INIT},
    },
    CivModel{
        .model = RADIO_MODEL_R7000,
        .label = "R7000",
        .address = 0x08,
        .settings = k1200,
        .freq_bytes = 5,
        .mode_first = false,
        .att = false,
        .ant_ports = 0,
        .ant_name = nullptr,
        .atu = false,
        .ptt = PN,
        .tx_sync = YN,
        .scan_split = false,
        .release = RN,
        .closing = CI,
        .steps = {INIT},
    },
    CivModel{
        .model = RADIO_MODEL_R7100,
        .label = "R7100",
        .address = 0x34,
        .settings = k1200,
        .freq_bytes = 5,
        .mode_first = false,
        .att = false,
        .ant_ports = 0,
        .ant_name = nullptr,
        .atu = false,
        .ptt = PN,
        .tx_sync = YN,
        .scan_split = false,
        .release = RN,
        .closing = CI,
        .steps = {INIT},
    },
    CivModel{
        .model = RADIO_MODEL_R8500,
        .label = "R8500",
        .address = 0x4A,
        .settings = k19200,
        .freq_bytes = 5,
        .mode_first = false,
        .att = false,
        .ant_ports = 0,
        .ant_name = nullptr,
        .atu = false,
        .ptt = PN,
        .tx_sync = YN,
        .scan_split = false,
        .release = RN,
        .closing = CI,
        .steps = {INIT},
    },
    CivModel{
        .model = RADIO_MODEL_R9000,
        .label = "R9000",
        .address = 0x2A,
        .settings = k1200,
        .freq_bytes = 5,
        .mode_first = false,
        .att = false,
        .ant_ports = 0,
        .ant_name = nullptr,
        .atu = false,
        .ptt = PN,
        .tx_sync = YN,
        .scan_split = false,
        .release = RN,
        .closing = CI,
        .steps = {INIT},
    },
    CivModel{
        .model = RADIO_MODEL_TT586,
        .label = "Ten-Tec ParagonII 586",
        .address = 0x2C,
        .settings = k1200,
        .freq_bytes = 4,
        .mode_first = false,
        .att = false,
        .ant_ports = 0,
        .ant_name = nullptr,
        .atu = false,
        .ptt = PT,
        .tx_sync = YN,
        .scan_split = false,
        .release = RN,
        .closing = CI,
        .steps = {P, INIT},
    },
};

constexpr int kGenericIcom = RADIO_MODEL_GENERIC_ICOM;

constexpr bool models_well_formed() {
    for (std::size_t i = 0; i < kCivModels.size(); ++i) {
        const CivModel& m = kCivModels[i];
        bool in_family = m.model == RADIO_MODEL_GENERIC_ICOM ||
                         (m.model >= RADIO_MODEL_IC78 && m.model <= RADIO_MODEL_R9000) || m.model == RADIO_MODEL_TT586;
        if (!in_family) return false;
        if (i > 0 && kCivModels[i - 1].model >= m.model) return false;
        if (m.freq_bytes != 4 && m.freq_bytes != 5) return false;
        if ((m.ant_ports > 0) != (m.ant_name != nullptr)) return false;
        if ((m.settings == nullptr) != (m.model == kGenericIcom)) return false;
    }
    return true;
}
static_assert(kCivModels.size() == 37, "1, 4..38 and 97");
static_assert(models_well_formed());

struct CivModelIndex {
    std::array<signed char, 122> row{};
};
constexpr CivModelIndex make_index() {
    CivModelIndex ix{};
    for (auto& r : ix.row) r = -1;
    for (std::size_t i = 0; i < kCivModels.size(); ++i) {
        ix.row[static_cast<std::size_t>(kCivModels[i].model)] = static_cast<signed char>(i);
    }
    return ix;
}
constexpr CivModelIndex kIndex = make_index();

// ---- Frames --------------------------------------------------------------------

// FE FE address E0, the command row's bytes, data, FD; queued.
void send_frame(CivCommand id, const std::uint8_t* data = nullptr, int data_len = 0) {
    const CivCommandRow& row = kCommands[static_cast<std::size_t>(id)];
    std::uint8_t frame[16];
    int n = 0;
    frame[n++] = kPreamble;
    frame[n++] = kPreamble;
    frame[n++] = cat_civ_address();
    frame[n++] = kController;
    for (int i = 0; i < row.length; ++i) frame[n++] = row.bytes[i];
    for (int i = 0; i < data_len; ++i) frame[n++] = data[i];
    frame[n++] = kEndOfFrame;
    radio_send(frame, n);
}

const CivModel* configured() { return cat_civ_model(db_get_radio_model()); }

// "%s %s" log line of a set-up step: label, then text.
void log_setup(const char* label, const char* text) {
    char body[160];
    if (label != nullptr) std::snprintf(body, sizeof body, "Radio Setup: %s %s]", label, text);
    else std::snprintf(body, sizeof body, "Radio Setup: %s]", text);
    radio_log(body);
}

void run_step(const CivModel& m, CivSetupStep step) {
    struct Item {
        const char* text;
        void (*builder)();
    };
    Item item{};
    bool pause = true;
    switch (step) {
        case CIV_STEP_END: return;
        case CIV_STEP_PAUSE: plat_sleep_ms(kStepPauseMs); return;
        case CIV_STEP_INIT: cat_civ_init(); return;
        case CIV_STEP_QSS: log_setup(m.label, "supports SPLIT MODE for QS/S"); return;
        case CIV_STEP_QSS_PARTIAL: log_setup(m.label, "partially supports SPLIT MODE for QS/S"); return;
        case CIV_STEP_NB: log_setup(nullptr, "Please set your NOISE BLANKER to OFF"); return;
        case CIV_STEP_SPLIT: item = {"set SPLIT MODE to OFF", cat_civ_set_split_off}; break;
        case CIV_STEP_DUAL: item = {"set Dual Watch OFF", cat_civ_set_dual_watch_off}; break;
        case CIV_STEP_AGC: item = {"set AGC to FAST", cat_civ_set_agc_fast}; break;
        case CIV_STEP_AGC_NO_PAUSE:
            item = {"set AGC to FAST", cat_civ_set_agc_fast};
            pause = false;
            break;
        case CIV_STEP_ATT: item = {"set ATT to OFF", cat_civ_set_att_off}; break;
        case CIV_STEP_PRE: item = {"set PREAMP to OFF", cat_civ_set_preamp_off}; break;
        case CIV_STEP_NR: item = {"set Noise Reduction to OFF", cat_civ_set_nr_off}; break;
        case CIV_STEP_AN: item = {"set Auto Notch to OFF", cat_civ_set_auto_notch_off}; break;
        case CIV_STEP_MN: item = {"set Manual Notch to OFF", cat_civ_set_manual_notch_off}; break;
        case CIV_STEP_RTTY: item = {"set RTTY Filter to OFF", cat_civ_set_rtty_filter_off}; break;
        case CIV_STEP_TPF: item = {"set Twin Peak Filter to OFF", cat_civ_set_twin_peak_off}; break;
        case CIV_STEP_WIDE: item = {"set Filter to WIDE", cat_civ_set_filter_wide}; break;
    }
    log_setup(m.label, item.text);
    item.builder();
    if (pause) plat_sleep_ms(kStepPauseMs);
}

}  // namespace

const CivModel* cat_civ_model(int model) {
    if (model < 0 || model >= static_cast<int>(kIndex.row.size())) return nullptr;
    // NOLINTNEXTLINE(bugprone-signed-char-misuse): the index holds -1 for no row, 0..36 for a row.
    int row = kIndex.row[static_cast<std::size_t>(model)];
    return row < 0 ? nullptr : &kCivModels[static_cast<std::size_t>(row)];
}

std::uint8_t cat_civ_address() {
    int model = db_get_radio_model();
    if (model == kGenericIcom) return db_config()->civ_address;
    const CivModel* m = cat_civ_model(model);
    return m ? m->address : kDefaultAddress;
}

bool cat_civ_freq_bcd(long long hz, std::uint8_t* out, int nbytes) {
    if (hz < 0) return false;
    long long v = hz;
    for (int i = 0; i < 4; ++i) {
        int low = static_cast<int>(v % 10);
        int high = static_cast<int>((v / 10) % 10);
        out[i] = static_cast<std::uint8_t>((high << 4) | low);
        v /= 100;
    }
    if (nbytes == 5) {
        int hundreds_mhz = static_cast<int>((hz / 100000000) % 10);
        int ghz = static_cast<int>((hz / 1000000000) % 10);
        out[4] = static_cast<std::uint8_t>((ghz << 4) | hundreds_mhz);
    }
    return true;
}

int cat_civ_mode_byte(int mode) {
    switch (mode) {
        case 0: return 0x00;  // LSB
        case 1: return 0x01;  // USB
        case 2: return 0x03;  // CW
        case 3: return 0x05;  // FM
        case 4: return 0x06;  // FM wide
        case 5: return 0x02;  // AM
        case 7: return 0x04;  // RTTY
        default: return -1;
    }
}

bool cat_civ_setup(int model) {
    const CivModel* m = cat_civ_model(model);
    if (m == nullptr) return true;
    log_setup(m->label, "being initialized");
    char custom[48];
    const char* settings = m->settings;
    if (settings == nullptr) {
        const StationConfig* c = db_config();
        std::snprintf(custom, sizeof custom, "%d,%c,%c,%c", c->custom_baud, c->custom_parity, c->custom_data_bits,
                      c->custom_stop_bits);
        settings = custom;
    }
    if (!radio_setup_open_cat(settings, kEndOfFrame, kEndOfFrame)) return false;
    for (CivSetupStep step : m->steps) {
        if (step == CIV_STEP_END) break;
        run_step(*m, step);
    }
    switch (m->closing) {
        case CIV_CLOSE_COMPLETED: log_setup(m->label, "initialization completed"); break;
        case CIV_CLOSE_COMPLETE: log_setup(m->label, "initialization complete"); break;
        case CIV_CLOSE_INITIALIZED: log_setup(m->label, "has been initialized"); break;
    }
    return true;
}

void cat_civ_init() {
    if (db_get_radio_model() == kGenericIcom && db_config()->custom_port == 1) cat_civ_set_split_on();
}

void cat_civ_set_freq(long long hz) {
    const CivModel* m = configured();
    int nbytes = m ? m->freq_bytes : 5;
    std::uint8_t bcd[5];
    if (!cat_civ_freq_bcd(hz, bcd, nbytes)) {
        con_print("CI-V: frequency %lld Hz not sent\n", hz);
        return;
    }
    send_frame(CMD_SET_FREQ, bcd, nbytes);
}

void cat_civ_set_mode(int mode) {
    // The IC-R7000 has one sideband mode, SSB (05), with its filter byte.
    if ((mode == 0 || mode == 1) && db_get_radio_model() == RADIO_MODEL_R7000) {
        const std::uint8_t ssb[2] = {0x05, 0x00};
        send_frame(CMD_SET_MODE, ssb, 2);
        return;
    }
    int b = cat_civ_mode_byte(mode);
    if (b < 0) return;
    const std::uint8_t data = static_cast<std::uint8_t>(b);
    send_frame(CMD_SET_MODE, &data, 1);
}

void cat_civ_set_split_on() { send_frame(CMD_SPLIT_ON); }
void cat_civ_set_split_off() { send_frame(CMD_SPLIT_OFF); }
void cat_civ_sync_tx_vfo() { send_frame(CMD_SYNC_TX_VFO); }
void cat_civ_sync_tx_vfo_b1() { send_frame(CMD_SYNC_TX_VFO_B1); }
void cat_civ_ptt_on() { send_frame(CMD_PTT_ON); }
void cat_civ_ptt_off() { send_frame(CMD_PTT_OFF); }
void cat_civ_set_agc_fast() { send_frame(CMD_AGC_FAST); }
void cat_civ_set_agc_2() { send_frame(CMD_AGC_2); }
void cat_civ_set_agc_3() { send_frame(CMD_AGC_3); }
void cat_civ_set_ant(int port) {
    if (port >= 1 && port <= 4) send_frame(static_cast<CivCommand>(CMD_ANT_1 + port - 1));
}
void cat_civ_set_ant_1() { send_frame(CMD_ANT_1); }
void cat_civ_set_ant_2() { send_frame(CMD_ANT_2); }
void cat_civ_set_ant_3() { send_frame(CMD_ANT_3); }
void cat_civ_set_ant_4() { send_frame(CMD_ANT_4); }
// The IC-703, IC-706MkIIG, IC-746, IC-746PRO and IC-756 have a single
// attenuator step, 20 dB, and answer any other value with FA (not good);
// 12 dB is a step of the IC-756PRO family, the IC-7000 and the IC-7800.
void cat_civ_set_att_on() {
    const int model = db_get_radio_model();
    if (model == RADIO_MODEL_IC703 || model == RADIO_MODEL_IC706MKIIG || model == RADIO_MODEL_IC746 ||
        model == RADIO_MODEL_IC746PRO || model == RADIO_MODEL_IC756) {
        const std::uint8_t frame[] = {kPreamble, kPreamble, cat_civ_address(), kController, 0x11, 0x20, kEndOfFrame};
        radio_send(frame, static_cast<int>(sizeof frame));
        return;
    }
    send_frame(CMD_ATT_ON);
}
void cat_civ_set_att_off() { send_frame(CMD_ATT_OFF); }
void cat_civ_set_preamp_on() { send_frame(CMD_PREAMP_ON); }
void cat_civ_set_preamp_off() { send_frame(CMD_PREAMP_OFF); }
void cat_civ_set_dual_watch_on() { send_frame(CMD_DUAL_WATCH_ON); }
void cat_civ_set_dual_watch_off() { send_frame(CMD_DUAL_WATCH_OFF); }
void cat_civ_set_nr_on() { send_frame(CMD_NR_ON); }
void cat_civ_set_nr_off() { send_frame(CMD_NR_OFF); }
void cat_civ_set_auto_notch_on() { send_frame(CMD_AUTO_NOTCH_ON); }
void cat_civ_set_auto_notch_off() { send_frame(CMD_AUTO_NOTCH_OFF); }
void cat_civ_set_manual_notch_on() { send_frame(CMD_MANUAL_NOTCH_ON); }
void cat_civ_set_manual_notch_off() { send_frame(CMD_MANUAL_NOTCH_OFF); }
void cat_civ_set_rtty_filter_on() { send_frame(CMD_RTTY_FILTER_ON); }
void cat_civ_set_rtty_filter_off() { send_frame(CMD_RTTY_FILTER_OFF); }
void cat_civ_set_twin_peak_on() { send_frame(CMD_TWIN_PEAK_ON); }
void cat_civ_set_twin_peak_off() { send_frame(CMD_TWIN_PEAK_OFF); }
void cat_civ_set_filter_wide() { send_frame(CMD_FILTER_WIDE); }
void cat_civ_set_filter_1() { send_frame(CMD_FILTER_1); }
void cat_civ_set_filter_2() { send_frame(CMD_FILTER_2); }
void cat_civ_set_func_22_off() { send_frame(CMD_FUNC_22_OFF); }
void cat_civ_set_atu_on() { send_frame(CMD_ATU_ON); }
void cat_civ_set_atu_off() { send_frame(CMD_ATU_OFF); }
void cat_civ_atu_tune() { send_frame(CMD_ATU_TUNE); }
void cat_tt586_ptt_on() { send_frame(CMD_TT586_PTT_ON); }
void cat_tt586_ptt_off() { send_frame(CMD_TT586_PTT_OFF); }
void cat_civ_read_freq() { send_frame(CMD_READ_FREQ); }
void cat_civ_read_mode() { send_frame(CMD_READ_MODE); }
void cat_civ_select_vfo(int n) {
    if (n == 0) send_frame(CMD_SELECT_VFO_A);
    else if (n == 1) send_frame(CMD_SELECT_VFO_B);
}
void cat_civ_vfo_mode() { send_frame(CMD_VFO_MODE); }
void cat_civ_select_d(int n) {
    if (n == 0) send_frame(CMD_SELECT_D0);
    else if (n == 1) send_frame(CMD_SELECT_D1);
}
void cat_civ_memory_select(int channel) {
    if (channel < 0 || channel > 99) return;  // one BCD byte
    const std::uint8_t data = static_cast<std::uint8_t>(((channel / 10) << 4) | (channel % 10));
    send_frame(CMD_MEMORY_SELECT, &data, 1);
}
void cat_civ_memory_write() { send_frame(CMD_MEMORY_WRITE); }

void cat_civ_program_channel(const ChannelRecord& record, int number) {
    cat_civ_memory_select(number);
    cat_civ_set_freq(record.rx_freq);
    cat_civ_set_mode(record.rx_mode);
    cat_civ_memory_write();
}

void cat_civ_parse_reply(const char* line, int length) {
    if (line == nullptr || length < kReplyFrameBytes) return;
    const auto* b = reinterpret_cast<const std::uint8_t*>(line);
    if (b[0] != kPreamble || b[1] != kPreamble) return;
    if (b[kCommandOffset] == kOk) radio_reply_done();
    else if (b[kCommandOffset] == kNg) radio_reply_rejected();
}

// ---- Operations table ------------------------------------------------------------

namespace {

constexpr int kOpAntennaSettleMs = 100;
constexpr int kOpSplitPauseMs = 100;
constexpr int kOpReleasePauseMs = 200;
constexpr int kOpScanSplitPauseMs = 200;

// The models that split while scanning: split on or off, then 200 ms.
void scan_split(int model, bool on) {
    const CivModel* m = cat_civ_model(model);
    if (m == nullptr || !m->scan_split) return;
    if (on) cat_civ_set_split_on();
    else cat_civ_set_split_off();
    plat_sleep_ms(kOpScanSplitPauseMs);
}

void op_attenuator(int model, const ChannelRecord& ch) {
    const CivModel* m = cat_civ_model(model);
    if (m == nullptr || !m->att) return;
    if (ch.attn == 1) cat_civ_set_att_on();
    else cat_civ_set_att_off();
}

void op_antenna(int model, int port) {
    const CivModel* m = cat_civ_model(model);
    if (m == nullptr || m->ant_ports == 0) return;
    if (port > m->ant_ports) {
        char text[80];
        std::snprintf(text, sizeof text, "%s only supports %d ports.", m->ant_name, m->ant_ports);
        radio_antenna_error(text);
        return;
    }
    cat_civ_set_ant(port);
    plat_sleep_ms(kOpAntennaSettleMs);
}

void op_atu(int model, bool on) {
    const CivModel* m = cat_civ_model(model);
    if (m == nullptr || !m->atu) return;
    if (on) cat_civ_set_atu_on();
    else cat_civ_set_atu_off();
}

void op_tune(int model, const ChannelRecord& ch) {
    const CivModel* m = cat_civ_model(model);
    if (m != nullptr && m->mode_first) {
        cat_civ_set_mode(ch.rx_mode);
        cat_civ_set_freq(ch.rx_freq);
    } else {
        cat_civ_set_freq(ch.rx_freq);
        cat_civ_set_mode(ch.rx_mode);
    }
}

void op_ptt_on(int model, bool plain) {
    const CivModel* m = cat_civ_model(model);
    if (m == nullptr) return;
    if (m->ptt == CIV_PTT_CIV) cat_civ_ptt_on();
    else if (m->ptt == CIV_PTT_TT586 && !plain) cat_tt586_ptt_on();
}

bool op_keyed_by_command(int model, bool plain) {
    const CivModel* m = cat_civ_model(model);
    if (m == nullptr) return false;
    return m->ptt == CIV_PTT_CIV || (m->ptt == CIV_PTT_TT586 && !plain);
}

void op_ptt_off(int model, bool plain) {
    const CivModel* m = cat_civ_model(model);
    if (m == nullptr) return;
    if (m->ptt == CIV_PTT_CIV) cat_civ_ptt_off();
    else if (m->ptt == CIV_PTT_TT586 && !plain) cat_tt586_ptt_off();
}

void op_atu_tune(int model) {
    const CivModel* m = cat_civ_model(model);
    if (m != nullptr && m->atu) cat_civ_atu_tune();
}

void op_split_step(int model, bool changed) {
    const CivModel* m = cat_civ_model(model);
    if (m == nullptr || !changed) return;
    // GENERIC ICOM splits only with its custom-port option on.
    bool generic_split = m->tx_sync == CIV_SYNC_A0_IF_SPLIT && db_config()->custom_port == 1;
    if (m->tx_sync == CIV_SYNC_A0 || generic_split) {
        cat_civ_sync_tx_vfo();
        plat_sleep_ms(kOpSplitPauseMs);
    } else if (m->tx_sync == CIV_SYNC_B1) {
        cat_civ_sync_tx_vfo_b1();
        plat_sleep_ms(kOpSplitPauseMs);
    }
}

void op_scan_start(int model) { scan_split(model, true); }

void op_scan_stop(int model) { scan_split(model, false); }

void op_dispatch_reply(int, const char* line, int length) { cat_civ_parse_reply(line, length); }

void op_release(int model) {
    const CivModel* m = cat_civ_model(model);
    if (m == nullptr) return;
    if (m->release == CIV_RELEASE_SPLIT_OFF) {
        cat_civ_set_split_off();
    } else if (m->release == CIV_RELEASE_SPLIT_OFF_PAUSE) {
        cat_civ_set_split_off();
        plat_sleep_ms(kOpReleasePauseMs);
    }
}

}  // namespace

constexpr RadioOps cat_civ_ops = {
    .family = "CI-V",
    .setup = cat_civ_setup,
    .attenuator = op_attenuator,
    .antenna = op_antenna,
    .atu = op_atu,
    .tune = op_tune,
    .set_volume = RADIO_NO_OP,
    .sync_tx_freq = RADIO_NO_OP,
    .program_channel = RADIO_NO_OP,
    .mute = RADIO_NO_OP,
    .scan_mute = RADIO_NO_OP,
    .ptt_on = op_ptt_on,
    .ptt_off = op_ptt_off,
    .keyed_by_command = op_keyed_by_command,
    .atu_tune = op_atu_tune,
    .split_step = op_split_step,
    .scan_start = op_scan_start,
    .scan_stop = op_scan_stop,
    .dispatch_reply = op_dispatch_reply,
    .tx_poll = RADIO_NO_OP,
    .on_timer = RADIO_NO_OP,
    .release = op_release,
};
static_assert(radio_ops_first_empty(cat_civ_ops) == nullptr, "each entry an operation or RADIO_NO_OP");
