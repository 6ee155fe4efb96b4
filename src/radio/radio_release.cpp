// Release at exit: hands the radio back to its operator when the main
// window closes (split off, remote control off, the receiver's own
// release), after unkeying a radio left keyed, and waits (bounded) until
// the CAT queue has written those commands.
#include "core/db.h"
#include "platform/plat_time.h"
#include "radio/radio.h"
#include "radio/radio_models.h"
#include "radio/radio_ops.h"

namespace {

// The queue writes one command per reply or per 50 ms; a second covers
// the longest release sequence with room to spare.
constexpr int kDrainLimitMs = 1000;
constexpr int kDrainStepMs = 10;

void release_model(int model) {
    const RadioOps& ops = radio_model_ops(model);
    if (radio_op_ready(ops.release, model, "be released")) ops.release.fn(model);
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
