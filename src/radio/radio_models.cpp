// Every RadioModel value, in value order.
#include "radio/radio_models.h"

#include <array>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "radio/radio_ops.h"

namespace {

constexpr std::array kModels = {
    RadioModelRow{RADIO_MODEL_UNKNOWN, "UNKNOWN", FAMILY_NONE},
    RadioModelRow{RADIO_MODEL_GENERIC_ICOM, "GENERIC ICOM", FAMILY_CIV},
    RadioModelRow{RADIO_MODEL_CODAN, "CODAN", FAMILY_CODAN},
    RadioModelRow{RADIO_MODEL_DX77T, "DX77T", FAMILY_DX77T},
    RadioModelRow{RADIO_MODEL_IC78, "IC78", FAMILY_CIV},
    RadioModelRow{RADIO_MODEL_IC703, "IC703", FAMILY_CIV},
    RadioModelRow{RADIO_MODEL_IC706, "IC706", FAMILY_CIV},
    RadioModelRow{RADIO_MODEL_IC706MKII, "IC706MkII", FAMILY_CIV},
    RadioModelRow{RADIO_MODEL_IC706MKIIG, "IC706MkIIG", FAMILY_CIV},
    RadioModelRow{RADIO_MODEL_IC707, "IC707", FAMILY_CIV},
    RadioModelRow{RADIO_MODEL_IC718, "IC718", FAMILY_CIV},
    RadioModelRow{RADIO_MODEL_IC725, "IC725", FAMILY_CIV},
    RadioModelRow{RADIO_MODEL_IC726, "IC726", FAMILY_CIV},
    RadioModelRow{RADIO_MODEL_IC728, "IC728", FAMILY_CIV},
    RadioModelRow{RADIO_MODEL_IC729, "IC729", FAMILY_CIV},
    RadioModelRow{RADIO_MODEL_IC735, "IC735", FAMILY_CIV},
    RadioModelRow{RADIO_MODEL_IC736, "IC736", FAMILY_CIV},
    RadioModelRow{RADIO_MODEL_IC737, "IC737", FAMILY_CIV},
    RadioModelRow{RADIO_MODEL_IC738, "IC738", FAMILY_CIV},
    RadioModelRow{RADIO_MODEL_IC746, "IC746", FAMILY_CIV},
    RadioModelRow{RADIO_MODEL_IC746PRO, "IC746PRO", FAMILY_CIV},
    RadioModelRow{RADIO_MODEL_IC751, "IC751", FAMILY_CIV},
    RadioModelRow{RADIO_MODEL_IC756, "IC756", FAMILY_CIV},
    RadioModelRow{RADIO_MODEL_IC756PRO, "IC756PRO", FAMILY_CIV},
    RadioModelRow{RADIO_MODEL_IC756PROII, "IC756PROII", FAMILY_CIV},
    RadioModelRow{RADIO_MODEL_IC756PROIII, "IC756PROIII", FAMILY_CIV},
    RadioModelRow{RADIO_MODEL_IC761, "IC761", FAMILY_CIV},
    RadioModelRow{RADIO_MODEL_IC765, "IC765", FAMILY_CIV},
    RadioModelRow{RADIO_MODEL_IC775DSP, "IC775DSP", FAMILY_CIV},
    RadioModelRow{RADIO_MODEL_IC781, "IC781", FAMILY_CIV},
    RadioModelRow{RADIO_MODEL_IC7000, "IC7000", FAMILY_CIV},
    RadioModelRow{RADIO_MODEL_IC7800, "IC7800", FAMILY_CIV},
    RadioModelRow{RADIO_MODEL_R71, "R71", FAMILY_CIV},
    RadioModelRow{RADIO_MODEL_R72, "R72", FAMILY_CIV},
    RadioModelRow{RADIO_MODEL_R75, "R75", FAMILY_CIV},
    RadioModelRow{RADIO_MODEL_R7000, "R7000", FAMILY_CIV},
    RadioModelRow{RADIO_MODEL_R7100, "R7100", FAMILY_CIV},
    RadioModelRow{RADIO_MODEL_R8500, "R8500", FAMILY_CIV},
    RadioModelRow{RADIO_MODEL_R9000, "R9000", FAMILY_CIV},
    RadioModelRow{RADIO_MODEL_ICM700PRO, "ICM700PRO", FAMILY_PICOA},
    RadioModelRow{RADIO_MODEL_ICM710, "ICM710", FAMILY_PICOA},
    RadioModelRow{RADIO_MODEL_ICM710RT, "ICM710RT", FAMILY_PICOA},
    RadioModelRow{RADIO_MODEL_ICM801E, "ICM801E", FAMILY_PICOA},
    RadioModelRow{RADIO_MODEL_ICM802, "ICM802", FAMILY_PICOA},
    RadioModelRow{RADIO_MODEL_ICF7000, "ICF7000", FAMILY_PICOA},
    RadioModelRow{RADIO_MODEL_JST245, "JST245", FAMILY_JST245},
    RadioModelRow{RADIO_MODEL_UNASSIGNED_46, "UNKNOWN", FAMILY_NONE},
    RadioModelRow{RADIO_MODEL_K505DSP, "K505DSP", FAMILY_K505DSP},
    RadioModelRow{RADIO_MODEL_UNASSIGNED_48, "UNKNOWN", FAMILY_NONE},
    RadioModelRow{RADIO_MODEL_KENWOOD, "KENWOOD", FAMILY_KENWOOD},
    RadioModelRow{RADIO_MODEL_KENWOOD3, "KENWOOD3", FAMILY_KENWOOD},
    RadioModelRow{RADIO_MODEL_KENWOOD2, "KENWOOD2", FAMILY_KENWOOD},
    RadioModelRow{RADIO_MODEL_KENWOOD4, "KENWOOD4", FAMILY_KENWOOD},
    RadioModelRow{RADIO_MODEL_KENWOOD_HS, "KENWOOD_HS", FAMILY_KENWOOD},
    RadioModelRow{RADIO_MODEL_KENWOOD3_HS, "KENWOOD3_HS", FAMILY_KENWOOD},
    RadioModelRow{RADIO_MODEL_KENWOOD2_HS, "KENWOOD2_HS", FAMILY_KENWOOD},
    RadioModelRow{RADIO_MODEL_KENWOOD4_HS, "KENWOOD4_HS", FAMILY_KENWOOD},
    RadioModelRow{RADIO_MODEL_UNASSIGNED_57, "UNKNOWN", FAMILY_NONE},
    RadioModelRow{RADIO_MODEL_SGC_2000, "SGC-2000", FAMILY_SGC2000},
    RadioModelRow{RADIO_MODEL_FT650, "FT650", FAMILY_YAESU},
    RadioModelRow{RADIO_MODEL_FT757GX, "FT757GX", FAMILY_YAESU},
    RadioModelRow{RADIO_MODEL_FT767, "FT767", FAMILY_YAESU},
    RadioModelRow{RADIO_MODEL_FT600, "FT600", FAMILY_YAESU},
    RadioModelRow{RADIO_MODEL_FT817, "FT817", FAMILY_YAESU},
    RadioModelRow{RADIO_MODEL_FT817DIG, "FT817DIG", FAMILY_YAESU},
    RadioModelRow{RADIO_MODEL_FT847, "FT847", FAMILY_YAESU},
    RadioModelRow{RADIO_MODEL_FT890, "FT890", FAMILY_YAESU},
    RadioModelRow{RADIO_MODEL_FT920, "FT920", FAMILY_YAESU},
    RadioModelRow{RADIO_MODEL_FT920DATA, "FT920DATA", FAMILY_YAESU},
    RadioModelRow{RADIO_MODEL_FT980, "FT980", FAMILY_YAESU},
    RadioModelRow{RADIO_MODEL_FT990, "FT990", FAMILY_YAESU},
    RadioModelRow{RADIO_MODEL_FT1000MP, "FT1000MP", FAMILY_YAESU},
    RadioModelRow{RADIO_MODEL_FT1000MP_QSS, "FT1000MP_QSS", FAMILY_YAESU},
    RadioModelRow{RADIO_MODEL_FTDX9000, "FTDX9000", FAMILY_FTDX9000},
    RadioModelRow{RADIO_MODEL_FRG100, "FRG100", FAMILY_YAESU},
    RadioModelRow{RADIO_MODEL_FRG8800, "FRG8800", FAMILY_YAESU},
    RadioModelRow{RADIO_MODEL_VR5000, "VR5000", FAMILY_VR5000},
    RadioModelRow{RADIO_MODEL_HF2050, "HF2050", FAMILY_HF2050},
    RadioModelRow{RADIO_MODEL_NRD345, "NRD345", FAMILY_NRD},
    RadioModelRow{RADIO_MODEL_NRD525, "NRD525", FAMILY_NRD},
    RadioModelRow{RADIO_MODEL_NRD535, "NRD535", FAMILY_NRD},
    RadioModelRow{RADIO_MODEL_NRD535D, "NRD535D", FAMILY_NRD},
    RadioModelRow{RADIO_MODEL_NRD545, "NRD545", FAMILY_NRD},
    RadioModelRow{RADIO_MODEL_WJ8711, "WJ8711", FAMILY_WJ8711},
    RadioModelRow{RADIO_MODEL_HF1000, "HF1000", FAMILY_WJ8711},
    RadioModelRow{RADIO_MODEL_HF90M, "HF90M", FAMILY_HF90M},
    RadioModelRow{RADIO_MODEL_RF350, "RF350", FAMILY_RF350},
    RadioModelRow{RADIO_MODEL_RF350ALK, "RF350ALK", FAMILY_RF350},
    RadioModelRow{RADIO_MODEL_RF350ALK_AUD2, "RF350ALK_AUD2", FAMILY_RF350},
    RadioModelRow{RADIO_MODEL_RF350KWT, "RF350KWT", FAMILY_RF350},
    RadioModelRow{RADIO_MODEL_RF5022, "RF5022", FAMILY_RF5022},
    RadioModelRow{RADIO_MODEL_TT516, "TT516", FAMILY_TT516},
    RadioModelRow{RADIO_MODEL_TT538, "TT538", FAMILY_TT538},
    RadioModelRow{RADIO_MODEL_TT550, "TT550", FAMILY_TT550},
    RadioModelRow{RADIO_MODEL_TT550MA, "TT550MA", FAMILY_TT550},
    RadioModelRow{RADIO_MODEL_UNASSIGNED_95, "UNKNOWN", FAMILY_NONE},
    RadioModelRow{RADIO_MODEL_TT585, "TT585", FAMILY_TT585},
    RadioModelRow{RADIO_MODEL_TT586, "TT586", FAMILY_CIV},
    RadioModelRow{RADIO_MODEL_RA6790GM, "RA6790GM", FAMILY_RA67XX},
    RadioModelRow{RADIO_MODEL_RA6830JD, "RA6830JD", FAMILY_RA67XX},
    RadioModelRow{RADIO_MODEL_PCR1000, "PCR1000", FAMILY_PCR},
    RadioModelRow{RADIO_MODEL_PCR1500, "PCR1500", FAMILY_PCR},
    RadioModelRow{RADIO_MODEL_R3030STX1, "R3030STX1", FAMILY_R3030},
    RadioModelRow{RADIO_MODEL_R3030STX2, "R3030STX2", FAMILY_R3030},
    RadioModelRow{RADIO_MODEL_R3030STX3, "R3030STX3", FAMILY_R3030},
    RadioModelRow{RADIO_MODEL_RX320, "RX320", FAMILY_RX320},
    RadioModelRow{RADIO_MODEL_RX330, "RX330", FAMILY_RX33X},
    RadioModelRow{RADIO_MODEL_RX331, "RX331", FAMILY_RX33X},
    RadioModelRow{RADIO_MODEL_RX340, "RX340", FAMILY_RX33X},
    RadioModelRow{RADIO_MODEL_RX350, "RX350", FAMILY_TT538},
    RadioModelRow{RADIO_MODEL_RF590, "RF590", FAMILY_RF590},
    RadioModelRow{RADIO_MODEL_RF590A, "RF590A", FAMILY_RF590},
    RadioModelRow{RADIO_MODEL_EK890, "EK890", FAMILY_EK890},
    RadioModelRow{RADIO_MODEL_EK896, "EK896", FAMILY_EK890},
    RadioModelRow{RADIO_MODEL_SKANTI_8250, "SKANTI-8250", FAMILY_SKANTI},
    RadioModelRow{RADIO_MODEL_AR7030, "AR7030", FAMILY_AR7030},
    RadioModelRow{RADIO_MODEL_DRAKER8, "DRAKER8", FAMILY_DRAKER8},
    RadioModelRow{RADIO_MODEL_TCI8174, "TCI8174", FAMILY_TCI8174},
    RadioModelRow{RADIO_MODEL_NONE, "NONE", FAMILY_NO_RADIO},
    RadioModelRow{RADIO_MODEL_FT897, "FT897", FAMILY_YAESU},
    RadioModelRow{RADIO_MODEL_GENERIC, "GENERIC", FAMILY_GENERIC},
    RadioModelRow{RADIO_MODEL_DLL, "DLL-RADIO", FAMILY_DLL},
};

static_assert(kModels.size() == kRadioModelCount);

constexpr bool rows_in_value_order() {
    for (std::size_t i = 0; i < kModels.size(); ++i) {
        if (kModels[i].value != static_cast<int>(i)) return false;
    }
    return true;
}
static_assert(rows_in_value_order(), "row i must hold RadioModel i");

// The operations of each family, in RadioFamily order.
const std::array kFamilyOps = {
    &cat_none_ops,    &cat_civ_ops,     &cat_codan_ops,   &cat_dx77t_ops,    &cat_picoa_ops,    &cat_jst245_ops,
    &cat_k505dsp_ops, &cat_kenwood_ops, &cat_sgc2000_ops, &cat_yaesu_ops,    &cat_ftdx9000_ops, &cat_vr5000_ops,
    &cat_hf2050_ops,  &cat_nrd_ops,     &cat_wj8711_ops,  &cat_hf90m_ops,    &cat_rf350_ops,    &cat_rf5022_ops,
    &cat_tt516_ops,   &cat_tt538_ops,   &cat_tt550_ops,   &cat_tt585_ops,    &cat_ra67xx_ops,   &cat_pcr_ops,
    &cat_r3030_ops,   &cat_rx320_ops,   &cat_rx33x_ops,   &cat_rf590_ops,    &cat_ek890_ops,    &cat_skanti_ops,
    &cat_ar7030_ops,  &cat_draker8_ops, &cat_tci8174_ops, &cat_no_radio_ops, &cat_generic_ops,  &cat_dll_ops,
};
static_assert(kFamilyOps.size() == FAMILY_DLL + 1, "one operations table per family");

std::mutex g_missing_lock;
std::set<std::pair<int, std::string>> g_missing_told;

}  // namespace

