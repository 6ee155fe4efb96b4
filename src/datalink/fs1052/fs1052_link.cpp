// Construction, settings, hooks, lifecycle, the log and the frame traces of
// the data link.
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <random>

#include "datalink/fs1052/fs1052.h"

namespace {

// Brings the link object into a known state, puts it back there when a link ends, and renders
// frames as readable text. Ending a link follows one order: queued outgoing messages are reported
// failed while their slots still hold the data, then slots, indexes and state machines are
// cleared. Methods that change shared state take cs_ and call one another while holding it, so
// that lock must be re-entrant. Helpers without a lock, such as set_remote and forget_exchange,
// rely on their caller for it. Table lookups go through pick, which answers "?" for a value
// outside the table.
const char* pick(const char* const* texts, int n, int i) { return (i >= 0 && i < n) ? texts[i] : "?"; }

// The attribute makes the compiler check the arguments against the format; 2 and 3 are the
// positions of the format and of the first variadic argument.
void appendf(std::string& s, const char* format, ...) __attribute__((format(printf, 2, 3)));
void appendf(std::string& s, const char* format, ...) {
    char buf[256];
    va_list ap;
    va_start(ap, format);
    const int n = std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    // vsnprintf returns the length the whole text would have had: a result of 300 means only 255
    // characters were stored, and only those are appended. A negative result appends nothing.
    if (n > 0) s.append(buf, n < static_cast<int>(sizeof buf) ? n : static_cast<int>(sizeof buf) - 1);
}

// A length beyond kFs1052AddressMax prints only the first kFs1052AddressMax characters, so a bad
// length field cannot read past the address.
void append_address(std::string& s, const char* address, int length) {
    for (int i = 0; i < length && i < kFs1052AddressMax; ++i) appendf(s, "%c", address[i]);
}

}  // namespace

// The value is the array index here and in the tables below, so the count given to pick must
// change together with the array.
const char* fs1052_control_mode_text(int mode) {
    static const char* const t[] = {"VARIABLE ARQ", "BROADCAST", "CIRCUIT", "FIXED ARQ"};
    return pick(t, 4, mode);
}
const char* fs1052_negotiation_mode_text(int mode) {
    static const char* const t[] = {"ONLY NEGOTIATE CHANGES", "NEGOTIATE EVERY SERIES"};
    return pick(t, 2, mode);
}
const char* fs1052_address_mode_text(int mode) {
    static const char* const t[] = {"2 BYTE ADDRESS", "18 BYTE ADDRESS"};
    return pick(t, 2, mode);
}
const char* fs1052_link_state_text(int state) {
    static const char* const t[] = {"CALLING STATE", "CALL ACK STATE", "LINK UP STATE", "DROPPING STATE"};
    return pick(t, 4, state);
}
const char* fs1052_ack_type_text(int type) {
    static const char* const t[] = {"NULL ACK", "DATA ACK", "DATA ACK REQUEST", "HERALD ACK"};
    return pick(t, 4, type);
}
// Codes 0 to 6 double the rate at each step from 75: code 5 is 75 * 32 = 2400. Code 7 lies outside
// that scale and names no rate.
const char* fs1052_absolute_rate_text(int code) {
    static const char* const t[] = {"75bps",   "150bps",  "300bps",  "600bps",
                                    "1200bps", "2400bps", "4800bps", "NO RECOMENDATION"};
    return pick(t, 8, code);
}
// Code 3 is the middle of the scale; the distance from it is the power of two, so code 0 divides
// by 8 and code 6 multiplies by 8.
const char* fs1052_relative_rate_text(int code) {
    static const char* const t[] = {"DIV 8", "DIV 4", "DIV 2", "SAME", "MUL 2", "MUL 4", "MUL 8", "NO RECOMENDATION"};
    return pick(t, 8, code);
}

// The slot containers get their size before the body runs, because fs1052_reset walks them.
Fs1052Link::Fs1052Link()
    : frames_(kFs1052FrameSlots), tx_buffer_(kFs1052SendBuffer), tx_slots_(kFs1052TxSlots), rx_slots_(kFs1052RxSlots) {
    try {
        backoff_entropy_ = std::random_device{}();
    } catch (const std::exception&) {
        // No entropy source: the clock differs from station to station.
        backoff_entropy_ = static_cast<std::uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    }
    seed_backoff_locked(backoff_entropy_);
    // fs1052_reset does not touch these four, so they are set once here and outlive a reset until
    // fs1052_set_parameters replaces them.
    params_.start_mode = 6;
    params_.broadcast_rate = 6;
    params_.broadcast_transmissions = 1;
    params_.min_arq_rate = 75;
    fs1052_reset();
}

