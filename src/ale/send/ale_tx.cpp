/*
 * Sends the link protocol's transmissions: a sender opens the trace, copies the shared addresses,
 * builds the frame and closes the trace. Normal frames are a TO section, the words gathered in a
 * Frame from the transmit queues, and a TIS or TWS conclusion; AQC-ALE frames go through the
 * ale_room_aqc_ hooks, with a Frame for in-link items. Addresses are shared under g_address_lock,
 * while the termination and the flags are separate atomics. call() sets the frame mode, and the
 * response, acknowledgement, linked and clear senders follow the mode current when they run.
 */
#include "ale/send/ale_tx.h"

#include <atomic>
#include <cstring>

#include "ale/coding/ale_frame_mode.h"
#include "ale/coding/ale_hooks.h"
#include "ale/coding/ale_room_hooks.h"
#include "ale/coding/aqc_coding.h"
#include "ale/send/ale_compose.h"
#include "ale/send/ale_trace.h"
#include "ale/send/ale_txq.h"
#include "audio/snd_wav.h"
#include "core/ale_chars.h"
#include "core/ale_events.h"
#include "core/con.h"
#include "core/db.h"
#include "core/db_scan.h"
#include "core/timer.h"
#include "platform/plat_sync.h"

namespace {

constexpr const char* kNoName = "NONAME";

// Address state: written by the call interface, read by the senders.
CriticalSection g_address_lock;
char g_own[kAleAddressSize] = "NONAME";
char g_called[kAleCalledSlots][kAleAddressSize] = {};
// Only the first g_called_count slots count. Emptying the list sets this to 0 and leaves the old
// text in g_called, so readers must go by the count.
int g_called_count = 0;
char g_data_source[kAleAddressSize] = {};

// Each of these is loaded and stored on its own, without g_address_lock, so no two of them can be
// read as one consistent pair.
std::atomic<int> g_termination{TERM_TIS};
std::atomic<int> g_poll_pending{0};
std::atomic<int> g_end_link{0};
std::atomic<int> g_no_reply{0};
std::atomic<int> g_voice_id_due{0};

// Clears the whole buffer first, so no tail of a longer earlier address survives and the last byte
// stays NUL. A null source gives an empty address. For the shared buffers the caller holds
// g_address_lock.
void copy_address(char* dst, const char* src) {
    std::memset(dst, 0, kAleAddressSize);
    if (src != nullptr) std::memcpy(dst, src, strnlen(src, kAleAddressSize - 1));
}

// The addresses of one transmission, copied when the sender starts.
struct Addresses {
    char own[kAleAddressSize];
    char called[kAleMaxCalled][kAleAddressSize];
    // Points into this object's own called array, so a copied Addresses would still point at the
    // original. The senders keep it as a const local.
    const char* list[kAleMaxCalled];
    int count;

