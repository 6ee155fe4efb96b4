// The FED-STD-1052 data link: ARQ transfer of messages in series of data
// frames over the serial-tone modem, with control frames that set up, keep
// and drop the link.
//
// One Fs1052Link exists in the station. It is entered from the 10 ms tick
// (its timers and the 5.01 s poll), the sound card's receiving thread
// (received bytes), the audio thread (end of a modem transmission), the engine and GUI threads (link up and down,
// queueing, parameters) and the indication thread. Every fs1052_ operation
// takes the link's one re-entrant lock for its whole run, including the
// machine steps it triggers; the hooks are called under that lock and must
// not block (the send hook hands a copy of the bytes to a worker).
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/plat_sync.h"

// ---------------------------------------------------------------- constants

constexpr int kFs1052AddressMax = 18;                      // characters of an address on the air
constexpr int kFs1052DataMax = 1023;                       // bytes per data frame (10-bit field)
constexpr int kFs1052FrameSlots = 255;                     // transmit data-frame slots, one series
constexpr int kFs1052MapBytes = 32;                        // 256-bit acknowledgement map
constexpr int kFs1052TxSlots = 20;                         // queued transmit messages
constexpr int kFs1052RxSlots = 20;                         // messages being received
constexpr int kFs1052RangeEntries = 255;                   // acknowledged / received ranges
constexpr int kFs1052SendBuffer = 100000;                  // bytes of one transmission
constexpr int kFs1052ControlBuffer = 1000;                 // bytes of a control-only transmission
constexpr int kFs1052ModemMaxBits = 400000;                // what the modem takes in one go
constexpr int kFs1052FlushBits = 176;                      // the modem's flush after each transmission
constexpr std::uint32_t kFs1052MaxMessageBytes = 2097151;  // 24-bit size in bits, 21-bit positions
constexpr int kFs1052LogMax = 10000;                       // characters of one log line
constexpr std::uint8_t kFs1052Sync = 0x5C;
constexpr int kFs1052ResendMinMs = 48800;  // range of a resend back-off before the link is up
constexpr int kFs1052ResendMaxMs = 78800;

// Control modes (CONTROL MODE field).
enum Fs1052ControlMode : int {
    FS_MODE_VARIABLE_ARQ = 0,
    FS_MODE_BROADCAST = 1,
    FS_MODE_CIRCUIT = 2,
    FS_MODE_FIXED_ARQ = 3,
};
// Address modes (ADDRESS MODE field).
enum Fs1052AddressMode : int { FS_ADDR_2 = 0, FS_ADDR_18 = 1 };
// LINK STATE field.
enum Fs1052LinkState : int {
    FS_LS_CALLING = 0,
    FS_LS_CALL_ACK = 1,
    FS_LS_LINK_UP = 2,
    FS_LS_DROPPING = 3,
};
// ACK NAK TYPE field.
enum Fs1052AckType : int {
    FS_ACK_NULL = 0,
    FS_ACK_DATA = 1,
    FS_ACK_DATA_REQUEST = 2,
    FS_ACK_HERALD = 3,
};

// Events of the three machines; the numbers appear in the trace lines.
enum Fs1052Event : int {
    FS_EV_DROP_LINK = 1,
    FS_EV_LINK_TIMEOUT = 2,
    FS_EV_LINK_IDLE = 3,
    FS_EV_POLL = 4,
    FS_EV_MESSAGE_SENT = 6,
    FS_EV_MESSAGE_DELIVERED = 7,
    FS_EV_RX_STARTED = 9,
    FS_EV_TX_STARTED = 10,
    FS_EV_IDLE_TIMEOUT = 12,
    FS_EV_START_MESSAGE = 13,
    FS_EV_DISCONNECT_REQUEST = 14,
    FS_EV_PEER_DROPPED = 15,
    FS_EV_CONTROL_FRAME = 16,
    FS_EV_DATA_FRAME = 17,
    FS_EV_SERIES_END = 18,
    FS_EV_TX_FINISHED = 22,
    FS_EV_HERALD_TIMEOUT = 23,
    FS_EV_ACK_TIMEOUT = 24,
    FS_EV_SERIES_TIMEOUT = 26,
    FS_EV_SEND_CONTROL = 27,
    FS_EV_SEND_DATA = 28,
    FS_EV_SEND_BOTH = 29,
    FS_EV_TX_CONTROL = 30,
    FS_EV_TX_DATA = 31,
    FS_EV_TX_BOTH = 32,
};

