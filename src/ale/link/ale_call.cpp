/*
 * Prepares outgoing calls, link clears, soundings and polls, and holds the operator's settings for
 * messages and data transfers. Most operations follow one path under the controller's lock: check
 * the text and the link state, sort the addresses into a target class, set the called address and
 * reply timing, queue the message, then arm an initiation timer whose event starts the
 * transmission. The selective and global starters dispatch their event directly instead, once the
 * lock is released. An operation that stopped the scan dwell has to end with an armed event or let
 * the scan resume. The settings are atomics, so they are read and written without the lock.
 */
#include "ale/link/ale_call.h"

#include <cstdint>

#include <vector>

#include <atomic>
#include <cctype>
#include <cstring>
#include <string>

#include "ale/coding/ale_hooks.h"
#include "ale/coding/ale_timers.h"
#include "ale/coding/ale_word.h"
#include "ale/coding/aqc_coding.h"
#include "ale/coding/lqa.h"
#include "ale/frames/cmd_wait.h"
#include "ale/link/ale_ctrl.h"
#include "ale/send/ale_trace.h"
#include "ale/send/ale_tx.h"
#include "ale/send/ale_txq.h"
#include "audio/rec.h"
#include "audio/snd.h"
#include "audio/snd_wav.h"
#include "core/ale_chars.h"
#include "core/con.h"
#include "core/con_log.h"
#include "core/db.h"
#include "core/timer.h"
#include "radio/radio.h"