Fs1052Link::~Fs1052Link() {
    // Indications still queued belong to the link. One taken out by fs1052_pop_indication has left
    // the queue and is freed by whoever took it.
    for (Fs1052Indication* ind : indications_) fs1052_free_indication(ind);
}

// Slots are emptied here without any failure indication, unlike in fs1052_disable and
// fs1052_abort, so a user is not told about messages that were still queued.
void Fs1052Link::fs1052_reset() {
    CriticalLock lock(cs_);
    fs1052_set_rate_record(control_rate_, 6);
    fs1052_set_rate_record(tx_data_rate_, 6);
    fs1052_set_rate_record(rx_data_rate_, 6);
    fs1052_set_rate_record(receive_rate_, 6);
    params_.immediate_mode = 0;
    params_.negotiation_mode = 0;
    params_.arq_mode = 0;
    params_.bytes_per_frame = 100;
    rx_series_.bytes_per_frame = 100;
    params_.retries = 20;
    peer_link_timeout_ = 60.0f;
    ack_seq_to_send_ = 0;
    // Copied only after tx_data_rate_ was set above; taken earlier, the series would describe the
    // rate in use before the reset.
    tx_series_.rate_code = tx_data_rate_.rate_code;
    tx_series_.interleaver_long = tx_data_rate_.interleaver_long;
    // -1 means that no slot is current; a value of 0 or more is used directly as an index into the
    // slots.
    current_tx_ = -1;
    current_rx_ = -1;
    tx_info_ = Fs1052MessageInfo{};
    rx_info_ = Fs1052MessageInfo{};
    lsm_ = LSM_IDLE;
    dsm_ = DSM_IDLE;
    msm_ = MSM_IDLE;
    message_id_counter_ = 0;
    for (auto& s : tx_slots_) free_slot(s);
    for (auto& s : rx_slots_) free_slot(s);
    drop_after_timeout_ = false;
}

// The whole settings structure is replaced, including retries, bytes_per_frame and a trace flag
// set earlier through fs1052_set_debug, so the caller has to fill in every field. Of the rate
// records only the transmit data rate follows at once.
void Fs1052Link::fs1052_set_parameters(const Fs1052LinkSettings& p) {
    CriticalLock lock(cs_);
    params_ = p;
    fs1052_set_rate_record(tx_data_rate_, p.start_mode);
}

// Copies up to the given length, kFs1052AddressMax or the first NUL, whichever comes first. The
// field is zeroed with its extra byte, so the result is NUL-terminated, which the strcmp in
// set_remote needs. A null text or a length of 0 or less leaves an empty address.
void Fs1052Link::set_address(char* field, int& len_field, const char* text, int length) {
    std::memset(field, 0, kFs1052AddressMax + 1);
    len_field = 0;
    if (!text || length <= 0) return;
    int n = 0;
    while (n < length && n < kFs1052AddressMax && text[n] != '\0') ++n;
    std::memcpy(field, text, n);
    len_field = n;
}

void Fs1052Link::fs1052_set_local_address(const char* text, int length) {
    CriticalLock lock(cs_);
    set_address(local_, local_length_, text, length);
    // The back-off follows the station's own address as well as this
    // process's entropy, so that two stations never draw alike.
    std::uint32_t h = 2166136261u ^ backoff_entropy_;
    // One FNV-1a step for each address byte. The cast to an unsigned byte keeps a character with
    // its high bit set from being sign-extended into the upper bits of the hash.
    for (int i = 0; i < local_length_; ++i) h = (h ^ static_cast<std::uint8_t>(local_[i])) * 16777619u;
    seed_backoff_locked(h);
}

// The same seed gives the same sequence of draws. Setting the local address afterwards seeds the
// generator again, so a chosen seed must be given after the address.
void Fs1052Link::fs1052_seed_backoff(std::uint32_t seed) {
    CriticalLock lock(cs_);
    seed_backoff_locked(seed);
}