    Addresses() {
        CriticalLock hold(g_address_lock);
        std::memcpy(own, g_own, sizeof own);
        // At most kAleMaxCalled, because ale_tx_set_called refuses longer lists; that keeps the
        // loop inside called and list. Entries of list from count on are not set.
        count = g_called_count;
        for (int i = 0; i < count; ++i) {
            std::memcpy(called[i], g_called[i], kAleAddressSize);
            list[i] = called[i];
        }
    }
};

// The message part of a frame: the words after the TO section.
struct Frame {
    AleWord words[kAleFrameWords];
    int n = 0;
    void add_lqa(int ka1) {
        // Makes no room check, so it has to come first, while the array is still empty.
        if (db_lqa_enabled()) n += ale_compose_lqa_word(ka1, words + n);
    }
    // Offers the queue only the room that is left. With 50 words in, an item of 31 does not fit
    // the remaining 30 and waits for a later frame.
    void add_queue(RingQueue* q) { n += ale_emit_queue(q, words + n, kAleFrameWords - n); }
    void send() const { ale_send_words(words, n); }
};

void opening() {
    ale_crc_reset();
    ale_tx_start_trace();
}

void closing() { ale_tx_end_trace(); }

constexpr const char* kAtuTuneFile = "atu_tune.wav";

// Only while scanning: the radio may have just moved to this channel.
void tuning_step() {
    if (!db_get_scanning()) return;
    if (db_atu_tone_tune() == 1) {
        // The tuner tunes on this sound, played to its end before the
        // transmission's words are queued; without it the call goes on.
        if (!snd_play_wav(kAtuTuneFile)) con_print("* TUNER SOUND \"%s\" NOT PLAYED\n", kAtuTuneFile);
        // The timer restarts and the due mark clears whether or not the sound could be played.
        timer_start(EV_VOICE_ID_TIMER, kVoiceIdPeriodMs);
        g_voice_id_due.store(0);
    } else {
        ale_queue_tune_symbols();
    }
}

// Reads the termination when the frame ends, not when it starts. Anything other than TERM_TWS
// concludes with TIS.
void conclusion(const Addresses& a) {
    if (ale_tx_termination() == TERM_TWS) {
        ale_compose_tws(a.own);
    } else {
        ale_compose_tis(a.own);
    }
}

// The 2G call after its scanning-call phase: TO section, LQA word, the call
// queue, the conclusion.
void call_body(const Addresses& a) {
    ale_compose_to_section(a.count, a.list);
    Frame f;
    // The LQA word's KA1 argument follows the termination: 1 when the call ends in TWS, 0 when it
    // ends in TIS. A response passes 1 in either case.
    f.add_lqa(ale_tx_termination() == TERM_TWS ? 1 : 0);
    f.add_queue(ale_tx_call_queue());
    f.send();
    conclusion(a);
}

void response_2g() {
    const Addresses a;
    ale_compose_to_section(a.count, a.list);
    Frame f;
    f.add_lqa(1);
    g_poll_pending.store(0);
    f.add_queue(ale_tx_response_queue());
    f.send();
    conclusion(a);
}

// Carries no LQA word, so the acknowledgement queue has all 80 words of the frame.
void ack_2g() {
    const Addresses a;
    ale_compose_to_section(a.count, a.list);
    Frame f;
    f.add_queue(ale_tx_ack_queue());
    f.send();
    conclusion(a);
}

void linked_frame_2g() {
    const Addresses a;
    ale_compose_to_section(a.count, a.list);
    Frame f;
    f.add_queue(ale_tx_linked_queue());
    // The clear queue gets what the in-link data left over: after 60 words of data, clear items
    // totalling up to 20 words still go out in this frame.
    f.add_queue(ale_tx_clear_queue());
    f.send();
    conclusion(a);
}

// AQC-ALE in-link frames to "?@?" go to every linked station: no list.
void alternate_inlink_addresses() {
    CriticalLock hold(g_address_lock);
    // Empties the shared list itself, not a copy, so ale_tx_called_count() also returns 0 from
    // here on.
    if (g_called_count > 0 && std::strcmp(g_called[0], "?@?") == 0) g_called_count = 0;
}

// The in-link frame of an AQC-ALE exchange: the called list (none for
// "?@?"), the INK pair with the DE fields, then the items of the queues
// and, for a control message, the CRC word.
void alternate_inlink(RingQueue* first, RingQueue* second) {
    // Must run before the Addresses copy below, or "?@?" would be sent as a called address.
    alternate_inlink_addresses();
    int items = 0;
    if (first != nullptr) items += queue_count(first);
    if (second != nullptr) items += queue_count(second);
    // The count is set before the hook sends the head of the frame, and it is taken while the
    // items are still queued, since add_queue removes them further down.
    aqc_set_command_count(items);
    const Addresses a;
    ale_room_aqc_tx_inlink(a.list, a.count, a.own);
    Frame f;
    if (first != nullptr) f.add_queue(first);
    if (second != nullptr) f.add_queue(second);
    // The low three bits of DE2 select the control case. The CRC word goes behind the queue items,
    // and the size test keeps it inside the array when they have filled all 80 words.
    if ((aqc_inlink_de2() & 7) == OW_CONTROL && f.n < kAleFrameWords) f.n += ale_compose_crc_word(f.words + f.n);
    f.send();
}

void sound(bool tis) {
    opening();
    // Has to precede the Addresses copy: the sounding then carries the own address that belongs to
    // the current channel.
    ale_tx_refresh_own_address();
    tuning_step();
    if (db_aqc_mode()) {
        const Addresses a;
        if (tis) {
            ale_room_aqc_tx_sound_tis(a.own);
        } else {
            ale_room_aqc_tx_sound_tws(a.own);
        }
    } else {
        const Addresses a;
        if (tis) {
            ale_compose_tis_sounding(a.own);
        } else {
            ale_compose_tws_sounding(a.own);
        }
    }
    closing();
}

void call(bool scanning) {
    opening();
    aqc_set_inlink_flag(1);
    tuning_step();
    if (db_aqc_mode()) {
        // The mode set here outlasts the call: the later senders of the exchange test
        // ale_frame_mode(), not db_aqc_mode().
        ale_set_frame_mode(FRAME_ALTERNATE);
        const Addresses a;
        // The hook gets only the first called address, or an empty string when the list is empty.
        ale_room_aqc_tx_call(a.count > 0 ? a.list[0] : "", a.own, db_scan_channel_count());
    } else {
        ale_set_frame_mode(FRAME_NORMAL);
        const Addresses a;
        // The scanning phase that goes ahead of the call itself. When not scanning and with
        // db_get_sclc() at 0 there is none, and the transmission begins with the TO section.
        if (scanning) {
            ale_compose_scan_group_call(a.count, a.list);
        } else if (db_get_sclc() > 0) {
            ale_compose_scanning_call(a.count, a.list, db_get_sclc());
        }
        call_body(a);
    }
    closing();
}

}  // namespace