// Machine states.
enum Fs1052LsmState : int { LSM_IDLE = 0, LSM_CALLING = 1, LSM_CALL_ACK = 2, LSM_LINK_UP = 3 };
enum Fs1052DsmState : int {
    DSM_IDLE = 0,
    DSM_RECEIVING = 1,
    DSM_HERALD_SENT = 2,
    DSM_DATA_SENT = 3,
};
enum Fs1052MsmState : int { MSM_IDLE = 0, MSM_RECEIVING = 2, MSM_SENDING = 3 };

// Receive parser states.
enum Fs1052ParserState : int {
    PS_HUNT = 0,
    PS_SYNC2 = 1,
    PS_SYNC3 = 2,
    PS_GAP1 = 3,
    PS_GAP2 = 4,
    PS_NEXT_DATA = 5,
    PS_HEADER = 6,
    PS_DATA = 7,
    PS_CONTROL = 8,
    PS_AFTER_FRAME = 9,
};

enum Fs1052IndicationType : int {
    FS_IND_CONNECT_CONFIRM = 0,
    FS_IND_CONNECT_INDICATION = 1,
    FS_IND_DISCONNECT_INDICATION = 2,
    FS_IND_DISCONNECT_CONFIRM = 3,
    FS_IND_MESSAGE_RECEIVED = 4,
    FS_IND_MESSAGE_CONFIRM = 5,
    FS_IND_MESSAGE_FAILED = 6,
};

// ------------------------------------------------------------------ records

// The ten settings, in the order they are passed and stored (40 bytes).
struct Fs1052LinkSettings {
    std::int32_t immediate_mode;           // 1: straight to LINK UP, an idle link is kept
    std::int32_t negotiation_mode;         // 0 only changes, 1 every series
    std::int32_t arq_mode;                 // 0 VARIABLE ARQ, 2 CIRCUIT, 3 FIXED ARQ (kept only)
    std::int32_t start_mode;               // mode index 0..13 of a message's first series
    std::int32_t bytes_per_frame;          // 56..1023 from the dialog; 100 by default
    std::int32_t retries;                  // 1..100; 20 by default
    std::int32_t trace;                    // 1: log and frame traces
    std::int32_t broadcast_rate;           // mode index 0..13 of broadcast messages
    std::int32_t broadcast_transmissions;  // times a broadcast is sent, 1..50
    std::int32_t min_arq_rate;             // bit/s 75..1200: no step down below it
};
static_assert(sizeof(Fs1052LinkSettings) == 40);

struct Fs1052RateRecord {
    int mode_index = 6;           // 0..13 (an unknown index is kept as given)
    int frames_per_series = 64;   // 8..510 (a series holds at most 255)
    int bits_per_block = 360;     // interleaver block: rate x block duration
    int rate_code = 3;            // absolute code 0..6
    int interleaver_long = 0;     // 1 long (4.8 s blocks)
    float block_duration = 0.6f;  // seconds
    char name[16] = "600S";       // the modem's mode name
};

