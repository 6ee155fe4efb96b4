// Reply dispatch: every complete reply line from the CAT port goes to the
// configured model's reply parser. The Kenwood models' identification
// reply ("ID" and three digits) is recognised here and remembered in
// radio_kenwood_id, which gates the Kenwood attenuator, tuner, antenna and
// split commands. Also the periodic radio poll.
#include "core/db.h"
#include "radio/cat/civ.h"
#include "radio/cat/codan.h"
#include "radio/cat/dx77t.h"
#include "radio/cat/ek890.h"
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


void radio_dispatch_reply(const char* line, int length) {
    if (line == nullptr || length <= 0) return;
    int model = db_get_radio_model();
    switch (radio_model_family(model)) {
        case FAMILY_CIV:
            cat_civ_parse_reply(line, length);
            return;
        case FAMILY_PCR:
            cat_pcr1000_parse_reply(line, length);
            return;
        case FAMILY_NRD:
            cat_nrd535_parse_reply(line, length);
            return;
        case FAMILY_K505DSP:
            cat_k505dsp_parse_reply(line, length);
            return;
        case FAMILY_HF2050:
            cat_hf2050_parse_reply(line, length);
            return;
        case FAMILY_HF90M:
            cat_hf90m_parse_reply(line, length);
            return;
        case FAMILY_CODAN:
            cat_codan_parse_reply(line, length);
            return;
        case FAMILY_EK890:
            cat_ek890_parse_reply(line, length);
            return;
        case FAMILY_DRAKER8:
            cat_draker8_parse_reply(line, length);
            return;
        case FAMILY_RA67XX:
            cat_ra6790gm_parse_reply(line, length);
            return;
        case FAMILY_TT516:
            cat_tt516_parse_reply(line, length);
            return;
        case FAMILY_YAESU:
            cat_yaesu_parse_reply(model, line, length);
            return;
        case FAMILY_NO_RADIO:
            cat_ft1000mp_parse_reply(line, length);
            return;
        case FAMILY_KENWOOD:
            cat_kenwood_reply(model, line, length);
            return;
        case FAMILY_DLL:
            // The library gets the line with its NUL; the length is not passed.
            radio_dll_call(DLL_CMD_REPLY_LINE, const_cast<char*>(line));
            return;
        case FAMILY_FTDX9000: cat_ftdx9000_parse_reply(line, length); return;
        case FAMILY_TT538: cat_tt538_family_parse_reply(model, line, length); return;
        case FAMILY_TT550: cat_tt550_parse_reply(line, length); return;
        case FAMILY_TT585: cat_tt585_parse_reply(line, length); return;
        case FAMILY_RX320: cat_rx320_parse_reply(line, length); return;
        case FAMILY_RX33X: cat_rx330_parse_reply(line, length); return;
        case FAMILY_R3030: cat_r3030stx1_parse_reply(line, length); return;
        case FAMILY_SGC2000: cat_sgc2000_parse_reply(line, length); return;
        case FAMILY_SKANTI: cat_skanti8250_parse_reply(line, length); return;
        case FAMILY_RF350: cat_rf350_family_parse_reply(model, line, length); return;
        case FAMILY_RF590: cat_rf590_family_parse_reply(model, line, length); return;
        case FAMILY_RF5022: cat_rf5022_parse_reply(line, length); return;
        case FAMILY_TCI8174: cat_tci8174_parse_reply(line, length); return;
        case FAMILY_VR5000: cat_vr5000_parse_reply(line, length); return;
        case FAMILY_WJ8711: cat_wj8711_parse_reply(line, length); return;
        default:
            // The other families' parsers come with their command sets. DX77T,
            // the marine sets, JST245, FT650, FT847, AR7030, GENERIC and the
            // unassigned values have none: the line is dropped and the
            // command in flight leaves on its 50 ms timer.
            return;
    }
}

void radio_tx_poll() {
    // The polls restart EV_RADIO_TX_POLL_TIMER themselves; every other
    // model, the CI-V family included, has no poll.
    int model = db_get_radio_model();
    switch (radio_model_family(model)) {
        case FAMILY_K505DSP: cat_k505dsp_poll(); return;
        case FAMILY_TT516: cat_tt516_poll(); return;
        case FAMILY_RF350: cat_rf350_family_poll(model, radio_ptt_state.load() == 1); return;
        default: return;
    }
}