namespace {

using AddressList = char[kCallListMax][16];

// The pseudo record of calls to the special addresses.
OtherAddressRecord g_special{};
// Keeps the station's name between ale_poll_station(), which only arms the poll, and
// ale_queue_lqa_request(), which needs it later to address the request.
char g_polled[kAleAddressSize] = {};
// While set, message text is treated as dictionary codes: neither upper-cased nor checked against
// the character set.
std::atomic<int> g_counted{0};
// Only the value 1 makes ale_transfer_done() clear the link.
std::atomic<int> g_clear_after_transfer{0};
// 0 is DTM, 1 is DBM and 2 is the modem, as stored by the three setters near the end.
std::atomic<int> g_bearer{0};

constexpr int kSpecialTwrMs = 2048;
constexpr int kSpecialTtMs = 1045;
constexpr const char* kVoiceIdFile = "voice_id.wav";

// Always leaves a terminated string: at most size - 1 characters are copied into a zeroed buffer,
// and a null source gives an empty name. The buffer is wiped first, so src must not lie inside
// dst.
void copy_name(char* dst, const char* src, std::size_t size) {
    std::memset(dst, 0, size);
    if (src != nullptr) std::memcpy(dst, src, strnlen(src, size - 1));
}

// Lets a call to a special address use the same c.other pointer as a call to a database station.
// There is a single static record, so the pointer stays valid after the return, but the next
// special call changes the name seen through it.
OtherAddressRecord* special(const char* name) {
    copy_name(g_special.name, name, sizeof g_special.name);
    g_special.in_use = 1;
    if (std::strcmp(name, "@@@") == 0) {
        g_special.twr_ms = kSpecialTwrMs;
        g_special.tt_ms = kSpecialTtMs;
    }
    return &g_special;
}

// Samples the frame mode, CMD wait and slot widths at the moment of the call, so whatever changes
// them must run before the reply time is computed.
AleTimerInputs call_inputs() {
    AleTimerInputs in;
    in.frame_mode = db_aqc_mode() ? FRAME_ALTERNATE : FRAME_NORMAL;
    in.cmd_wait_set = cmd_wait_flag() != 0;
    in.cmd_wait_words = cmd_wait_tw();
    in.slot_widths = aqc_slot_widths();
    return in;
}

// A message text as the call interface takes it: upper-cased, at most 90
// characters of the ALE 64-character set. A counted message carries
// dictionary codes and is only held to its length. False, with a console
// line, when refused.
bool take_text(const char* text, std::string* out) {
    out->clear();
    if (text == nullptr) return true;
    const std::size_t n = std::strlen(text);
    if (n > static_cast<std::size_t>(kAmdMaxText)) {
        con_print("* MESSAGE LONGER THAN %d CHARACTERS: NOT SENT\n", kAmdMaxText);
        return false;
    }
    // Read once, so a setting changed from elsewhere cannot split one text between two rules.
    const bool counted = g_counted.load() != 0;
    for (std::size_t i = 0; i < n; ++i) {
        // Through unsigned char, because std::toupper is undefined for the negative values a plain
        // char may hold.
        int ch = static_cast<unsigned char>(text[i]);
        if (!counted) {
            ch = std::toupper(ch);
            if (!ale_char_is_expanded(ch)) {
                con_print("* MESSAGE CHARACTER OUTSIDE THE ALE SET: NOT SENT\n");
                return false;
            }
        }
        out->push_back(static_cast<char>(ch));
    }
    return true;
}

// The timers that start a prepared operation 100 ms later.
constexpr int kInitiations[] = {
    EV_INITIATE_FRAME,         EV_INITIATE_DATA_FRAME,      EV_INITIATE_CLEAR,      EV_INITIATE_THIS_WAS_SOUND,
    EV_INITIATE_THIS_IS_SOUND, EV_INITIATE_INDIVIDUAL_CALL, EV_INITIATE_NET_CALL,   EV_INITIATE_GROUP_CALL,
    EV_INITIATE_ALLCALL,       EV_INITIATE_ANYCALL,         EV_INITIATE_INLINKCALL, EV_INITIATE_POLL,
};

// An armed operation has not yet changed the link state, so busy() would miss it without this
// check.
bool initiation_armed() {
    for (int id : kInitiations)
        if (timer_running(id)) return true;
    return false;
}

// A call may be set up while the station scans, pauses on a signal or is
// linked and idle, and no other operation waits to go out.
bool busy() {
    // Expects the caller to hold the controller's lock. The comparison below depends on the order
    // of the state values: all those up to ST_PAUSE_SCAN_AFTER_SYNC count as free.
    const int s = ale_link_state();
    const bool free_state = s <= ST_PAUSE_SCAN_AFTER_SYNC || s == ST_LINKED_IDLE;
    return !free_state || initiation_armed();
}

bool refused_busy() {
    if (!busy()) return false;
    con_print("* A CALL IS IN PROGRESS: NEW CALL REFUSED\n");
    return true;
}

// A call that stopped the scan dwell and then came to nothing lets the
// scan go on.
void resume_scan_dwell() {
    // Does nothing unless the station is still in a running scan, so failure paths can call it
    // without checking the state first.
    if (ale_link_state() == ST_SCANNING && ale_scan_state() == SCAN_RUNNING) timer_start_scan_dwell();
}

// Null entries are skipped and the list is cut at kCallListMax, so callers must go on with the
// returned count and not their own. Names are cut to 15 characters.
int copy_list(const char* const* list, int count, AddressList out) {
    int n = 0;
    for (int i = 0; i < count && n < kCallListMax; ++i) {
        if (list == nullptr || list[i] == nullptr) continue;
        copy_name(out[n++], list[i], 16);
    }
    return n;
}

// The pointers refer to the rows of list itself and are valid only as long as it is.
void list_pointers(AddressList list, int count, const char** out) {
    for (int i = 0; i < count; ++i) out[i] = list[i];
}

// An empty text counts as attached, so a call without a message passes.
bool attach_or_refuse(const std::string& text, AleQueueOp queue) {
    if (ale_attach_message(text.c_str(), queue)) return true;
    con_print("* MESSAGE COULD NOT BE QUEUED: NOT SENT\n");
    return false;
}

// The queue depends on how the transmission ends: with TIS the text goes to the acknowledgement
// queue, otherwise to the call queue.
AleQueueOp call_message_queue() { return ale_tx_termination() == TERM_TIS ? ale_queue_ack_item : ale_queue_call_item; }

// Ranks the channels for the list and tunes the first (while scanning).
bool rank_and_step(const char* const* names, int count) {
    // The channel list is kept in the controller so that it outlasts this call. The count is
    // stored only when ranking succeeds, and the dwell timer is cancelled before tuning so that it
    // cannot move the radio off the chosen channel.
    AleController& c = ale_ctrl();
    int n = 0;
    if (lqa_rank_channels(names, count, c.call_channels, &n) != 0) return false;
    c.call_channel_count = n;
    timer_cancel(EV_DWELL_TIMER);
    return ale_call_step_channel() == 0;
}

void fail_call() {
    // The scan state is examined before ale_call_failed() runs.
    resume_scan_dwell();
    ale_call_failed();
}

void tune_channel(int channel) {
    if (const ChannelRecord* ch = db_channel(channel)) radio_tune_channel_number(*ch, channel);
}

void set_called_list(AddressList list, int count) {
    const char* p[kCallListMax];
    list_pointers(list, count, p);
    ale_tx_set_called(p, count < kAleMaxCalled ? count : kAleMaxCalled);
}

}  // namespace