struct Fs1052ControlFrame {
    std::uint8_t pending = 0;  // composed and waiting to be sent (transmit copy)
    int control_type = 1;      // 1..4: 10, 45, 57 or 65 bytes
    int version = 0;           // 0..3, sent as 0
    int control_mode = 0;      // Fs1052ControlMode
    int negotiation_mode = 0;  // 0 only changes, 1 every series
    int address_mode = 0;      // Fs1052AddressMode
    int source_length = 0;
    char source[kFs1052AddressMax + 1] = {};
    int dest_length = 0;
    char dest[kFs1052AddressMax + 1] = {};
    int link_state = 0;         // Fs1052LinkState
    int link_timeout_code = 0;  // 0..15: 30 x (code + 1) s
    int ack_type = 0;           // Fs1052AckType
    std::uint8_t ack_map[kFs1052MapBytes] = {};
    std::uint8_t flow_control = 0;
    int ack_seq = 0;        // one bit
    int rate_relative = 0;  // herald rate: relative flag, 3-bit code, interleaver
    int rate_code = 0;
    int interleaver_long = 0;
    int bytes_per_frame = 0;                 // 10 bits
    int frames_in_series = 0;                // 0..255
    int tx_message_id = 0;                   // 8 bits
    int tx_connection_id = 0;                // 8 bits
    std::uint32_t tx_message_size_bits = 0;  // 24 bits
    std::uint32_t tx_next_byte = 0;          // 21 bits
    int reserved_a = 0;                      // 3 bits
    int tx_priority = 0;                     // 8 bits
    std::uint32_t rx_next_byte = 0;          // 21 bits
    int reserved_b = 0;                      // 3 bits
    std::uint32_t user_id = 0;               // 14 bits
    std::uint32_t function_bits_b = 0;
    std::uint32_t function_bits_a = 0;  // bits 14..31 travel
    bool herald_present = false;        // set by the parser
    bool message_info_present = false;
    bool user_fields_present = false;
    bool data_series_expected = false;  // set by a composition: the peer answers with data
};

struct Fs1052DataFrame {
    std::uint8_t in_use = 0;
    int rate_relative = 0;
    int rate_code = 0;
    int interleaver_long = 0;
    int reserved_a = 0;
    int sequence = 0;          // 1..255, the first frame of a series the highest
    std::uint32_t offset = 0;  // message byte offset, 21 bits
    int reserved_b = 0;
    int data_length = 0;  // bytes of data, the series' bytes per frame
    std::uint8_t data[kFs1052DataMax + 1] = {};
};

// Parameters of one series, as a herald announces them.
struct Fs1052Series {
    int rate_relative = 0;
    int rate_code = 0;
    int interleaver_long = 0;
    int bytes_per_frame = 0;
    int frames = 0;
    bool operator==(const Fs1052Series&) const = default;
};

// Message information carried by control frames of types 3 and 4.
struct Fs1052MessageInfo {
    std::uint32_t size_bits = 0;
    int id = 0;
    int connection_id = 0;
    int priority = -1;
    std::uint32_t next_byte = 0;
    std::uint32_t rx_next_byte = 0;
};

// The ranges of a message acknowledged (sent) or received beyond the part
// complete from its start: 255 entries of offset and length, with the ones
// in use kept in order of offset and entry number. Each message has its
// own, so that one opened in the middle of another (by either side) leaves
// the first one's ranges alone.
struct Fs1052Ranges {
    std::array<std::int64_t, kFs1052RangeEntries> offset;
    std::array<std::uint32_t, kFs1052RangeEntries> length;
    std::array<std::uint64_t, 4> used;                    // a bit per entry in use
    std::array<std::uint8_t, kFs1052RangeEntries> order;  // entries in use by offset, then number
    int in_use = 0;
    Fs1052Ranges() { clear(); }
    void clear() {
        offset.fill(-1);
        length.fill(0);
        used.fill(0);
        order.fill(0);
        in_use = 0;
    }
    int first_free() const;
    bool before(int a, int b) const;
};

// A message being sent or received.
struct Fs1052MessageSlot {
    bool in_use = false;
    bool broadcast = false;
    int message_id = 0;       // TX MESSAGE ID of its frames, 0..255
    int priority = 0;         // larger goes first; below 0 never sent
    int user_message_id = 0;  // the caller's id, reported back
    std::uint32_t size_bits = 0;
    std::uint32_t size_bytes = 0;
    std::uint32_t next_position = 0;  // transmit: next byte to put in a series
    std::vector<std::uint8_t> data;
    std::uint32_t complete = 0;    // bytes acknowledged (sent) or received from the start
    int repetitions_left = 0;      // broadcast transmissions still to go
    bool started = false;          // transmit: something of it has gone on the air
    int stalls = 0;                // transmit: resends and barren series since it last moved on
    bool all_sent = false;         // transmit: every byte of it has been on the air
    std::uint32_t acked_most = 0;  // transmit: the most of it the peer has acknowledged at once
    Fs1052Ranges ranges;
};

