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
        default:
            // The other families' parsers come with their command sets. DX77T,
            // the marine sets, JST245, FT650, FT847, AR7030, GENERIC and the
            // unassigned values have none: the line is dropped and the
            // command in flight leaves on its 50 ms timer.
            return;
    }
}

void radio_tx_poll() {
    switch (radio_model_family(db_get_radio_model())) {
        case FAMILY_K505DSP:
            cat_k505dsp_poll();
            return;
        case FAMILY_TT516:
            cat_tt516_poll();
            return;
        default:
            break;
    }
    // K505DSP, RF350, RF350ALK and TT516 poll with their command sets (and
    // restart EV_RADIO_TX_POLL_TIMER themselves); every other model, the
    // CI-V family included, has no poll.
}
