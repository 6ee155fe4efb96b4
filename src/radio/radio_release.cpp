// Release at exit: hands the radio back to its operator when the main
// window closes (split off, remote control off, the receiver's own
// release), after unkeying a radio left keyed, and waits (bounded) until
// the CAT queue has written those commands.
#include "core/db.h"
#include "platform/plat_time.h"
#include "radio/cat/civ.h"
#include "radio/cat/generic.h"
#include "radio/cat/hf2050.h"
#include "radio/cat/hf90m.h"
#include "radio/cat/jst245.h"
#include "radio/cat/k505dsp.h"
#include "radio/cat/kenwood.h"
#include "radio/cat/yaesu.h"
#include "radio/cat/nrd.h"
#include "radio/cat/pcr.h"
#include "radio/cat/ra67xx.h"
#include "radio/cat/picoa.h"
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

constexpr int kReleasePauseMs = 200;
// The queue writes one command per reply or per 50 ms; a second covers
// the longest release sequence with room to spare.
constexpr int kDrainLimitMs = 1000;
constexpr int kDrainStepMs = 10;

void release_model(int model) {
    switch (radio_model_family(model)) {
        case FAMILY_CIV: {
            const CivModel* m = cat_civ_model(model);
            if (m == nullptr) return;
            if (m->release == CIV_RELEASE_SPLIT_OFF) {
                cat_civ_set_split_off();
            } else if (m->release == CIV_RELEASE_SPLIT_OFF_PAUSE) {
                cat_civ_set_split_off();
                plat_sleep_ms(kReleasePauseMs);
            }
            return;
        }
        case FAMILY_PICOA:
            cat_picoa_release();
            return;
        case FAMILY_PCR:
            cat_pcr1000_release();
            return;
        case FAMILY_JST245:
            cat_jst245_remote_off();
            return;
        case FAMILY_NRD:
            if (model == 82) cat_nrd545_release();
            else cat_nrd535_remote_off();
            return;
        case FAMILY_HF2050:
            cat_hf2050_release();
            return;
        case FAMILY_HF90M:
            cat_hf90m_release();
            return;
        case FAMILY_GENERIC:
            cat_generic_send_stop();
            return;
        case FAMILY_EK890:
            return;  // its remote-off sends nothing
        case FAMILY_KENWOOD:
            cat_kenwood_release();
            return;
        case FAMILY_YAESU:
            cat_yaesu_release(model);
            return;
        case FAMILY_RA67XX:
            if (model == 99) cat_ra6830jd_release();
            else cat_ra6790gm_release();
            return;
        case FAMILY_DLL:
            radio_dll_call(DLL_CMD_RELEASE, nullptr);
            return;
        case FAMILY_R3030: cat_r3030stx1_remote_off(); return;
        case FAMILY_RX320: cat_rx320_mute(); return;
        case FAMILY_RX33X: cat_rx330_release(); return;
        case FAMILY_SKANTI: cat_skanti8250_release(); return;
        case FAMILY_RF350: cat_rf350_family_release(model); return;
        case FAMILY_VR5000: cat_vr5000_remote_off(); return;
        default:
            // The other families' release commands come with their command
            // sets; GENERIC's STOP lines come with the generic command file.
            return;
    }
}

}  // namespace

void radio_release_at_exit() {
    if (radio_ptt_state.load() == 1) radio_ptt_off();
    release_model(db_get_radio_model());
    // The engine thread releases the queue head on each reply or pacing
    // expiry; wait here (the GUI thread) until the queue is empty.
    for (int waited = 0; waited < kDrainLimitMs && radio_queue_count() > 0; waited += kDrainStepMs) {
        plat_sleep_ms(kDrainStepMs);
    }
}