// Works in place: both the list and the count may come back changed. Several addresses are reduced
// to those in the database, and a net name is replaced by its members. Callers that need the
// address as it was given must copy it first.
int ale_classify_targets(int* count, AddressList list) {
    if (*count > 1) {
        int kept = 0;
        for (int i = 0; i < *count; ++i) {
            if (OtherAddressRecord* r = db_find_other(list[i])) {
                // Compacting in place is possible because kept never passes i, so no address is
                // overwritten before it has been looked up. A list reduced to one station is still
                // a group.
                copy_name(list[kept++], r->name, 16);
            } else {
                con_unknown_other(list[i]);
            }
        }
        *count = kept;
        return kept > 0 ? TARGET_GROUP : TARGET_UNKNOWN;
    }
    const char* a = *count == 1 ? list[0] : "";
    if (a[0] == '@') {
        // Tested first, since its second character would otherwise make it an anycall. After that
        // the second character decides: "@@?" is an anycall and "@?@" an allcall.
        if (std::strcmp(a, "@@@") == 0) return TARGET_AT_AT_AT;
        return a[1] == '@' ? TARGET_ANYCALL : TARGET_ALLCALL;
    }
    if (std::strcmp(a, "?@?") == 0) return TARGET_INLINK;
    if (a[0] != 0) {
        // Nets are looked up before individual stations, so a name found in both is called as a
        // net.
        if (const NetRecord* net = db_find_net(a)) {
            AddressList members{};
            int n = 0;
            for (int m = 0; m < net->member_count && m < kDbNetMembers; ++m) {
                // The station's own slot is left out, as are members whose record is missing or
                // not in use. The count can therefore come back as zero although the class is
                // still a net.
                if (m == net->self_slot) continue;
                const OtherAddressRecord* r = db_other(net->members[m]);
                if (r != nullptr && r->in_use) copy_name(members[n++], r->name, 16);
            }
            std::memcpy(list, members, sizeof members);
            *count = n;
            return TARGET_NET;
        }
        if (db_find_other(a) != nullptr) return TARGET_INDIVIDUAL;
    }
    return TARGET_UNKNOWN;
}

bool ale_call_busy() {
    // busy() does not lock by itself; this is the entry for callers outside the lock.
    CriticalLock hold(ale_ctrl_lock());
    return busy();
}

void ale_call(const char* const* list, int count, const char* text) {
    ale_clear_data_ack_flag();
    // The state is read here without the lock, only to choose the path. Both paths test it again
    // through refused_busy() once they hold the lock.
    if (ale_link_state() >= ST_LINKED_IDLE) {
        ale_call_in_link(list, count, text);
    } else {
        ale_call_new(list, count, text);
    }
}