// Takes no lock: the methods above call it with cs_ held, and the constructor calls it before
// another thread can have the object.
void Fs1052Link::seed_backoff_locked(std::uint32_t seed) {
    // Seeds that differ little (1 and 2, two addresses one letter apart)
    // must still start far apart: the seed is spread over the whole state.
    std::seed_seq seq{seed, seed ^ 0x9E3779B9u};
    backoff_rng_.seed(seq);
}

void Fs1052Link::fs1052_set_remote_address(const char* text, int length) {
    CriticalLock lock(cs_);
    set_remote(text, length);
}

// Setting the address that is already set keeps the memory of delivered messages, so a repeated
// announcement from the same peer is still recognised by delivered_before.
void Fs1052Link::set_remote(const char* text, int length) {
    char before[kFs1052AddressMax + 1];
    std::memcpy(before, remote_, sizeof before);
    set_address(remote_, remote_length_, text, length);
    // Message ids are the peer's: another peer's start afresh.
    if (std::strcmp(before, remote_) != 0) forget_delivered();
}

void Fs1052Link::fs1052_set_debug(bool on) {
    CriticalLock lock(cs_);
    params_.trace = on ? 1 : 0;
}

void Fs1052Link::fs1052_set_parser_reset_callback(ParserResetHook hook) {
    CriticalLock lock(cs_);
    parser_reset_hook_ = std::move(hook);
}
void Fs1052Link::fs1052_set_send_callback(SendHook hook) {
    CriticalLock lock(cs_);
    send_hook_ = std::move(hook);
}
// The hook is called with cs_ held, so it must not wait for another thread that needs the link.
void Fs1052Link::fs1052_set_log_callback(LogHook hook) {
    CriticalLock lock(cs_);
    log_hook_ = std::move(hook);
}
void Fs1052Link::fs1052_set_rate_callback(RateHook hook) {
    CriticalLock lock(cs_);
    rate_hook_ = std::move(hook);
}

// Only raises the flag; messages queued before stay in their slots. fs1052_call_failed reads the
// same flag to tell whether they are still waiting for a link.
void Fs1052Link::fs1052_enable() {
    CriticalLock lock(cs_);
    send_enabled_ = true;
}

// Unlike fs1052_abort, this leaves message_id_counter_ and drop_after_timeout_ as they are, so
// message numbers go on counting afterwards.
void Fs1052Link::fs1052_disable() {
    CriticalLock lock(cs_);
    forget_delivered();
    send_enabled_ = false;
    // Nothing queued ends in silence: each message is reported failed.
    fs1052_fail_all_tx();
    forget_exchange();
    for (auto& s : tx_slots_) free_slot(s);
    for (auto& s : rx_slots_) free_slot(s);
    current_tx_ = -1;
    current_rx_ = -1;
    lsm_ = LSM_IDLE;
    dsm_ = DSM_IDLE;
    msm_ = MSM_IDLE;
    // With the count at 0, a transmission end reported late is ignored by fs1052_tx_finished and
    // cannot move the idle machines.
    tx_in_flight_ = 0;
}

void Fs1052Link::fs1052_abort() {
    CriticalLock lock(cs_);
    forget_delivered();
    // The ALE link is gone (timed out, cleared by either station): every
    // message still queued is reported failed to its user.
    fs1052_fail_all_tx();
    forget_exchange();
    for (auto& s : tx_slots_) free_slot(s);
    for (auto& s : rx_slots_) free_slot(s);
    current_tx_ = -1;
    current_rx_ = -1;
    // A timer left running could later bring its event to machines that have been put back to
    // idle.
    fs1052_clear_timers();
    lsm_ = LSM_IDLE;
    dsm_ = DSM_IDLE;
    msm_ = MSM_IDLE;
    message_id_counter_ = 0;
    drop_after_timeout_ = false;
    tx_in_flight_ = 0;
}

// Clears the progress of the running exchange only. The stalls counted for a message live in its
// slot and are not touched here.
void Fs1052Link::forget_exchange() {
    series_invited_ = series_arriving_ = series_sent_ = false;
    retry_count_ = resends_ = 0;
    announcement_sent_ = false;
    tx_deferred_ms_ = 0;
}

