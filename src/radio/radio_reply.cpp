// Reply dispatch: every complete reply line from the CAT port goes to the
// configured model's reply parser. The Kenwood models' identification
// reply ("ID" and three digits) is recognised here and remembered in
// radio_kenwood_id, which gates the Kenwood attenuator, tuner, antenna and
// split commands. Also the periodic radio poll.
#include <cstring>

#include "core/db.h"
#include "radio/cat/civ.h"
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

constexpr int kKenwoodModel = 49;
constexpr int kKenwoodHsModel = 53;

// The IDs a model recognises: KENWOOD and KENWOOD_HS know the older radios
// too; the other Kenwood models only the TS-870S and later.
constexpr int kKenwoodAllIds[] = {3, 4, 5, 6, 8, 9, 10, 11, 12, 13, 15, 17, 18, 19, 20};
constexpr int kKenwoodNewIds[] = {15, 17, 18, 19, 20};

bool model_knows_all_ids(int model) { return model == kKenwoodModel || model == kKenwoodHsModel; }

void kenwood_reply(int model, const char* line, int length) {
    if (length < 2 || line[0] != 'I' || line[1] != 'D') {
        // The Kenwood reply parser comes with the Kenwood command set.
        return;
    }
    int i = 0;
    while (i < length && line[i] == ' ') ++i;
    if (length - i >= 5) {
        const char* text = line + i;
        const int* ids = model_knows_all_ids(model) ? kKenwoodAllIds : kKenwoodNewIds;
        int count = model_knows_all_ids(model) ? static_cast<int>(std::size(kKenwoodAllIds))
                                               : static_cast<int>(std::size(kKenwoodNewIds));
        for (int k = 0; k < count; ++k) {
            char expect[6] = {'I', 'D', static_cast<char>('0' + ids[k] / 100), static_cast<char>('0' + ids[k] / 10 % 10),
                              static_cast<char>('0' + ids[k] % 10), '\0'};
            if (std::memcmp(text, expect, 5) == 0) {
                radio_kenwood_id = ids[k];
                break;
            }
        }
    }
    // The identified radio's set-up sequence (or the unknown-radio one)
    // comes with the Kenwood command set.
}

}  // namespace

void radio_dispatch_reply(const char* line, int length) {
    if (line == nullptr || length <= 0) return;
    int model = db_get_radio_model();
    switch (radio_model_family(model)) {
        case FAMILY_CIV:
            cat_civ_parse_reply(line, length);
            return;
        case FAMILY_KENWOOD:
            kenwood_reply(model, line, length);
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
    // The polls restart EV_RADIO_TX_POLL_TIMER themselves; models without
    // one have no poll.
    int model = db_get_radio_model();
    switch (radio_model_family(model)) {
        case FAMILY_RF350: cat_rf350_family_poll(model, radio_ptt_state.load() == 1); return;
        default:
            // K505DSP and TT516 poll with their command sets.
            return;
    }
}
