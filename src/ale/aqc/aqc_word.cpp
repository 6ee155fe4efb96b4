/*
 * Starts outgoing AQC-ALE in-link transmissions: operator requests and answers, link terminations,
 * messages and channel or slot orders. A sender sets the called addresses where it has them, then
 * the in-link fields and reply flags, queues any text or words, and last arms a short timer whose
 * event begins the call. That state is shared with the transmit side, so the event has to come
 * after it. A refused address or queue entry returns 0 before any event is armed.
 */
#include "ale/aqc/aqc.h"

#include "ale/coding/ale_timers.h"
#include "ale/link/ale_call.h"
#include "ale/link/ale_ctrl.h"
#include "ale/send/ale_tx.h"
#include "ale/send/ale_txq.h"
#include "core/ale_events.h"
#include "core/db.h"
#include "core/timer.h"

namespace {

constexpr int kStartDelayMs = 100;
// The operator has 25 s to answer an acknowledgement request.
constexpr int kTwackRespMs = 25000;

void set_inlink_fields(int ack, int orderwire) {
    aqc_set_inlink_flag(1);
    aqc_set_orderwire_code(orderwire);
    aqc_set_ack_flag(ack);
}

void start(int event) { timer_start(event, kStartDelayMs); }

// One called address: an individual call; a list: a group call whose
// slotted answers TWRN waits for.
void individual_or_group(const char* const* list, int count, bool one) {
    // The caller decides what counts as one, because a request without addresses also takes the
    // individual path.
    if (one) {
        start(EV_INITIATE_INDIVIDUAL_CALL);
        return;
    }
    AleTimerInputs in;
    in.frame_mode = FRAME_ALTERNATE;
    in.slot_widths = aqc_slot_widths();
    // The group has to be in place before the event is armed, since the slot timing of the answers
    // is worked out from these inputs.
    ale_set_twrn_group(list, count, "", 0, in);
    start(EV_INITIATE_GROUP_CALL);
}

// Holds pointers only, so the request must outlive it. The count is forced into 0 to 15, the size
// of the array: -1 becomes 0 and 20 becomes 15.
struct CalledList {
    const char* list[15] = {};
    int count = 0;
    explicit CalledList(const AqcDeRequest& r) {
        count = r.count < 0 ? 0 : (r.count > 15 ? 15 : r.count);
        for (int i = 0; i < count; ++i) list[i] = r.called[i];
    }
};

int queue_words(const AleWord* words, int n) {
    AleTxItem* item = ale_item_words(words, n);
    if (item == nullptr) return 0;
    if (ale_queue_linked_item(item) == nullptr) {
        // A refused item still belongs to this function and is freed here; once accepted it must
        // not be touched.
        ale_item_free(item);
        return 0;
    }
    return 1;
}

int send_de_words(const AqcDeRequest& r, const AleWord* words, int n) {
    const CalledList called(r);
    // With no addresses in the request, the called addresses already set stay in force.
    if (called.count > 0 && !ale_tx_set_called(called.list, called.count)) return 0;
    set_inlink_fields(r.ack ? 1 : 0, OW_CONTROL);
    // The reply setting mirrors the acknowledgement: asking for one has to leave replies enabled.
    ale_tx_set_no_reply(r.ack ? 0 : 1);
    if (!queue_words(words, n)) return 0;
    individual_or_group(called.list, called.count, called.count < 2);
    return 1;
}

}  // namespace

// The operator's answer to a request: the automatic NAK that would follow
// 15 s after the request is no longer due.
int aqc_send_operator_nak() {
    timer_cancel(EV_TWACK_TIMER);
    set_inlink_fields(0, OW_OPERATOR);
    ale_tx_set_end_link(0);
    ale_tx_set_no_reply(1);
    if (!ale_queue_linked_text("NAK")) return 0;
    start(EV_INITIATE_INDIVIDUAL_CALL);
    return 1;
}

// Works like the NAK sender, including the cancelled timer, which would otherwise still send the
// automatic NAK after this answer.
int aqc_send_operator_ack() {
    timer_cancel(EV_TWACK_TIMER);
    set_inlink_fields(0, OW_OPERATOR);
    ale_tx_set_end_link(0);
    ale_tx_set_no_reply(1);
    if (!ale_queue_linked_text("ACK")) return 0;
    start(EV_INITIATE_INDIVIDUAL_CALL);
    return 1;
}

int aqc_send_operator_req(const char* address) {
    if (address == nullptr || address[0] == '\0') return 0;
    if (!ale_tx_set_called_one(address)) return 0;
    set_inlink_fields(1, OW_OPERATOR);
    ale_tx_set_no_reply(1);
    if (!ale_queue_linked_text("REQ")) return 0;
    start(EV_INITIATE_INDIVIDUAL_CALL);
    // Armed only once the request is queued, so a failed request leaves no wait running. The 25 s
    // include the start delay and the sending time.
    timer_start(EV_TWACK_RESP_TIMER, kTwackRespMs);
    return 1;
}

int aqc_send_terminate(const char* address) {
    if (address == nullptr || address[0] == '\0') return 0;
    if (!ale_tx_set_called_one(address)) return 0;
    // No text is queued; the orderwire code alone carries the termination.
    set_inlink_fields(0, OW_TERMINATE);
    ale_tx_set_no_reply(1);
    start(EV_INITIATE_INDIVIDUAL_CALL);
    return 1;
}

int aqc_send_terminate_all() {
    ale_tx_set_called_one("?@?");
    // Set one by one because set_inlink_fields would turn the in-link flag on, and this call needs
    // it off.
    aqc_set_inlink_flag(0);
    aqc_set_orderwire_code(OW_TERMINATE);
    aqc_set_ack_flag(0);
    ale_tx_set_end_link(1);
    ale_tx_set_no_reply(0);
    start(EV_INITIATE_CLEAR);
    return 1;
}

int aqc_send_message(const char* const* addresses, int count, const char* text, int ack) {
    if (count < 1 || addresses == nullptr || !ale_tx_set_called(addresses, count)) return 0;
    set_inlink_fields(ack ? 1 : 0, OW_CONTROL);
    ale_tx_set_end_link(0);
    ale_tx_set_no_reply(ack ? 0 : 1);
    if (!ale_queue_linked_counted(text)) return 0;
    ale_set_counted_message(0);
    // A count below 1 was refused above, so anything but 1 here is a real list.
    individual_or_group(addresses, count, count == 1);
    return 1;
}

int aqc_send_de_call(const AqcDeRequest& r) {
    const AleWord words[3] = {aqc_de_channel_word(r.channel, r.rx_mode, r.tx_mode),
                              aqc_de_freq_word(AQC_DAT, r.rx_freq), aqc_de_freq_word(AQC_RPT, r.tx_freq)};
    if (!send_de_words(r, words, 3)) return 0;
    // Only the low byte decides, so 256 counts as channel 0 too. Channel 0 is rewritten from the
    // request's frequencies and modes, and the tune armed, only after the words were queued; a
    // failed send leaves the stored channel as it was.
    if ((r.channel & 0xFF) == 0) {
        ChannelRecord ch{};
        ch.number = 0;
        ch.rx_freq = r.rx_freq;
        ch.tx_freq = r.tx_freq;
        ch.rx_mode = r.rx_mode;
        ch.tx_mode = r.tx_mode;
        db_put_channel(&ch, 0);
        ale_pending_tune_arm();
    }
    return 1;
}

int aqc_send_slot_assignment(const AqcDeRequest& r) {
    const AleWord word = aqc_de_slot_word(r.slot, r.slot_value);
    return send_de_words(r, &word, 1);
}