void ale_call_one(const char* address, const char* text) { ale_call(&address, 1, text); }

void ale_call_new(const char* const* list_in, int count_in, const char* text_in) {
    CriticalLock hold(ale_ctrl_lock());
    std::string text;
    // Nothing in the controller has been touched by this function yet, so a refused call leaves a
    // running operation as it was.
    if (!take_text(text_in, &text) || refused_busy()) return;
    AleController& c = ale_ctrl();
    AddressList list{};
    int count = copy_list(list_in, count_in, list);
    // From here on each exit must either arm an initiation timer or go through resume_scan_dwell()
    // or fail_call(); otherwise the scan would stay stopped.
    timer_stop_scan_dwell();

    // Longest address in words; only the group case uses it, to set the CMD wait.
    int w = 0;
    for (int i = 0; i < count; ++i) {
        const int words = ale_address_words(list[i]);
        if (words > w) w = words;
    }
    // Emptied before ranking, so a call that fails to rank, or does not rank at all, keeps no
    // channel count from the previous one.
    c.call_channel_pos = 0;
    c.call_channel_count = 0;
    c.call_attempts = db_get_call_attempts();
    ale_tx_refresh_own_address();
    cmd_clear_wait();

    // Copied before classification, which replaces list[0] with a member's name when the address
    // is a net. The net case and the unknown-address log both need the original.
    const std::string first = count > 0 ? list[0] : "";
    const int cls = ale_classify_targets(&count, list);
    c.call_class = cls;
    // Filled after classification because only then is the count final: one net name may have
    // become several members, and entries past the old count would be unset.
    const char* names[kCallListMax];
    list_pointers(list, count, names);

    switch (cls) {
        case TARGET_INDIVIDUAL: {
            c.other = db_find_other(list[0]);
            c.pending_kind = PEND_INDIVIDUAL;
            if (c.other == nullptr || !rank_and_step(names, 1)) return fail_call();
            ale_tx_set_called_one(c.other->name);
            // The message is queued just before arming, so when it is refused no event is pending
            // and the scan simply continues.
            if (!attach_or_refuse(text, call_message_queue())) return resume_scan_dwell();
            timer_start(EV_INITIATE_INDIVIDUAL_CALL, kCallArmMs);
            break;
        }
        case TARGET_NET: {
            c.net = db_find_net(first.c_str());
            c.pending_kind = PEND_NET;
            // Channels are ranked on the members' names, while the address sent below is that of
            // the net.
            if (c.net == nullptr || !rank_and_step(names, count)) return fail_call();
            ale_tx_set_called_one(c.net->name);
            // Nets may use a different own address, so this has to follow the general refresh
            // above or it would be overwritten.
            if (const OwnAddressRecord* own = db_own(c.net->self_index)) ale_tx_set_own_address(own->name);
            if (!attach_or_refuse(text, call_message_queue())) return resume_scan_dwell();
            ale_set_twrn_net(c.net, db_lqa_enabled(), call_inputs());
            timer_start(EV_INITIATE_NET_CALL, kCallArmMs);
            break;
        }
        case TARGET_GROUP: {
            c.pending_kind = PEND_GROUP;
            if (count == 0) return fail_call();
            // Set before the reply time is computed, since call_inputs() reads the CMD wait.
            cmd_set_wait_for_call(ale_address_words(ale_tx_own_address()), w);
            if (!rank_and_step(names, count)) return fail_call();
            set_called_list(list, count);
            ale_set_twrn_group(names, count, ale_tx_own_address(), db_lqa_enabled(), call_inputs());
            if (!attach_or_refuse(text, call_message_queue())) return resume_scan_dwell();
            timer_start(EV_INITIATE_GROUP_CALL, kCallArmMs);
            break;
        }
        case TARGET_ANYCALL:
        case TARGET_ALLCALL: {
            const bool any = cls == TARGET_ANYCALL;
            if (any) ale_set_twrn_anycall(call_inputs());
            c.other = special(any ? "@@?" : "@?@");
            ale_tx_set_called_one(c.other->name);
            if (!attach_or_refuse(text, ale_queue_call_item)) return resume_scan_dwell();
            // There is no station list to rank, so one best channel is used. If none is known, the
            // radio stays on its current channel.
            if (const int best = lqa_best_channel(); best > 0) tune_channel(best);
            timer_start(any ? EV_INITIATE_ANYCALL : EV_INITIATE_ALLCALL, kCallArmMs);
            break;
        }
        // Uses the individual call's event, but with the pseudo record, whose reply and tune times
        // are the fixed 2048 and 1045 ms.
        case TARGET_AT_AT_AT:
            c.other = special("@@@");
            ale_tx_set_called_one("@@@");
            if (!attach_or_refuse(text, ale_queue_call_item)) return resume_scan_dwell();
            timer_start(EV_INITIATE_INDIVIDUAL_CALL, kCallArmMs);
            break;
        // The inlink address "?@?" ends here too, because outside a link it reaches nobody; it is
        // logged like an unknown address.
        default:
            con_log_unknown_address(first.c_str());
            resume_scan_dwell();
            break;
    }
}

