// Reply dispatch: every complete reply line from the CAT port goes to the
// configured model's reply parser. The Kenwood models' identification
// reply ("ID" and three digits) is recognised here and remembered in
// radio_kenwood_id, which gates the Kenwood attenuator, tuner, antenna and
// split commands. Also the periodic radio poll.
#include "core/db.h"
#include "radio/radio.h"
#include "radio/radio_models.h"
#include "radio/radio_ops.h"

void radio_dispatch_reply(const char* line, int length) {
    if (line == nullptr || length <= 0) return;
    int model = db_get_radio_model();
    const RadioOps& ops = radio_model_ops(model);
    // Any line from the radio says that it is there.
    if (radio_answer_watched(model)) radio_heard();
    // A family without a parser drops the line: the command in flight
    // leaves on its 50 ms timer.
    if (radio_op_ready(ops.dispatch_reply, model, "read its replies")) ops.dispatch_reply.fn(model, line, length);
}

void radio_tx_poll() {
    // The polls restart EV_RADIO_TX_POLL_TIMER themselves.
    int model = db_get_radio_model();
    const RadioOps& ops = radio_model_ops(model);
    // Any line from the radio says that it is there.
    if (radio_answer_watched(model)) radio_heard();
    if (radio_op_ready(ops.tx_poll, model, "be polled")) ops.tx_poll.fn(model);
}