struct Fs1052Indication {
    int type = 0;  // Fs1052IndicationType
    int priority = 0;
    int user_message_id = 0;
    std::vector<std::uint8_t> data;  // received or failed message
    int data_length = 0;
    char remote[20] = {};
    char local[20] = {};
};

struct Fs1052TimerSlot {
    std::uint8_t in_use = 0;
    int event = 0;      // Fs1052Event
    int reload_ms = 0;  // 0 one-shot
    int remaining_ms = 0;
};

// Events that run on the link's timers, each with a slot of its own so that
// no timeout is lost for want of a slot.
inline constexpr std::array kFs1052TimerEvents = {
    FS_EV_LINK_TIMEOUT,  FS_EV_LINK_IDLE,          FS_EV_MESSAGE_SENT,   FS_EV_MESSAGE_DELIVERED, FS_EV_IDLE_TIMEOUT,
    FS_EV_START_MESSAGE, FS_EV_DISCONNECT_REQUEST, FS_EV_HERALD_TIMEOUT, FS_EV_ACK_TIMEOUT,       FS_EV_SERIES_TIMEOUT,
    FS_EV_SEND_CONTROL,  FS_EV_TX_CONTROL,         FS_EV_TX_DATA,        FS_EV_TX_BOTH,
};
constexpr int kFs1052TimerSlots = static_cast<int>(kFs1052TimerEvents.size());

// Texts of the frame fields (traces).
const char* fs1052_control_mode_text(int mode);
const char* fs1052_negotiation_mode_text(int mode);
const char* fs1052_address_mode_text(int mode);
const char* fs1052_link_state_text(int state);
const char* fs1052_ack_type_text(int type);
const char* fs1052_absolute_rate_text(int code);
const char* fs1052_relative_rate_text(int code);

// CRC-32 of the frames: reflected 0xEDB88320, preset 0, no final inversion.
std::uint32_t fs1052_crc32(const std::uint8_t* bytes, int count);
std::uint32_t fs1052_crc32_update(std::uint32_t crc, std::uint8_t byte);
// Writes the CRC of buffer[0..count) behind it, least significant byte first; 4.
int fs1052_append_crc32(std::uint8_t* buffer, int count);

// Rate table.
void fs1052_set_rate_record(Fs1052RateRecord& record, int mode_index);
// Air time in seconds of bits at a rate, with the modem's flush bits.
float fs1052_air_time(const Fs1052RateRecord& rate, long bits);
// Bits of n data frames of b bytes, sync bytes, header and CRC included.
long fs1052_data_frame_bits(int frames, int bytes_per_frame);
// Bits of a control frame of type 1..4.
int fs1052_control_frame_bits(int control_type);
// Whole milliseconds of a float period (48.8 s is 48,799 ms).
int fs1052_period_ms(float seconds);

// ------------------------------------------------------------------- link

class Fs1052Link {
public:
    using ParserResetHook = std::function<void()>;
    using SendHook = std::function<void(const std::uint8_t* bytes, int count)>;
    using LogHook = std::function<void(const char* text)>;
    using RateHook = std::function<void(const char* mode_name)>;
    // The station's tick count, and where the link says at which count it
    // next has work, so that the tick may sleep through the ticks between.
    using TickCountHook = std::function<long()>;
    using TickDueHook = std::function<void(long tick_count)>;

    struct Composition;  // one row of the control-frame compositions

    Fs1052Link();
    ~Fs1052Link();
    Fs1052Link(const Fs1052Link&) = delete;
    Fs1052Link& operator=(const Fs1052Link&) = delete;