// The unassigned model values: no radio, nothing to send.
constexpr RadioOps cat_none_ops = {
    .family = "none",
    .setup = RADIO_NO_OP,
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
    .dispatch_reply = RADIO_NO_OP,
    .tx_poll = RADIO_NO_OP,
    .on_timer = RADIO_NO_OP,
    .release = RADIO_NO_OP,
};
static_assert(radio_ops_first_empty(cat_none_ops) == nullptr, "each entry an operation or RADIO_NO_OP");

const RadioOps& radio_family_ops(RadioFamily family) {
    if (family < 0 || family >= static_cast<int>(kFamilyOps.size())) return cat_none_ops;
    return *kFamilyOps[static_cast<std::size_t>(family)];
}

const RadioOps& radio_model_ops(int model) { return radio_family_ops(radio_model_family(model)); }

void radio_op_missing(int model, const char* what) {
    {
        std::lock_guard<std::mutex> lock(g_missing_lock);
        if (!g_missing_told.emplace(model, what).second) return;
    }
    char text[160];
    std::snprintf(text, sizeof text, "RADIO: %s (model %d, %s) cannot %s]", radio_model_name(model), model,
                  radio_model_ops(model).family, what);
    radio_log(text);
}

void radio_ops_forget_missing_for_test() {
    std::lock_guard<std::mutex> lock(g_missing_lock);
    g_missing_told.clear();
}

const RadioModelRow& radio_model_row(int model) {
    if (model < 0 || model >= kRadioModelCount) return kModels[0];
    return kModels[static_cast<std::size_t>(model)];
}

RadioFamily radio_model_family(int model) { return radio_model_row(model).family; }
const char* radio_model_name(int model) { return radio_model_row(model).name; }