void ale_call_individual(const char* address, const char* text) { ale_call_new(&address, 1, text); }

// Differs from a new call in that no channel is ranked or tuned and no scan is stopped: the call
// stays on the link's channel, so a failure has nothing to resume. It always uses the TIS
// termination.
void ale_call_in_link(const char* const* list_in, int count_in, const char* text_in) {
    CriticalLock hold(ale_ctrl_lock());
    std::string text;
    if (!take_text(text_in, &text) || refused_busy()) return;
    AleController& c = ale_ctrl();
    AddressList list{};
    int count = copy_list(list_in, count_in, list);
    ale_tx_refresh_own_address();
    ale_set_tis_termination();
    const std::string first = count > 0 ? list[0] : "";
    const int cls = ale_classify_targets(&count, list);
    c.call_class = cls;
    const char* names[kCallListMax];
    list_pointers(list, count, names);

    // Stays 0 when the class is unknown or the record is not found; no message is queued and no
    // timer armed in that case.
    int event = 0;
    switch (cls) {
        case TARGET_INDIVIDUAL:
            if (OtherAddressRecord* r = db_find_other(list[0])) {
                c.other = r;
                ale_tx_set_called_one(r->name);
                event = EV_INITIATE_INDIVIDUAL_CALL;
            }
            break;
        case TARGET_NET:
            if (NetRecord* net = db_find_net(first.c_str())) {
                c.net = net;
                ale_tx_set_called_one(net->name);
                ale_set_twrn_net(net, db_lqa_enabled(), call_inputs());
                if (const OwnAddressRecord* own = db_own(net->self_index)) ale_tx_set_own_address(own->name);
                event = EV_INITIATE_NET_CALL;
            }
            break;
        case TARGET_GROUP:
            set_called_list(list, count);
            ale_set_twrn_group(names, count, ale_tx_own_address(), db_lqa_enabled(), call_inputs());
            event = EV_INITIATE_GROUP_CALL;
            break;
        case TARGET_ANYCALL:
            ale_set_twrn_anycall(call_inputs());
            c.other = special("@@?");
            ale_tx_set_called_one("@@?");
            event = EV_INITIATE_ANYCALL;
            break;
        case TARGET_ALLCALL:
            c.other = special("@?@");
            ale_tx_set_called_one("@?@");
            event = EV_INITIATE_ALLCALL;
            break;
        case TARGET_INLINK:
            c.other = special("?@?");
            ale_tx_set_called_one("?@?");
            event = EV_INITIATE_INLINKCALL;
            break;
        case TARGET_AT_AT_AT:
            c.other = special("@@@");
            ale_tx_set_called_one("@@@");
            event = EV_INITIATE_INDIVIDUAL_CALL;
            break;
        default: con_log_unknown_address(first.c_str()); break;
    }
    // Tested in this order so that a call without a target never leaves its text behind in the
    // queue.
    if (event == 0 || !attach_or_refuse(text, ale_queue_clear_item)) return;
    timer_start(event, kCallArmMs);
}