    // ---- configuration and lifecycle
    void fs1052_reset();
    void fs1052_set_parameters(const Fs1052LinkSettings& p);
    void fs1052_set_local_address(const char* text, int length);
    void fs1052_set_remote_address(const char* text, int length);
    void fs1052_set_debug(bool on);
    void fs1052_set_parser_reset_callback(ParserResetHook hook);
    void fs1052_set_send_callback(SendHook hook);
    void fs1052_set_log_callback(LogHook hook);
    void fs1052_set_rate_callback(RateHook hook);
    void fs1052_enable();
    void fs1052_disable();
    void fs1052_abort();
    // The modem is going away (the sound card closes, the station shuts
    // down): every queued message is reported failed; the link stays up.
    void fs1052_fail_queued();
    // The ALE call that was to carry the queued messages failed: while no
    // link stands (sending disabled) every one of them is reported failed,
    // as at a link that went down, instead of waiting for whichever link
    // comes next. With a link up it changes nothing.
    void fs1052_call_failed();
    void fs1052_tx_finished();
    void fs1052_log(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // ---- timers and tick
    void fs1052_start_timer(float seconds, int event);
    void fs1052_start_periodic_timer(float seconds, int event);
    void fs1052_cancel_timer(int event);
    void fs1052_clear_timers();
    void fs1052_tick();
    // With these set, ticks the station's tick slept through (as the count
    // tells) are counted off the timers before they are next used, and the
    // link reports the count of its next expiry or poll after each tick and
    // each timer start. Without them every tick must be a fs1052_tick().
    void fs1052_set_tick_hooks(TickCountHook count, TickDueHook due);
    // Milliseconds left of the event's timer, or -1 when it is not running.
    int fs1052_timer_remaining(int event);

    // ---- rates and timing
    void fs1052_rate_step_up(Fs1052RateRecord& record);
    void fs1052_rate_step_down(Fs1052RateRecord& record);
    void fs1052_apply_rate_code(int relative, int code, int interleaver_long, Fs1052RateRecord& record);
    void fs1052_adapt_rate();
    // The transmit data rate one step down or up, with the reason and the
    // result in the log ("DATA RATE 1200S TO 600S: ...", or "... KEPT ..."
    // at the minimum ARQ rate or the top).
    void step_tx_rate(bool up, const char* reason);
    void fs1052_set_start_rates();
    float fs1052_control_wait();
    float fs1052_series_wait();
    float fs1052_remaining_series_time(int sequence);
    float fs1052_expected_series_time();
    // The wait before an unanswered announcement goes again while the link
    // is not up: a fresh draw each time, 48.8 s to 78.8 s.
    float fs1052_random_resend_delay();
    // Fixes the back-off's draws (tests, simulations that must repeat).
    void fs1052_seed_backoff(std::uint32_t seed);
    int fs1052_link_timeout_code();
    // Frames that fit one transmission at a rate and frame size.
    int fs1052_max_series_frames(const Fs1052RateRecord& rate, int bytes_per_frame);

    // ---- frames
    int fs1052_write_control_frame(std::uint8_t* dst, Fs1052ControlFrame& frame);
    int fs1052_write_data_frame(std::uint8_t* dst, const Fs1052DataFrame& frame);
    void fs1052_parse_byte(std::uint8_t byte);
    void fs1052_parser_reset();
    void fs1052_send_control();
    void fs1052_send_data_series();
    void fs1052_send_control_and_data();
    void fs1052_send_pending();
    std::string fs1052_control_trace(const Fs1052ControlFrame& f, bool tx);
    std::string fs1052_data_trace(const Fs1052DataFrame& f, bool tx);

    // ---- series and acknowledgement map
    int fs1052_build_series();
    void fs1052_read_ack_map(const std::uint8_t* map);
    void fs1052_mark_received(int sequence);
    void fs1052_release_frame(int sequence);
    // False when the table had no room for the range: nothing of it is kept,
    // and the frame must be neither acknowledged nor taken as acknowledged.
    bool fs1052_merge_range(std::uint32_t offset, std::uint32_t length, Fs1052MessageSlot& msg);
    void fs1052_store_data_frame(const Fs1052DataFrame& frame);
    void fs1052_take_control_info(const Fs1052ControlFrame& frame);
    void fs1052_take_data_rate(const Fs1052DataFrame& frame);
    bool fs1052_tx_complete();
    bool fs1052_rx_complete();

    // ---- messages and indications
    // The transmit slot index, or -1 when nothing was queued.
    int fs1052_queue_message(const std::uint8_t* data, int length, int priority, int user_message_id, bool broadcast);
    bool fs1052_message_waiting();
    int fs1052_best_waiting_message();
    void fs1052_start_next_message();
    bool fs1052_preempt_check();
    int fs1052_alloc_rx_message(int message_id, std::uint32_t size_bits, int priority);
    void fs1052_open_rx_message();
    int fs1052_find_rx_message(int message_id);
    int fs1052_find_tx_message(int message_id);
    void fs1052_deliver_rx_message();
    void fs1052_confirm_tx_message();
    void fs1052_fail_all_tx();
    void fs1052_free_all_rx();
    void fs1052_post_indication(int type, const std::uint8_t* data, int length, int priority, int user_message_id);
    Fs1052Indication* fs1052_pop_indication();
    static void fs1052_free_indication(Fs1052Indication* ind);

    // ---- data-machine procedures and compositions
    void fs1052_process_data_ack(const Fs1052ControlFrame& f);
    void fs1052_continue_series();
    void fs1052_resume_from_peer_position(const Fs1052ControlFrame& f);
    void fs1052_accept_herald(const Fs1052ControlFrame& f);
    void fs1052_rate_from_herald(const Fs1052ControlFrame& f);
    void fs1052_reset_saved_ack();
    void fs1052_compose_null();
    void fs1052_compose_herald();
    void fs1052_compose_announce();
    void fs1052_compose_herald_ack();
    void fs1052_compose_herald_ack_position(const Fs1052MessageInfo& info);
    void fs1052_compose_herald_ack_herald();
    void fs1052_compose_herald_ack_announce();
    void fs1052_compose_data_ack_announce();
    void fs1052_compose_data_ack();
    void fs1052_compose_data_ack_herald();
    void fs1052_compose_data_ack_announce_here();
    void fs1052_compose_ack_request();
    void fs1052_compose_resend_ack();
    void fs1052_compose_resend_ack_herald();
    void fs1052_compose_resend_ack_announce();
    void fs1052_compose_drop();

    // ---- state machines
    void fs1052_lsm(int event);
    void fs1052_dsm(int event);
    void fs1052_msm(int event);
    void fs1052_teardown_confirm();
    void fs1052_teardown_indication();

    // ---- views for tests and status texts: not locked, so read them only
    // while no other thread can enter the link (the _mut ones set up tests)
    const Fs1052LinkSettings& parameters() const { return params_; }
    int lsm_state() const { return lsm_; }
    int dsm_state() const { return dsm_; }
    int msm_state() const { return msm_; }
    int parser_state() const { return parser_state_; }
    const Fs1052RateRecord& control_rate() const { return control_rate_; }
    const Fs1052RateRecord& tx_data_rate() const { return tx_data_rate_; }
    const Fs1052RateRecord& rx_data_rate() const { return rx_data_rate_; }
    const Fs1052RateRecord& receive_rate() const { return receive_rate_; }
    Fs1052RateRecord& tx_data_rate_mut() { return tx_data_rate_; }
    const Fs1052ControlFrame& pending_frame() const { return pending_; }
    Fs1052ControlFrame& pending_frame_mut() { return pending_; }
    const Fs1052ControlFrame& saved_ack() const { return saved_ack_; }
    const Fs1052ControlFrame& rx_control_frame() const { return rx_control_; }
    const Fs1052DataFrame& rx_data_frame() const { return rx_data_; }
    const Fs1052DataFrame& frame_slot(int i) const { return frames_[i]; }
    const Fs1052Series& tx_series() const { return tx_series_; }
    Fs1052Series& tx_series_mut() { return tx_series_; }
    Fs1052DataFrame& frame_slot_mut(int i) { return frames_[i]; }
    Fs1052Series& rx_series_mut() { return rx_series_; }
    const Fs1052Series& rx_series() const { return rx_series_; }
    const std::uint8_t* rx_map() const { return rx_map_; }
    const Fs1052MessageSlot& tx_slot(int i) const { return tx_slots_[i]; }
    const Fs1052MessageSlot& rx_slot(int i) const { return rx_slots_[i]; }
    int current_tx() const { return current_tx_; }
    int current_rx() const { return current_rx_; }
    int control_mode() const { return control_mode_; }
    void set_control_mode(int mode) { control_mode_ = mode; }
    void set_series_invited(bool on) { series_invited_ = on; }
    bool series_invited() const { return series_invited_; }
    int retry_count() const { return retry_count_; }
    int expected_ack_seq() const { return expected_ack_seq_; }
    int ack_seq_to_send() const { return ack_seq_to_send_; }
    int indication_count() const { return static_cast<int>(indications_.size()); }
    bool send_enabled() const { return send_enabled_; }
    const char* local_address() const { return local_; }
    const char* remote_address() const { return remote_; }

private:
    void compose(const Composition& row, const Fs1052MessageInfo* info);
    void deliver_timer_event(int event);
    void lsm_transmit(int kind);
    void announce(void (Fs1052Link::*composition)());
    // A waiting message of ours that outranks the one being sent or received
    // takes its place: its announcement goes out as the next control frame.
    void announce_if_preempted();
    // Frees the messages and posts the indication; `keep_unsent` keeps the
    // transmit messages never announced, `keep_on_air` those that went on
    // the air and still have retries left, for a new link to carry.
    void teardown(int indication_type, bool keep_unsent, bool keep_on_air);
    void post_connect_indication(const char* remote, const char* local);
    void lsm_link_state_event();
    void dsm_idle(int event);
    void dsm_receiving(int event);
    void dsm_herald_sent(int event);
    void dsm_data_sent(int event);
    void clear_frame_slots();
    void set_series_stamp_and_numbers(bool stamp);
    void control_frame_received();
    void data_frame_received();
    bool data_frame_fields_valid() const;
    void rx_series_from(const Fs1052Series& s);
    void free_slot(Fs1052MessageSlot& s);
    bool log_on() const { return log_hook_ && params_.trace != 0; }
    void log_text(const std::string& text);
    void hand_over(const std::uint8_t* bytes, int count);
    void set_address(char* field, int& len_field, const char* text, int length);
    void set_remote(const char* text, int length);

    CriticalSection cs_;

    ParserResetHook parser_reset_hook_;
    SendHook send_hook_;
    LogHook log_hook_;
    RateHook rate_hook_;

    Fs1052LinkSettings params_{};
    char local_[kFs1052AddressMax + 1] = {};
    int local_length_ = 0;
    char remote_[kFs1052AddressMax + 1] = {};
    int remote_length_ = 0;

    // Rates.
    Fs1052RateRecord control_rate_;
    Fs1052RateRecord tx_data_rate_;
    Fs1052RateRecord rx_data_rate_;  // what the peer's data frames ask us to answer at
    Fs1052RateRecord receive_rate_;  // the peer's last announced series
    int acked_frames_ = 0;

    // Timers.
    std::array<Fs1052TimerSlot, kFs1052TimerSlots> timers_{};
    int poll_ms_ = 0;
    TickCountHook tick_count_;
    TickDueHook tick_due_;
    long ticks_at_ = 0;  // the tick count the timers are counted down to
    int quiet_ticks_locked() const;
    void catch_up_ticks_locked();
    void report_due_locked();

    // Frames.
    Fs1052ControlFrame pending_;
    Fs1052ControlFrame saved_ack_;
    Fs1052ControlFrame rx_control_;
    Fs1052DataFrame rx_data_;
    std::vector<Fs1052DataFrame> frames_;  // kFs1052FrameSlots transmit slots
    std::vector<std::uint8_t> tx_buffer_;  // kFs1052SendBuffer bytes
    int send_choice_ = 0;                  // fs1052_send_pending: 1 control, 2 data, 3 both
    int tx_in_flight_ = 0;                 // our transmissions handed to the modem

    // Parser.
    int parser_state_ = PS_HUNT;
    int parser_count_ = 0;
    std::uint32_t parser_crc_ = 0;
    int parser_expected_ = 0;
    int parser_frame_bytes_ = 0;  // N of the data frame being read
    bool parser_forced4_ = false;
    bool parser_data_type_ok_ = false;  // the data frame's type bits read 01

    // Series and map.
    Fs1052Series tx_series_;
    Fs1052Series prev_tx_series_;
    Fs1052Series last_herald_;
    Fs1052Series rx_series_;
    std::uint8_t rx_map_[kFs1052MapBytes] = {};
    int ack_seq_to_send_ = 0;
    int expected_ack_seq_ = 0;

    // Messages.
    std::vector<Fs1052MessageSlot> tx_slots_;
    std::vector<Fs1052MessageSlot> rx_slots_;
    int current_tx_ = -1;
    int current_rx_ = -1;
    Fs1052MessageInfo tx_info_;
    Fs1052MessageInfo rx_info_;
    int message_id_counter_ = 0;
    bool send_enabled_ = false;
    std::deque<Fs1052Indication*> indications_;

    // Machines.
    int lsm_ = LSM_IDLE;
    int dsm_ = DSM_IDLE;
    int msm_ = MSM_IDLE;
    int control_mode_ = FS_MODE_VARIABLE_ARQ;
    int peer_negotiation_mode_ = 0;
    float peer_link_timeout_ = 60.0f;  // seconds
    // Resends and series that did not move the current transmit message
    // on: kept with the message (its slot's `stalls`) and cleared only
    // when a byte more of it is acknowledged.
    int retry_count_ = 0;
    int resends_ = 0;                                   // resends of the announcement under way, none answered
    static constexpr int kResendDoublings = 2;          // the resend waits grow to at most 4 times as many
    bool announcement_sent_ = false;                    // the announcement under way has gone on the air
    int wrong_ack_seqs_ = 0;                            // DATA ACKs in a row with the ACK SEQ of the one before
    bool count_stall();                                 // one more; true when past the retries setting
    int stall_limit(const Fs1052MessageSlot& m) const;  // the retries a transmit message is given
    bool acked_beyond_best();                           // the current transmit message has more acknowledged than ever
    void note_progress();                               // the current transmit message moved on
    void note_series_on_air();                          // a series of the current message went out
    void keep_waiting(int herald_left, int ack_left, int link_left);
    bool ack_map_fits_series(const std::uint8_t* map) const;
    void answer_bare_herald();
    void forget_exchange();  // series asked for or sent, waits and counts of the exchange under way
    // A transmission due while a reception is still under way waits for its
    // end, in steps, up to two long interleaver blocks.
    static constexpr int kTxDeferStepMs = 100;
    static constexpr int kTxDeferMaxMs = 10000;
    int tx_deferred_ms_ = 0;
    // Data frames carry no message id: they are taken only as the series
    // this station asked for (its HERALD ACK or DATA ACK sent, or a
    // broadcast herald just read), one reception of them per request, so
    // that a late copy of an old series is never stored into another
    // message.
    bool series_invited_ = false;
    bool series_arriving_ = false;  // a data frame of the invited series was read
    // A series of ours went on the air since the last DATA ACK was taken: a
    // DATA ACK before it (a late copy of an old one) acknowledges nothing.
    bool series_sent_ = false;
    // The peer's messages delivered, by message number (the size in bits
    // plus one; 0 none, and the count of messages opened when it was), so
    // that a sender that missed the last acknowledgement and announces a
    // message again is told it is complete instead of having it delivered
    // twice. An entry holds while fewer than kDeliveredMemory messages have
    // been opened since: a message of a low priority may wait while many
    // others pass, and the sender's counter comes round to its number again
    // only after 256 more.
    static constexpr long kDeliveredMemory = 192;
    std::array<std::uint32_t, 256> delivered_{};
    std::array<long, 256> delivered_at_{};
    long rx_opened_ = 0;
    int last_delivered_ = -1;
    bool herald_opened_ = false;  // the last herald accepted opened a receive message
    bool delivered_before(int id, std::uint32_t size_bits) const;
    void forget_delivered() {
        delivered_.fill(0);
        last_delivered_ = -1;
    }
    bool req_control_ = false;
    bool req_data_ = false;
    bool req_both_ = false;
    bool drop_after_timeout_ = false;  // the DROPPING frame of a LINK UP timeout waits
    // Draws the resend back-off. Seeded from the process's entropy and the
    // station's own address, so that two stations whose announcements
    // collided wait differently.
    std::uint32_t backoff_entropy_ = 0;
    std::mt19937 backoff_rng_;
    void seed_backoff_locked(std::uint32_t seed);
};