// Gives up the sending side alone: receive slots and current_rx_ stay, so a message that is coming
// in can go on.
void Fs1052Link::fs1052_fail_queued() {
    CriticalLock lock(cs_);
    fs1052_fail_all_tx();
    current_tx_ = -1;
    // A negative priority marks that no message is described; compose writes it into a frame as 0.
    tx_info_.priority = -1;
    clear_frame_slots();
    // Both timers wait for an answer to frames that have just been dropped.
    fs1052_cancel_timer(FS_EV_HERALD_TIMEOUT);
    fs1052_cancel_timer(FS_EV_ACK_TIMEOUT);
    // Only the states that belong to sending return to idle; DSM_RECEIVING is kept.
    if (dsm_ == DSM_HERALD_SENT || dsm_ == DSM_DATA_SENT) dsm_ = DSM_IDLE;
    if (msm_ == MSM_SENDING) msm_ = MSM_IDLE;
}

void Fs1052Link::fs1052_call_failed() {
    CriticalLock lock(cs_);
    // Once sending is enabled the messages are in the care of the running link, and a failed call
    // must not take them away.
    if (send_enabled_) return;
    fs1052_fail_all_tx();
    current_tx_ = -1;
    tx_info_.priority = -1;
}

void Fs1052Link::fs1052_tx_finished() {
    CriticalLock lock(cs_);
    // The audio thread reports the end of every transmission, ALE ones too;
    // only the end of one of ours moves the machines.
    if (tx_in_flight_ <= 0) return;
    --tx_in_flight_;
    fs1052_lsm(FS_EV_TX_FINISHED);
    fs1052_dsm(FS_EV_TX_FINISHED);
    fs1052_msm(FS_EV_TX_FINISHED);
}

void Fs1052Link::fs1052_log(const char* format, ...) {
    CriticalLock lock(cs_);
    if (!log_on()) return;
    // One byte above the limit leaves room for the terminator that vsnprintf writes.
    std::string text(kFs1052LogMax + 1, '\0');
    va_list ap;
    va_start(ap, format);
    const int n = std::vsnprintf(text.data(), text.size(), format, ap);
    va_end(ap);
    if (n < 0) return;
    // n is the untruncated length, so it is held to the limit; the resize also drops the unused
    // NUL padding.
    text.resize(n < kFs1052LogMax ? n : kFs1052LogMax);
    log_hook_(text.c_str());
}

// Takes no lock itself, so the caller must hold cs_, which guards log_hook_. Longer text is cut at
// the limit, not split over several calls.
void Fs1052Link::log_text(const std::string& text) {
    if (!log_on()) return;
    if (text.size() <= static_cast<std::size_t>(kFs1052LogMax)) {
        log_hook_(text.c_str());
    } else {
        log_hook_(text.substr(0, kFs1052LogMax).c_str());
    }
}