void ale_call_one_in_link(const char* address, const char* text) { ale_call_in_link(&address, 1, text); }

void ale_clear_link(const char* const* list_in, int count_in, const char* text_in) {
    CriticalLock hold(ale_ctrl_lock());
    std::string text;
    if (!take_text(text_in, &text)) return;
    AleController& c = ale_ctrl();
    AddressList list{};
    int count = copy_list(list_in, count_in, list);
    ale_tx_refresh_own_address();
    // Stopped first so that no periodic poll comes due while the link is being cleared.
    timer_cancel(EV_SM_POLL_TIMER);
    const std::string first = count > 0 ? list[0] : "";
    const int cls = ale_classify_targets(&count, list);
    c.call_class = cls;

    // The linked stations are forgotten only after the message is queued. If it is refused, the
    // list stays intact and the false result keeps the clear from being armed.
    auto clear_special = [&](const char* name) {
        c.other = special(name);
        if (!attach_or_refuse(text, ale_queue_clear_item)) return false;
        ale_tx_set_called_one(name);
        ale_linked_clear();
        return true;
    };
    // Turns false only when a message is refused.
    bool go = true;
    switch (cls) {
        case TARGET_INDIVIDUAL:
            if (OtherAddressRecord* r = db_find_other(list[0])) {
                c.other = r;
                if (ale_linked_find(r->name)) ale_linked_remove(r->name);
            }
            ale_tx_set_called_one(list[0]);
            break;
        case TARGET_NET:
            if (NetRecord* net = db_find_net(first.c_str())) {
                c.net = net;
                ale_set_twrn_net(net, db_lqa_enabled(), call_inputs());
                ale_tx_set_called_one(net->name);
                if (const OwnAddressRecord* own = db_own(net->self_index)) ale_tx_set_own_address(own->name);
                go = attach_or_refuse(text, ale_queue_clear_item);
                if (go) ale_linked_clear();
            }
            break;
        case TARGET_GROUP:
            set_called_list(list, count);
            for (int i = 0; i < count; ++i) ale_linked_remove(list[i]);
            break;
        case TARGET_ANYCALL:
            ale_set_twrn_anycall(call_inputs());
            go = clear_special("@@?");
            break;
        case TARGET_ALLCALL: go = clear_special("@?@"); break;
        case TARGET_INLINK: go = clear_special("?@?"); break;
        case TARGET_AT_AT_AT: go = clear_special("@@@"); break;
        default: break;
    }
    if (go) timer_start(EV_INITIATE_CLEAR, kCallArmMs);
}

void ale_clear_one(const char* address, const char* text) { ale_clear_link(&address, 1, text); }

void ale_kill() {
    // What the kill ends is logged: a call, link or sounding in progress
    // (the kill at the engine's start, while scanning, ends nothing).
    const int ended = ale_link_state();
    const bool busy = ended != ST_SCANNING && ended != ST_SCANNING_STOPPED && ended > 0;
    // A call, clear or sounding armed but not yet started is aborted too:
    // it would otherwise go out after the kill, without its message.
    for (int id : kInitiations) timer_cancel(id);
    ale_flush_tx_symbols();
    ale_flush_tx_queues();
    radio_scan_mute();
    ale_linked_clear();
    ale_dispatch_event(EV_INITIATE_KILL);
    rec_auto_record_step(EV_INITIATE_KILL);
    ale_link_down();
    ale_data_link_kill();
    if (busy) {
        con_print("[%s][%s][KILL: %s ended]\n", con_time_text().c_str(), con_channel_text(db_current_channel()).c_str(),
                  ale_state_text(ended));
    }
}