void ale_tx_init() {
    ale_txq_init();
    aqc_fields_reset();
    g_termination.store(TERM_TIS);
    g_poll_pending.store(0);
    g_end_link.store(0);
    g_no_reply.store(0);
    g_voice_id_due.store(0);
    CriticalLock hold(g_address_lock);
    copy_address(g_own, kNoName);
    g_called_count = 0;
}

// Looks the address up through the current channel's self_index. Without a channel record, or when
// the own-address record is absent, not in use or unnamed, the address becomes NONAME. The lookups
// are done before the lock is taken.
void ale_tx_refresh_own_address() {
    const ChannelRecord* ch = db_current_record();
    const OwnAddressRecord* own = ch != nullptr ? db_own(ch->self_index) : nullptr;
    CriticalLock hold(g_address_lock);
    copy_address(g_own, own != nullptr && own->in_use && own->name[0] != '\0' ? own->name : kNoName);
}

void ale_tx_set_own_address(const char* address) {
    {
        // The inner block releases the lock before ale_data_local_address is called, so that call
        // does not run under it.
        CriticalLock hold(g_address_lock);
        copy_address(g_own, address);
    }
    ale_data_local_address(address);
}

const char* ale_tx_own_address() { return g_own; }

// Checks the whole list before storing any of it, so a list is taken complete or not at all.
int ale_tx_set_called(const char* const* addresses, int count) {
    CriticalLock hold(g_address_lock);
    bool too_long = false;
    // Looks at no more than 16 entries however large count is: a count of 40 is refused by its
    // size anyway. A null entry passes the length test and is stored as an empty address.
    for (int i = 0; i < count && i <= kAleMaxCalled && addresses != nullptr; ++i) {
        too_long = too_long || (addresses[i] != nullptr && std::strlen(addresses[i]) > kAleAddressMax);
    }
    if (count > kAleMaxCalled || too_long || count < 0 || (count > 0 && addresses == nullptr)) {
        g_called_count = 0;
        if (count > kAleMaxCalled) {
            con_print("ERROR Call to %d Addresses Refused, at most %d\n", count, kAleMaxCalled);
        } else {
            con_print("ERROR Call Refused, an Address is Longer than %d Characters\n", kAleAddressMax);
        }
        return 0;
    }
    for (int i = 0; i < count; ++i) copy_address(g_called[i], addresses[i]);
    g_called_count = count;
    return 1;
}

int ale_tx_set_called_one(const char* address) { return ale_tx_set_called(&address, 1); }

int ale_tx_called_count() {
    CriticalLock hold(g_address_lock);
    return g_called_count;
}

const char* ale_tx_called(int i) {
    CriticalLock hold(g_address_lock);
    return i >= 0 && i < g_called_count ? g_called[i] : "";
}

const char* ale_tx_first_called() { return ale_tx_called(0); }

std::string ale_tx_called_text() {
    CriticalLock hold(g_address_lock);
    std::string text;
    for (int i = 0; i < g_called_count; ++i) {
        text += g_called[i];
        text += ' ';
    }
    return text;
}

void ale_set_tis_termination() { g_termination.store(TERM_TIS); }
void ale_set_tws_termination() { g_termination.store(TERM_TWS); }
int ale_tx_termination() { return g_termination.load(); }