// Prints as much as the control type carries: type 2 adds the acknowledgement and series fields,
// type 3 the message information and type 4 the user fields.
std::string Fs1052Link::fs1052_control_trace(const Fs1052ControlFrame& f, bool tx) {
    std::string s;
    s += tx ? "\r\nTX **** \r\n" : "\r\nRX **** \r\n";
    appendf(s, "FRAME TYPE                       CONTROL TYPE %d\r\n", f.control_type);
    appendf(s, "PROTOCOL VERSION                 %d\r\n", f.version);
    appendf(s, "CONTROL MODE                     %s\r\n", fs1052_control_mode_text(f.control_mode));
    appendf(s, "NEGOTIATION MODE                 %s\r\n", fs1052_negotiation_mode_text(f.negotiation_mode));
    appendf(s, "ADDRESS MODE                     %s\r\n", fs1052_address_mode_text(f.address_mode));
    appendf(s, "SOURCE ADDRESS LENGTH            %d\r\n", f.source_length);
    s += "SOURCE ADDRESS                   ";
    append_address(s, f.source, f.source_length);
    s += "\r\n";
    appendf(s, "DESTINATION ADDRESS LENGTH       %d\r\n", f.dest_length);
    s += "DESTINATION ADDRESS              ";
    append_address(s, f.dest, f.dest_length);
    s += "\r\n";
    appendf(s, "LINK STATE                       %s\r\n", fs1052_link_state_text(f.link_state));
    // The code counts half minutes starting from one: code 0 is 30 seconds, code 3 is 120.
    appendf(s, "LINK TIMEOUT SECS                %d\r\n", 30 * (f.link_timeout_code + 1));
    // The frame count decides what is a herald; compose leaves it at 0 in compositions that
    // announce no series.
    appendf(s, "ACK NAK TYPE                     %s - %s\r\n", fs1052_ack_type_text(f.ack_type),
            f.frames_in_series != 0 ? "HERALD" : "NULL HERALD");
    if (f.control_type >= 2) {
        appendf(s, "FLOW CONTROL                     %d\r\n", f.flow_control);
        // The compositions that carry a DATA ACK all use the 2 byte address mode, so the map is
        // shown only for that mode.
        if (f.address_mode == FS_ADDR_2) {
            s += "BIT MAP \n";
            // Frame numbers run backwards through the 32 bytes, as in ack_map_fits_series: frame
            // 10 is in byte (255 - 10) / 8 = 30, the seventh value of the last row, as bit 0x20.
            for (int row = 0; row < 4; ++row) {
                for (int i = 0; i < 8; ++i) appendf(s, "%.2X ", f.ack_map[row * 8 + i]);
                s += "\r\n";
            }
        }
        appendf(s, "ACK SEQ                          %d\r\n", f.ack_seq);
        if (f.rate_relative) appendf(s, "DATA RATE RELATIVE               %d\r\n", f.rate_code);
        else appendf(s, "DATA RATE ABSOLUTE               %s\r\n", fs1052_absolute_rate_text(f.rate_code));
        appendf(s, "INTERLEAVER LENGTH               %s\r\n", f.interleaver_long ? "LONG" : "SHORT");
        appendf(s, "NUMBER OF BYTES IN DATA FRAMES   %d\r\n", f.bytes_per_frame);
        appendf(s, "NUMBER OF FRAMES IN NEXT SERIES  %d\r\n", f.frames_in_series);
    }
    if (f.control_type >= 3) {
        appendf(s, "TX MESSAGE ID                    %d\r\n", f.tx_message_id);
        appendf(s, "TX CONNECTION ID                 %d\r\n", f.tx_connection_id);
        appendf(s, "TX MESSAGE SIZE (BITS)           %d\r\n", static_cast<int>(f.tx_message_size_bits));
        appendf(s, "TX MESSAGE NEXT BYTE POSITION    %d\r\n", static_cast<int>(f.tx_next_byte));
        appendf(s, "RESERVED A                       %d\r\n", f.reserved_a);
        appendf(s, "TX MESSAGE PRIORITY              %d\r\n", f.tx_priority);
        appendf(s, "RX MESSAGE NEXT BYTE POSITION    %d\r\n", static_cast<int>(f.rx_next_byte));
        appendf(s, "RESERVED B                       %d\r\n", f.reserved_b);
    }
    if (f.control_type >= 4) {
        appendf(s, "USERD ID                         %.4X\r\n", f.user_id);
        appendf(s, "FUNCTION BITS                    %.8X  %.8X\r\n", f.function_bits_b, f.function_bits_a);
    }
    return s;
}

std::string Fs1052Link::fs1052_data_trace(const Fs1052DataFrame& f, bool tx) {
    std::string s;
    s += tx ? "\r\nTX **** \r\n" : "\r\nRX **** \r\n";
    s += "FRAME TYPE              DATA\r\n";
    if (f.rate_relative) appendf(s, "DATA RATE RELATIVE      %d\r\n", f.rate_code);
    else appendf(s, "DATA RATE ABSOLUTE      %s\r\n", fs1052_absolute_rate_text(f.rate_code));
    appendf(s, "INTERLEAVER LENGTH      %s\r\n", f.interleaver_long ? "LONG" : "SHORT");
    appendf(s, "RESERVED A              %d\r\n", f.reserved_a);
    appendf(s, "SEQUENCE NUMBER         %d\r\n", f.sequence);
    appendf(s, "MESSAGE BYTE OFFSET     %d\r\n", static_cast<int>(f.offset));
    appendf(s, "RESERVED B              %d\r\n", f.reserved_b);
    appendf(s, "DATA LENGTH             %d\r\n", f.data_length);
    // The line above shows the length field as it stands; the dump uses a clamped copy, so a
    // negative or oversized length cannot read outside f.data.
    const int n = f.data_length < 0 ? 0 : (f.data_length > kFs1052DataMax ? kFs1052DataMax : f.data_length);
    for (int i = 0; i < n; ++i) {
        // Breaks the line before bytes 0, 20, 40 and so on: 45 bytes give rows of 20, 20 and 5.
        if (i % 20 == 0) s += "\r\n";
        appendf(s, "%.2X ", f.data[i]);
    }
    s += "\r\n\r\n";
    return s;
}