void ale_toggle_scanning() { ale_dispatch_event(EV_TOGGLE_SCANNING); }

int ale_send_text_block(const char* text, int option) {
    constexpr std::size_t kMaxText = 9999;
    constexpr std::uint8_t kPidText = 4;
    // The block is one protocol byte followed by the text without its terminator: "HELLO" makes 6
    // bytes. A null text sends the protocol byte alone, and text beyond 9999 characters is cut.
    const std::size_t n = text ? strnlen(text, kMaxText) : 0;
    std::vector<std::uint8_t> block(n + 1);
    block[0] = kPidText;
    if (n > 0) std::memcpy(block.data() + 1, text, n);
    return ale_data_send_block(block.data(), static_cast<int>(block.size()), option);
}

namespace {

void sound(int channel, int event) {
    CriticalLock hold(ale_ctrl_lock());
    // A sounding is dropped without a message unless the station is scanning, so it never disturbs
    // a call or link.
    if (ale_link_state() != ST_SCANNING) return;
    // Both are stopped so that the scan cannot leave the selected channel before the armed event
    // fires.
    timer_stop_scan_dwell();
    timer_cancel(EV_DWELL_TIMER);
    db_select_channel(channel);
    timer_start(event, kCallArmMs);
}

// The starters' common part: the channel must be in use and in the scan
// group; then the text, the tune, the addresses and the event at once.
void start_special(int channel, const std::string& called, const char* text_in, bool any) {
    std::string text;
    {
        // Held only for this inner block: the event below is dispatched after the lock is
        // released.
        CriticalLock hold(ale_ctrl_lock());
        if (!take_text(text_in, &text) || refused_busy()) return;
        // Checked before the dwell is stopped, so this return has no scan to restart.
        if (!db_channel_in_group(channel)) {
            con_channel_not_in_use();
            return;
        }
        timer_stop_scan_dwell();
        if (any) ale_set_tis_termination();
        if (!attach_or_refuse(text, ale_queue_call_item)) return resume_scan_dwell();
        if (any) ale_set_twrn_anycall(call_inputs());
        tune_channel(channel);
        ale_tx_set_called_one(called.c_str());
        ale_tx_refresh_own_address();
    }
    ale_dispatch_event(any ? EV_INITIATE_ANYCALL : EV_INITIATE_ALLCALL);
}

}  // namespace

void ale_sound_this_was(int channel) { sound(channel, EV_INITIATE_THIS_WAS_SOUND); }
void ale_sound_this_is(int channel) { sound(channel, EV_INITIATE_THIS_IS_SOUND); }

void ale_sound_due_channel(int channel) {
    // Zero or a negative number means that no channel is due.
    if (channel <= 0) return;
    if (db_config()->tis_sounding == 1) {
        ale_sound_this_is(channel);
    } else {
        ale_sound_this_was(channel);
    }
}

void ale_poll_station(const char* name, int channel) {
    CriticalLock hold(ale_ctrl_lock());
    if (refused_busy()) return;
    // Copied only after the busy test, so a refused poll does not change the name an earlier one
    // still needs.
    copy_name(g_polled, name, sizeof g_polled);
    ale_tx_set_called_one(g_polled);
    ale_tx_refresh_own_address();
    // Stays set until ale_queue_lqa_request() has handled the request.
    ale_tx_set_poll_pending(1);
    timer_stop_scan_dwell();
    timer_cancel(EV_DWELL_TIMER);
    db_select_channel(channel);
    timer_start(EV_INITIATE_POLL, kCallArmMs);
}

void ale_queue_lqa_request() {
    AleTxItem* item = ale_item_lqa_request(g_polled, 0);
    // The queue takes over the item on success; a refused one is freed here. The pending flag
    // below is cleared in either case.
    if (item != nullptr && ale_queue_ack_item(item) == nullptr) ale_item_free(item);
    ale_tx_set_called_one(g_polled);
    ale_tx_set_poll_pending(0);
}