void ale_tx_set_data_source(const char* address) {
    CriticalLock hold(g_address_lock);
    copy_address(g_data_source, address);
}

const char* ale_tx_data_source() { return g_data_source; }

// The setters reduce any nonzero argument to 1, so the getters return 0 or 1.
void ale_tx_set_poll_pending(int on) { g_poll_pending.store(on ? 1 : 0); }
int ale_tx_poll_pending() { return g_poll_pending.load(); }
void ale_tx_set_end_link(int on) { g_end_link.store(on ? 1 : 0); }
int ale_tx_end_link() { return g_end_link.load(); }
void ale_tx_set_no_reply(int on) { g_no_reply.store(on ? 1 : 0); }
int ale_tx_no_reply() { return g_no_reply.load(); }

void ale_voice_id_due() { g_voice_id_due.store(1); }
int ale_voice_id_is_due() { return g_voice_id_due.load(); }

void ale_send_words(const AleWord* words, int n) {
    for (int i = 0; i < n; ++i) ale_compose_send(words[i]);
}

void ale_tx_sound_tws() { sound(false); }
void ale_tx_sound_tis() { sound(true); }
void ale_tx_call_scanning() { call(true); }
void ale_tx_call() { call(false); }

// In a FRAME_ALTERNATE exchange, response kind 1 is addressed to the first called station; the
// other kinds carry only the own address.
void ale_tx_response() {
    opening();
    aqc_set_inlink_flag(1);
    tuning_step();
    if (ale_frame_mode() != FRAME_ALTERNATE) {
        response_2g();
    } else {
        const Addresses a;
        if (ale_room_aqc_response_kind() == 1) {
            ale_room_aqc_tx_response(a.count > 0 ? a.list[0] : "", a.own);
        } else {
            ale_room_aqc_tx_response_own(a.own);
        }
    }
    closing();
}

// Unlike a sounding, a call or a response, this has no tuning step, and neither have the linked
// and clear senders below.
void ale_tx_ack() {
    opening();
    aqc_set_inlink_flag(1);
    if (ale_frame_mode() != FRAME_ALTERNATE) {
        ack_2g();
    } else {
        const Addresses a;
        if (ale_room_aqc_ack_kind() == 1) {
            ale_room_aqc_tx_own_tis(a.own);
        } else {
            ale_room_aqc_tx_list_tis(a.list, a.count, a.own);
        }
    }
    closing();
}

void ale_tx_linked_frame() {
    opening();
    aqc_set_inlink_flag(1);
    if (ale_frame_mode() != FRAME_ALTERNATE) {
        linked_frame_2g();
    } else {
        alternate_inlink(ale_tx_linked_queue(), ale_tx_clear_queue());
    }
    closing();
}

void ale_tx_linked_response() {
    opening();
    aqc_set_inlink_flag(1);
    if (ale_frame_mode() != FRAME_ALTERNATE) {
        // The same frame as an unlinked response, so it also drains the response queue and clears
        // the poll mark.
        response_2g();
    } else {
        // Cleared before alternate_inlink, which sends the head of the frame.
        aqc_set_ack_flag(0);
        alternate_inlink(ale_tx_response_queue(), nullptr);
    }
    closing();
}

void ale_tx_linked_ack() {
    opening();
    aqc_set_inlink_flag(1);
    if (ale_frame_mode() != FRAME_ALTERNATE) {
        ack_2g();
    } else {
        // Without queues the command count is 0 and the frame is its head, plus the CRC word for a
        // control message.
        alternate_inlink(nullptr, nullptr);
    }
    closing();
}

void ale_tx_clear() {
    // Set before the frame is built because conclusion() reads it at the end. It is not put back
    // afterwards, so TWS stays in force until ale_set_tis_termination() is called.
    ale_set_tws_termination();
    // The other linked senders set this flag to 1; a clear sets it to 0, ahead of building the
    // frame, and then takes its items from the same two queues as a linked frame.
    aqc_set_inlink_flag(0);
    aqc_set_ack_flag(0);
    opening();
    if (ale_frame_mode() != FRAME_ALTERNATE) {
        linked_frame_2g();
    } else {
        alternate_inlink(ale_tx_linked_queue(), ale_tx_clear_queue());
    }
    closing();
}