const char* ale_polled_station() { return g_polled; }

void ale_start_global_allcall(int channel, const char* text) { start_special(channel, "@?@", text, false); }

// Only the first character of the selector counts: "B" gives "@B@".
void ale_start_selective_allcall(int channel, const char* selector, const char* text) {
    std::string called = "@";
    called += (selector != nullptr && selector[0] != 0) ? selector[0] : '@';
    called += "@";
    start_special(channel, called, text, false);
}

void ale_start_global_anycall(int channel, const char* text) { start_special(channel, "@@?", text, true); }

void ale_start_selective_anycall(int channel, const char* selector, const char* text) {
    const std::size_t n = selector != nullptr ? std::strlen(selector) : 0;
    // One character is placed last and two fill both free places: "A" gives "@@A" and "AB" gives
    // "@AB". A missing selector or any other length gives "@@@".
    std::string called = n == 1 ? std::string("@@") + selector : n == 2 ? std::string("@") + selector : "@@@";
    start_special(channel, called, text, true);
}

// Returns 1 when the text is queued or there is nothing to send, and 0 when the queue function is
// null, the text is refused, or the item cannot be made or queued. Callers can thus treat 0 as a
// reason to abandon the operation.
int ale_attach_message(const char* text, AleQueueOp queue) {
    if (queue == nullptr) return 0;
    AleTxItem* item = nullptr;
    if (g_counted.load()) {
        // Set ahead of the empty test, so a counted call without text also carries this code.
        aqc_set_orderwire_code(OW_CONTROL);
        const std::size_t n = text != nullptr ? std::strlen(text) : 0;
        if (n == 0) return 1;
        item = ale_item_counted(reinterpret_cast<const std::uint8_t*>(text), static_cast<int>(n));
    } else {
        std::string t;
        // Callers in these files have already converted their text; doing it again changes
        // nothing, and it covers callers that come here directly.
        if (!take_text(text, &t)) return 0;
        if (t.empty()) return 1;
        item = ale_item_text(t.c_str());
    }
    if (item == nullptr) return 0;
    if (queue(item) == nullptr) {
        // A refused item still belongs to this function and must be freed.
        ale_item_free(item);
        return 0;
    }
    return 1;
}

void ale_set_counted_message(int on) { g_counted.store(on ? 1 : 0); }
int ale_counted_message() { return g_counted.load(); }

void ale_set_bearer_dtm() { g_bearer.store(0); }
void ale_set_bearer_dbm() { g_bearer.store(1); }
void ale_set_bearer_modem() { g_bearer.store(2); }
int ale_data_bearer() { return g_bearer.load(); }

void ale_set_clear_after_transfer(int on) { g_clear_after_transfer.store(on); }
int ale_clear_after_transfer() { return g_clear_after_transfer.load(); }

void ale_transfer_done(const char* name) {
    con_log_msg_sent(name);
    // The empty text queues no message with the clear.
    if (g_clear_after_transfer.load() == 1) ale_clear_one(name, "");
}

void ale_play_voice_id() {
    // Keyed before the sound device is opened and released on every path, so a missing device or
    // file cannot leave the transmitter on.
    radio_plain_ptt_on();
    if (!snd_output_open()) con_print("* VOICE ID \"%s\" NOT PLAYED: no sound device\n", kVoiceIdFile);
    else if (!snd_play_wav(kVoiceIdFile)) con_print("* VOICE ID \"%s\" NOT PLAYED\n", kVoiceIdFile);
    radio_plain_ptt_off();
}

const OtherAddressRecord* ale_special_station() { return &g_special; }

// Restores only this module's own variables; the controller, timers and queues are not touched.
void ale_call_reset_for_test() {
    g_special = OtherAddressRecord{};
    g_polled[0] = 0;
    g_counted.store(0);
    g_clear_after_transfer.store(0);
    g_bearer.store(0);
}
