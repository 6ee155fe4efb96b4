// The station database: every persistent record of the station in one
// image that is also the file format of "ALE.DAT" (little-endian, saved
// byte for byte, CRC-16 in the last 4 bytes).
//
// The records below carry their file layout: fixed-width fields, explicit
// reserved bytes, no padding (checked at compile time, every offset and
// size). Pointers returned by the accessors point into the one image and
// stay valid for the whole run.
//
// Locking: one database lock (db_lock) serialises every change of more
// than one field and the save. A single aligned int may be read or
// written without it. Order of taking: database lock, then the
// timer-table lock, then a RingQueue's lock; the console lock last.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "platform/plat_sync.h"

constexpr int kDbChannels = 257;  // channel 0 (default) and 1..256
constexpr int kDbOwnAddresses = 20;
constexpr int kDbOtherAddresses = 100;
constexpr int kDbNets = 20;
constexpr int kDbNetMembers = 20;
constexpr int kDbKeySlots = 5;
constexpr int kDbScanGroups = 16;
constexpr int kDbAmdRecords = 100;
constexpr int kDbNameSize = 16;     // 15 characters and a NUL
constexpr int kDbAmdTextSize = 91;  // 90 characters and a NUL

// Age in minutes of something never heard.
constexpr std::int32_t kAgeNever = 2147483647;

// LqaValue: bits 0..5 BER (0..30, 49 no value, 50 shown as "F"),
// bits 6..11 SINAD (0..30, 49 no value), bits 12..14 multipath (0..6,
// 7 no value); other bits 0.
constexpr int kLqaNoBer = 49;
constexpr int kLqaBerF = 50;
constexpr int kLqaNoSinad = 49;
constexpr int kLqaNoMultipath = 7;
constexpr std::int32_t kLqaNoValue = kLqaNoBer | (kLqaNoSinad << 6) | (kLqaNoMultipath << 12);
constexpr int lqa_ber(std::int32_t v) { return v & 0x3F; }
constexpr int lqa_sinad(std::int32_t v) { return (v >> 6) & 0x3F; }
constexpr int lqa_multipath(std::int32_t v) { return (v >> 12) & 0x7; }

// ChannelPermission values.
constexpr int kPermRxOnly = 0;
constexpr int kPermTx = 1;
constexpr int kPermTxRx = 3;
// ChannelUsage values.
constexpr int kUsageBoth = 0;
constexpr int kUsageVoice = 1;
constexpr int kUsageData = 2;

// One channel (72 bytes). Record n is channel n.
struct ChannelRecord {
    std::uint8_t number;  // channel number, low byte (channel 256 holds 0)
    std::uint8_t reserved1[3];
    std::int32_t in_use;           // 1 in use
    std::int32_t program;          // 1: to be written into the radio's memory (set at every load)
    std::int32_t attn;             // 1: attenuator on
    std::int32_t permission;       // ChannelPermission 0, 1, 3; bit 1 set = may be called on
    std::int32_t self_index;       // own-address index used on this channel, 0..19
    std::int32_t antenna;          // TX/RX antenna port 0..10 (0 none or no change)
    std::int32_t tx_audio;         // TX audio level 0..100
    std::int32_t groups;           // scan-group mask: bit g = member of group g (0..15)
    std::int32_t rx_mode;          // RadioMode of receive (1 USB)
    std::int32_t tx_mode;          // RadioMode of transmit
    std::int32_t usage;            // ChannelUsage 0 both, 1 voice, 2 data
    std::int32_t key_index;        // linking-protection key slot 0..4
    std::int32_t tx_freq;          // transmit frequency, Hz (0..30,000,000)
    std::int32_t rx_freq;          // receive frequency, Hz
    std::int32_t sound_countdown;  // minutes until the next sounding (0 at every load)
    std::int32_t reserved2;
    std::int32_t atu;  // 1: use the external antenna tuner on this channel
};

// One own address of the station (24 bytes).
struct OwnAddressRecord {
    std::uint8_t index;  // 0..19, its slot
    std::uint8_t reserved[3];
    std::int32_t in_use;
    char name[kDbNameSize];  // ALE address, 1..15 basic characters
};

// Link quality of one station on one channel (20 bytes).
struct LqaCell {
    std::int32_t other;      // LqaValue: how this station hears the other one
    std::int32_t other_age;  // minutes; kAgeNever
    std::int32_t own;        // LqaValue: how the other station reports hearing us
    std::int32_t own_age;    // minutes; kAgeNever
    std::uint8_t noise;      // noise figure of the last frame heard (read by nothing)
    std::uint8_t reserved[3];
};

// One other station (5,184 bytes).
struct OtherAddressRecord {
    std::uint8_t index;  // 0..99, its slot
    std::uint8_t reserved1[3];
    std::int32_t in_use;
    std::int32_t dynamic;       // 1: learned from a received frame, dropped when it ages out
    char name[kDbNameSize];     // ALE address, 1..15 basic characters
    std::int32_t twr_ms;        // the station's reply wait, ms (2048 when added)
    std::int32_t tt_ms;         // the station's tune time, ms (1045 when added)
    std::int32_t age;           // minutes since last heard; kAgeNever
    std::uint8_t last_channel;  // channel last heard on (low byte)
    std::uint8_t reserved2[3];
    LqaCell cells[kDbChannels];  // one per channel 0..256
};

// One net (116 bytes).
struct NetRecord {
    std::uint8_t index;  // 0..19, its slot
    std::uint8_t reserved1[3];
    std::int32_t in_use;
    char name[kDbNameSize];     // net address, 1..15 basic characters
    std::uint8_t self_index;    // own-address index answering for the net
    std::uint8_t member_count;  // 0..20
    std::uint8_t reserved2[2];
    // Other-address index of each member in the order named; the self
    // slot holds the own-address index instead.
    std::int32_t members[kDbNetMembers];
    std::int32_t self_member;  // position of the own address among the names, from 1
    std::int32_t self_slot;    // self_member - 1
};

// One linking-protection key slot (16 bytes).
struct LpKeySlot {
    std::int32_t key_high;  // high 24 bits of the 56-bit key
    std::int32_t key_low;   // low 32 bits
    std::int32_t levels;    // bit per level AL0..AL4 the key may be used at (default 1)
    std::int32_t valid;     // 1 when a key has been stored
};

// One received AMD message (120 bytes).
struct AmdRecord {
    std::int32_t used;  // 1 when the record holds a message
    std::int32_t time;  // receive time, seconds since 1970 UTC
    char sender[kDbNameSize];
    char text[kDbAmdTextSize];  // first byte 0x80: dictionary-coded text
    std::uint8_t reserved;
    std::int32_t channel;  // channel it was received on
};

// Label of one scan group (640 bytes).
struct ScanGroupRecord {
    char label[40];  // at most 39 characters
    std::uint8_t reserved[600];
};

// The FS-1052 data-link settings (40 bytes), in this order.
struct Fs1052Parameters {
    std::int32_t immediate_mode;   // default 1
    std::int32_t negotiate_mode;   // negotiate every series, default 1
    std::int32_t arq_mode;         // ARQ (control) mode, default 0
    std::int32_t start_mode;       // default 6
    std::int32_t bytes_per_frame;  // default 100
    std::int32_t retries;          // default 10
    std::uint8_t trace;            // data-link trace switch, cleared by every save
    std::uint8_t trace_reserved[3];
    std::int32_t broadcast_rate;   // rate index 0..13, default 4
    std::int32_t broadcast_count;  // broadcast transmissions, default 0
    std::int32_t min_arq_rate;     // default 150
};

// Indices of StationConfig::trace.
enum TraceSwitch : int {
    TRACE_CMD = 0,
    TRACE_RX_WORDS = 1,
    TRACE_TX_WORDS = 2,
    TRACE_STATES = 3,
    TRACE_EVENTS = 4,
    TRACE_TIMERS = 5,
};

// Every setting of the station (11,932 bytes). "kept" in a comment: the
// defaults (RESET OPTIONS) leave the field as it is.
struct StationConfig {
    std::int32_t scan_group;                // current scan group 0..15
    ScanGroupRecord groups[kDbScanGroups];  // labels "NO LABEL %d"
    std::int32_t scan_rate;                 // ScanRate index 0..3 = 1, 2, 5, 10 channels/s (kept)
    std::int32_t twa_s;                     // link inactivity time, s; 0 never (180)
    std::int32_t radio_model;               // RadioModel 0..121 (118 NONE)
    std::uint8_t radio_setup_flag;          // written by the radio set-up, read by nothing (kept)
    char port_note[40];                     // custom port set-up note, 39 characters (kept)
    std::uint8_t civ_address;               // generic CI-V radio address (kept)
    std::uint8_t reserved1[2];
    std::int32_t custom_port;  // 1: use the custom port parameters (kept)
    char custom_data_bits;     // '7' or '8' (kept)
    char custom_stop_bits;     // '1' or '2' (kept)
    std::uint8_t reserved2[2];
    std::int32_t custom_baud;  // 1200..240000 (kept)
    char custom_parity;        // 'N', 'E' or 'O' (kept)
    std::uint8_t reserved3[3];
    char my_address[17];            // name of an own address, 15 characters (kept)
    char recorder_path[1024];       // recorder folder (kept)
    std::uint8_t transfer_key[24];  // TransferKey: three 8-byte DES keys (kept)
    std::uint8_t reserved4[3];
    std::int32_t secure_transfer;    // 1: file transfers are enciphered (kept)
    std::int32_t secure_email;       // stored only (kept)
    char motd[92];                   // MOTD text, 90 characters (kept)
    std::int32_t pttd_ms;            // PTT delay before sending, ms (30)
    std::int32_t sync_votes;         // word-sync vote limit 0..48 (20)
    std::int32_t sync_errors;        // word-sync error limit 0..3 (0)
    std::int32_t frame_votes;        // frame vote limit 0..48 (20)
    std::int32_t frame_errors;       // frame error limit 0..3 (3)
    std::int32_t sclc;               // scanning-call length count 0..256 (4)
    std::int32_t dbm_retries;        // (3)
    std::int32_t dbm_max_frame_s;    // (30)
    std::int32_t dtm_retries;        // (3)
    std::int32_t dtm_max_frame_s;    // (30)
    std::int32_t dbm_mode;           // DataMessageMode 1 ARQ, 2 BROADCAST (1)
    std::int32_t dtm_mode;           // (1)
    std::int32_t lqa_timeout_min;    // (180)
    std::int32_t sound_every_min;    // minutes between soundings of a channel (60)
    std::int32_t resound_after_min;  // (30)
    std::int32_t clock_age_min;      // minutes since the clock was last set (kept)
    std::int32_t dcd_threshold;      // (4)
    std::int32_t txal;               // transmit audio level 0..31 (10)
    std::int32_t rxal;               // receive audio level 0..31 (5)
    std::int32_t mxal;               // third audio level 0..31 (15)
    std::int32_t radio_port;         // serial port of the radio's CAT port (1)
    std::int32_t call_attempts;      // (1)
    std::int32_t listen_time_s;      // (60)
    std::int32_t recorder_max_s;     // recorder maximum period, s (kept)
    std::int32_t wave_in_device;     // -1 the system's default device (-1)
    std::int32_t wave_out_device;    // (-1)
    std::int32_t input_select;       // 1 microphone, 0 line (0)
    std::int32_t reserved5;
    std::int32_t mail_counter;      // numbers the mail files (0)
    std::uint32_t tcp_address;      // IPv4 bind address, network byte order (0)
    std::uint32_t tcp_port;         // QUELM port, network byte order in the low 16 bits (0)
    std::int32_t tcp_enabled;       // (0)
    std::int32_t scanning;          // 1 while the link state machine scans (0)
    std::int32_t sounding;          // sounding on (0)
    std::int32_t aqc_mode;          // AQC-ALE mode (0)
    std::int32_t aqc_burst;         // (0)
    std::int32_t voice_detect;      // (0)
    std::int32_t polling;           // stored and reported only (0)
    std::int32_t gps;               // stored and reported only (0)
    std::int32_t lqa;               // LQA exchange on (1)
    std::int32_t echo;              // stored ECHO option, not the console echo (0)
    std::int32_t bells;             // three bells after a LINKED line (0)
    std::int32_t allcalls;          // allcalls answered (0)
    std::int32_t anycalls;          // anycalls answered (0)
    std::int32_t wildcards;         // wildcard addresses (kept)
    std::int32_t tis_sounding;      // 1 soundings end with TIS, 0 with TWS (1)
    std::int32_t motd_on;           // (0)
    std::int32_t lp;                // linking protection on (0)
    std::int32_t linked_twx;        // (1)
    std::int32_t display_sounds;    // log lines for received soundings (1)
    std::int32_t listen_calls;      // (1)
    std::int32_t display_bad_data;  // stored only (0)
    std::int32_t freq_display;      // 1: log lines carry "FRQ" and the frequency (1)
    std::int32_t trace[6];          // TraceSwitch order; cleared by every save (0)
    std::uint8_t recorder_enabled;  // (kept)
    std::uint8_t reserved6[3];
    std::int32_t reserved7;
    std::int32_t atu_tone_tune;  // (kept)
    std::int32_t rx_auto_fill;   // unknown callers become dynamic other addresses (1)
    std::int32_t email_enabled;  // e-mail servers (kept)
    std::int32_t log_to_disk;    // daily log files (1)
    std::int32_t reserved8;
    std::int32_t rts_ptt;   // (1)
    std::int32_t dtr_ptt;   // (0)
    std::int32_t rts_mute;  // (0)
    std::int32_t dtr_mute;  // (0)
    Fs1052Parameters fs1052;
    std::int32_t data_link_protocol;  // DataLinkProtocol 0 ASYNC, 1 FS1052, 2 5066 (1)
    std::int32_t modem_use;           // ModemUse 0 OFF, 1 LINKED, 2 ALWAYS (0)
    char data_rate[52];               // serial-tone ModemMode name ("600S")
    std::int32_t modem_carrier_hz;    // 1200, 1500 or 1800 (1200)
    std::int32_t modem_rate;          // 6400, 7200, 8000 or 9600 (6400)
    std::int32_t atu_tune_words;      // tune-tone words before a transmission 0..27 (0)
    std::int32_t group_tx_audio;      // use the group/channel TX audio level (0)
    std::int32_t reserved9;
    std::int32_t cat_port_in_use;  // port last opened by the port-open command 1..9 (kept)
    std::int32_t alt_ptt_port;     // 0 none, 1..9 (0)
    std::int32_t atu_port;         // 0 none (0)
    std::int32_t reserved10;
    std::int32_t reserved11;
    std::int32_t reserved12;
    std::int32_t tuner_type;      // TunerType (0)
    std::int32_t atu_tune_level;  // 0..100 (0)
    std::int32_t tuner_choice;    // options dialog, TunerType codes (0)
    std::int32_t antsw_choice;    // options dialog, AntennaSwitchType codes (0)
    std::int32_t antsw_port;      // 0 none (0)
    std::int32_t antsw_type;      // AntennaSwitchType (0)
};

// The whole image (563,728 bytes) = the file "ALE.DAT".
struct StationDatabase {
    ChannelRecord channels[kDbChannels];
    OwnAddressRecord own[kDbOwnAddresses];
    OtherAddressRecord other[kDbOtherAddresses];
    NetRecord nets[kDbNets];
    LpKeySlot keys[kDbKeySlots];
    StationConfig config;
    std::int32_t amd_write_index;  // 0..99, the record the next AMD goes into
    AmdRecord amd[kDbAmdRecords];
    std::int32_t last_age_time;  // time of the last ageing, s since 1970 UTC
    std::int32_t crc;            // CRC-16 in the low 16 bits, upper 16 bits 0
};

// ---- Layout checks: the file format -------------------------------------

template <class T>
constexpr bool kDbNoPadding =
    std::is_trivially_copyable_v<T>&& std::is_standard_layout_v<T>&& std::has_unique_object_representations_v<T>;

static_assert(sizeof(ChannelRecord) == 72 && kDbNoPadding<ChannelRecord>);
static_assert(offsetof(ChannelRecord, number) == 0);
static_assert(offsetof(ChannelRecord, in_use) == 4);
static_assert(offsetof(ChannelRecord, program) == 8);
static_assert(offsetof(ChannelRecord, attn) == 12);
static_assert(offsetof(ChannelRecord, permission) == 16);
static_assert(offsetof(ChannelRecord, self_index) == 20);
static_assert(offsetof(ChannelRecord, antenna) == 24);
static_assert(offsetof(ChannelRecord, tx_audio) == 28);
static_assert(offsetof(ChannelRecord, groups) == 32);
static_assert(offsetof(ChannelRecord, rx_mode) == 36);
static_assert(offsetof(ChannelRecord, tx_mode) == 40);
static_assert(offsetof(ChannelRecord, usage) == 44);
static_assert(offsetof(ChannelRecord, key_index) == 48);
static_assert(offsetof(ChannelRecord, tx_freq) == 52);
static_assert(offsetof(ChannelRecord, rx_freq) == 56);
static_assert(offsetof(ChannelRecord, sound_countdown) == 60);
static_assert(offsetof(ChannelRecord, reserved2) == 64);
static_assert(offsetof(ChannelRecord, atu) == 68);

static_assert(sizeof(OwnAddressRecord) == 24 && kDbNoPadding<OwnAddressRecord>);
static_assert(offsetof(OwnAddressRecord, in_use) == 4);
static_assert(offsetof(OwnAddressRecord, name) == 8);

static_assert(sizeof(LqaCell) == 20 && kDbNoPadding<LqaCell>);
static_assert(offsetof(LqaCell, other_age) == 4);
static_assert(offsetof(LqaCell, own) == 8);
static_assert(offsetof(LqaCell, own_age) == 12);
static_assert(offsetof(LqaCell, noise) == 16);

static_assert(sizeof(OtherAddressRecord) == 5184 && kDbNoPadding<OtherAddressRecord>);
static_assert(offsetof(OtherAddressRecord, in_use) == 4);
static_assert(offsetof(OtherAddressRecord, dynamic) == 8);
static_assert(offsetof(OtherAddressRecord, name) == 12);
static_assert(offsetof(OtherAddressRecord, twr_ms) == 28);
static_assert(offsetof(OtherAddressRecord, tt_ms) == 32);
static_assert(offsetof(OtherAddressRecord, age) == 36);
static_assert(offsetof(OtherAddressRecord, last_channel) == 40);
static_assert(offsetof(OtherAddressRecord, cells) == 44);

static_assert(sizeof(NetRecord) == 116 && kDbNoPadding<NetRecord>);
static_assert(offsetof(NetRecord, in_use) == 4);
static_assert(offsetof(NetRecord, name) == 8);
static_assert(offsetof(NetRecord, self_index) == 24);
static_assert(offsetof(NetRecord, member_count) == 25);
static_assert(offsetof(NetRecord, members) == 28);
static_assert(offsetof(NetRecord, self_member) == 108);
static_assert(offsetof(NetRecord, self_slot) == 112);

static_assert(sizeof(LpKeySlot) == 16 && kDbNoPadding<LpKeySlot>);
static_assert(offsetof(LpKeySlot, key_low) == 4);
static_assert(offsetof(LpKeySlot, levels) == 8);
static_assert(offsetof(LpKeySlot, valid) == 12);

static_assert(sizeof(AmdRecord) == 120 && kDbNoPadding<AmdRecord>);
static_assert(offsetof(AmdRecord, time) == 4);
static_assert(offsetof(AmdRecord, sender) == 8);
static_assert(offsetof(AmdRecord, text) == 24);
static_assert(offsetof(AmdRecord, reserved) == 115);
static_assert(offsetof(AmdRecord, channel) == 116);

static_assert(sizeof(ScanGroupRecord) == 640 && kDbNoPadding<ScanGroupRecord>);

static_assert(sizeof(Fs1052Parameters) == 40 && kDbNoPadding<Fs1052Parameters>);
static_assert(offsetof(Fs1052Parameters, retries) == 20);
static_assert(offsetof(Fs1052Parameters, trace) == 24);
static_assert(offsetof(Fs1052Parameters, broadcast_rate) == 28);
static_assert(offsetof(Fs1052Parameters, min_arq_rate) == 36);

static_assert(sizeof(StationConfig) == 11932 && kDbNoPadding<StationConfig>);
static_assert(offsetof(StationConfig, groups) == 4);
static_assert(offsetof(StationConfig, scan_rate) == 10244);
static_assert(offsetof(StationConfig, twa_s) == 10248);
static_assert(offsetof(StationConfig, radio_model) == 10252);
static_assert(offsetof(StationConfig, radio_setup_flag) == 10256);
static_assert(offsetof(StationConfig, port_note) == 10257);
static_assert(offsetof(StationConfig, civ_address) == 10297);
static_assert(offsetof(StationConfig, custom_port) == 10300);
static_assert(offsetof(StationConfig, custom_data_bits) == 10304);
static_assert(offsetof(StationConfig, custom_stop_bits) == 10305);
static_assert(offsetof(StationConfig, custom_baud) == 10308);
static_assert(offsetof(StationConfig, custom_parity) == 10312);
static_assert(offsetof(StationConfig, my_address) == 10316);
static_assert(offsetof(StationConfig, recorder_path) == 10333);
static_assert(offsetof(StationConfig, transfer_key) == 11357);
static_assert(offsetof(StationConfig, secure_transfer) == 11384);
static_assert(offsetof(StationConfig, secure_email) == 11388);
static_assert(offsetof(StationConfig, motd) == 11392);
static_assert(offsetof(StationConfig, pttd_ms) == 11484);
static_assert(offsetof(StationConfig, sync_votes) == 11488);
static_assert(offsetof(StationConfig, sync_errors) == 11492);
static_assert(offsetof(StationConfig, frame_votes) == 11496);
static_assert(offsetof(StationConfig, frame_errors) == 11500);
static_assert(offsetof(StationConfig, sclc) == 11504);
static_assert(offsetof(StationConfig, dbm_retries) == 11508);
static_assert(offsetof(StationConfig, dbm_max_frame_s) == 11512);
static_assert(offsetof(StationConfig, dtm_retries) == 11516);
static_assert(offsetof(StationConfig, dtm_max_frame_s) == 11520);
static_assert(offsetof(StationConfig, dbm_mode) == 11524);
static_assert(offsetof(StationConfig, dtm_mode) == 11528);
static_assert(offsetof(StationConfig, lqa_timeout_min) == 11532);
static_assert(offsetof(StationConfig, sound_every_min) == 11536);
static_assert(offsetof(StationConfig, resound_after_min) == 11540);
static_assert(offsetof(StationConfig, clock_age_min) == 11544);
static_assert(offsetof(StationConfig, dcd_threshold) == 11548);
static_assert(offsetof(StationConfig, txal) == 11552);
static_assert(offsetof(StationConfig, rxal) == 11556);
static_assert(offsetof(StationConfig, mxal) == 11560);
static_assert(offsetof(StationConfig, radio_port) == 11564);
static_assert(offsetof(StationConfig, call_attempts) == 11568);
static_assert(offsetof(StationConfig, listen_time_s) == 11572);
static_assert(offsetof(StationConfig, recorder_max_s) == 11576);
static_assert(offsetof(StationConfig, wave_in_device) == 11580);
static_assert(offsetof(StationConfig, wave_out_device) == 11584);
static_assert(offsetof(StationConfig, input_select) == 11588);
static_assert(offsetof(StationConfig, mail_counter) == 11596);
static_assert(offsetof(StationConfig, tcp_address) == 11600);
static_assert(offsetof(StationConfig, tcp_port) == 11604);
static_assert(offsetof(StationConfig, tcp_enabled) == 11608);
static_assert(offsetof(StationConfig, scanning) == 11612);
static_assert(offsetof(StationConfig, sounding) == 11616);
static_assert(offsetof(StationConfig, aqc_mode) == 11620);
static_assert(offsetof(StationConfig, aqc_burst) == 11624);
static_assert(offsetof(StationConfig, voice_detect) == 11628);
static_assert(offsetof(StationConfig, polling) == 11632);
static_assert(offsetof(StationConfig, gps) == 11636);
static_assert(offsetof(StationConfig, lqa) == 11640);
static_assert(offsetof(StationConfig, echo) == 11644);
static_assert(offsetof(StationConfig, bells) == 11648);
static_assert(offsetof(StationConfig, allcalls) == 11652);
static_assert(offsetof(StationConfig, anycalls) == 11656);
static_assert(offsetof(StationConfig, wildcards) == 11660);
static_assert(offsetof(StationConfig, tis_sounding) == 11664);
static_assert(offsetof(StationConfig, motd_on) == 11668);
static_assert(offsetof(StationConfig, lp) == 11672);
static_assert(offsetof(StationConfig, linked_twx) == 11676);
static_assert(offsetof(StationConfig, display_sounds) == 11680);
static_assert(offsetof(StationConfig, listen_calls) == 11684);
static_assert(offsetof(StationConfig, display_bad_data) == 11688);
static_assert(offsetof(StationConfig, freq_display) == 11692);
static_assert(offsetof(StationConfig, trace) == 11696);
static_assert(offsetof(StationConfig, recorder_enabled) == 11720);
static_assert(offsetof(StationConfig, reserved7) == 11724);
static_assert(offsetof(StationConfig, atu_tone_tune) == 11728);
static_assert(offsetof(StationConfig, rx_auto_fill) == 11732);
static_assert(offsetof(StationConfig, email_enabled) == 11736);
static_assert(offsetof(StationConfig, log_to_disk) == 11740);
static_assert(offsetof(StationConfig, rts_ptt) == 11748);
static_assert(offsetof(StationConfig, dtr_ptt) == 11752);
static_assert(offsetof(StationConfig, rts_mute) == 11756);
static_assert(offsetof(StationConfig, dtr_mute) == 11760);
static_assert(offsetof(StationConfig, fs1052) == 11764);
static_assert(offsetof(StationConfig, data_link_protocol) == 11804);
static_assert(offsetof(StationConfig, modem_use) == 11808);
static_assert(offsetof(StationConfig, data_rate) == 11812);
static_assert(offsetof(StationConfig, modem_carrier_hz) == 11864);
static_assert(offsetof(StationConfig, modem_rate) == 11868);
static_assert(offsetof(StationConfig, atu_tune_words) == 11872);
static_assert(offsetof(StationConfig, group_tx_audio) == 11876);
static_assert(offsetof(StationConfig, cat_port_in_use) == 11884);
static_assert(offsetof(StationConfig, alt_ptt_port) == 11888);
static_assert(offsetof(StationConfig, atu_port) == 11892);
static_assert(offsetof(StationConfig, tuner_type) == 11908);
static_assert(offsetof(StationConfig, atu_tune_level) == 11912);
static_assert(offsetof(StationConfig, tuner_choice) == 11916);
static_assert(offsetof(StationConfig, antsw_choice) == 11920);
static_assert(offsetof(StationConfig, antsw_port) == 11924);
static_assert(offsetof(StationConfig, antsw_type) == 11928);

static_assert(sizeof(StationDatabase) == 563728 && kDbNoPadding<StationDatabase>);
static_assert(offsetof(StationDatabase, channels) == 0);
static_assert(offsetof(StationDatabase, own) == 18504);
static_assert(offsetof(StationDatabase, other) == 18984);
static_assert(offsetof(StationDatabase, nets) == 537384);
static_assert(offsetof(StationDatabase, keys) == 539704);
static_assert(offsetof(StationDatabase, config) == 539784);
static_assert(offsetof(StationDatabase, amd_write_index) == 551716);
static_assert(offsetof(StationDatabase, amd) == 551720);
static_assert(offsetof(StationDatabase, last_age_time) == 563720);
static_assert(offsetof(StationDatabase, crc) == 563724);

constexpr std::size_t kDbImageSize = sizeof(StationDatabase);

// ---- The image and its file (db_file.cpp) --------------------------------

// The one live image (allocated statically; never moves).
StationDatabase& db_image();
// The database lock.
CriticalSection& db_lock();
// 1 once db_load has finished.
int db_loaded();

// Start-up: reads "ALE.DAT" (defaults when it is missing, of the wrong
// size or its CRC fails; a damaged file is kept as "ALE.DAT.bad"), ages by
// the time since the last ageing, makes channel 0 current. Writes nothing.
void db_load();
// Clears the trace switches, then (once loaded) writes the image: a copy
// taken under the lock, with its CRC, to a temporary file that is flushed,
// synced and renamed over "ALE.DAT" (mode 0600). A failure prints a line.
void db_save();
// The defaults of the whole image (keys and reserved bytes unchanged).
void db_default_all();
// Every key slot cleared, level flags 1, not valid.
void db_default_keys();
// LOAD DATABASE at run time: reads the file into a scratch image; only a
// file of the right size and CRC replaces the live image. A missing or
// damaged file leaves the live image as it was (a damaged one is kept as
// "ALE.DAT.bad") and prints a line. Returns 1 when a file was taken.
int db_read_file();
// The CRC of the live image (CRC field taken as 0) into its CRC field.
void db_compute_crc();
// 1 when the stored CRC field equals the CRC over the image (field as 0).
int db_check_crc();
// CRC over any image, CRC field taken as 0 (0..0xFFFF).
int db_image_crc(const StationDatabase& image);
// After reading a file: every text ends within its field, every index
// lies within its table (out of range -> 0) and every setting within the
// range its dialog or command gives it (levels clamped, codes and switches
// to their default or on). With report, a console line names each field
// that was changed. Returns the number of changes.
int db_sanitize(StationDatabase& image, bool report = true);

// The file used by load and save ("ALE.DAT" in the working directory);
// tests point it elsewhere. The bad copy is the name with ".bad".
void db_set_file_name(const char* path);
const char* db_file_name();
// Test hook: back to the state before db_load (loaded flag 0).
void db_reset_for_test();

// ---- Station records (db_records.cpp) -------------------------------------

// Channels and scan groups.
ChannelRecord* db_channel(int n);
ChannelRecord* db_channel_table();
int db_channel_valid(int n);
int db_channel_in_group(int n);
int db_channel_callable(const ChannelRecord* record);
// Stores the record's fields in the first unused channel 1..256; null when
// all are in use or a field is out of range (printed).
ChannelRecord* db_add_channel(const ChannelRecord* record);
// Replaces channel n (default: the record's number byte) with the record,
// in use and to be programmed; channel 0 gets all groups and usage both.
ChannelRecord* db_put_channel(const ChannelRecord* record, int n = -1);
void db_delete_channel(int n);
void db_clear_channels();
void db_set_channel_self(int n, int i);
void db_set_channel_rx_mode(int n, int m);
void db_set_channel_tx_mode(int n, int m);
void db_set_channel_rx_freq(int n, int hz);
void db_set_channel_tx_freq(int n, int hz);
void db_set_channel_key(int n, int k);
void db_add_channel_groups(int n, int bits);
void db_set_all_channel_permission(int p);
// Current scan group; only 0..15 are taken.
void db_set_scan_group(int g);
std::int32_t* db_current_group_ref();

// Current channel: a copy of its record beside the image, with the full
// channel number 0..256 kept as an int (the record's byte holds 0 for 256).
int db_select_channel(int n);
int db_current_channel();
// The copy itself: the engine's view, changed by every selection. Other
// threads read the current channel through db_current_copy or the int
// accessors, which take the database lock.
const ChannelRecord* db_current_record();
ChannelRecord db_current_copy();
int db_current_rx_freq();
int db_current_tx_freq();
int db_current_channel_tx_allowed();

// Own addresses.
OwnAddressRecord* db_own(int i);
OwnAddressRecord* db_own_table();
OwnAddressRecord* db_find_own(const char* name);
OwnAddressRecord* db_add_own(const OwnAddressRecord* record);
void db_put_own(const char* name, int i);
void db_delete_own(int i);
void db_clear_own();
int db_own_in_use(int i);
OwnAddressRecord* db_set_my_address(const char* name);
OwnAddressRecord* db_my_address();

// Other addresses.
constexpr int kDefaultTwrMs = 2048;
constexpr int kDefaultTtMs = 1045;
OtherAddressRecord* db_other(int i);
OtherAddressRecord* db_other_table();
OtherAddressRecord* db_find_other(const char* name);
// record: name, dynamic flag, TWR and TT (0 = the defaults).
OtherAddressRecord* db_add_other(const OtherAddressRecord* record);
void db_delete_other(int i);
void db_delete_dynamic_others();
int db_other_in_use(int i);
void db_set_all_twr(int ms);

// Nets.
NetRecord* db_net(int i);
NetRecord* db_net_table();
NetRecord* db_find_net(const char* name);
NetRecord* db_find_net_prefix(const char* text);
NetRecord* db_put_net(const NetRecord* record);
void db_delete_net(int i);
void db_clear_nets();
// names[0] the net, names[1..count-1] the members (at most 20). 1 stored.
int db_add_net_from_names(const char* const* names, int count);

// Key slots. They are changed under the database lock; the linking
// protection reads its key on the audio threads, which never wait for that
// lock, from a copy published at every change. db_set_key stores one slot
// (1; 0 for no such slot); db_publish_keys publishes the table after it was
// changed in place (the file loaded, the defaults, a write through db_key).
LpKeySlot* db_key_table();
LpKeySlot* db_key(int k);
int db_set_key(int k, const LpKeySlot& slot);
void db_publish_keys();
// The current channel's key slot and frequencies as last published: any
// thread may ask, without the database lock. A channel whose key index
// names no slot has no key (level flags 1, not valid).
struct DbChannelKey {
    LpKeySlot key;
    int rx_freq;
    int tx_freq;
};
DbChannelKey db_current_channel_key();

// Link-quality cells.
void db_reset_lqa_cell(LqaCell* cell);
void db_reset_lqa_row(LqaCell* cells);
void db_reset_all_lqa();
void db_lqa_heard(const char* name, int channel, int sinad, int ber, int noise);
void db_lqa_reported(const char* name, int channel, int sinad, int ber);

// Received AMD ring.
AmdRecord* db_amd_store();
int db_amd_write_index();
void db_store_amd(const AmdRecord* record);
void db_print_amd();
void db_clear_amd();

// ---- Configuration fields (db_config.cpp) ---------------------------------

// The settings. Each is read on whichever thread needs it and set on
// another (a command line, a dialog), so the accessors below read and write
// every single field whole, as an atomic, and code that changes a field
// while the station runs stores it through them or db_store_config (a
// dialog that keeps its fields by member); db_load_config reads one so.
StationConfig* db_config();
void db_store_config(std::int32_t StationConfig::*field, std::int32_t value);
std::int32_t db_load_config(std::int32_t StationConfig::*field);
void db_default_config();

void db_enable_sounding();
void db_disable_sounding();
void db_set_scanning_on();
void db_set_scanning_off();
int db_get_scanning();
void db_enable_voice_detect();
void db_disable_voice_detect();
int db_voice_detect_enabled();
void db_enable_polling();
void db_disable_polling();
void db_enable_lqa();
void db_disable_lqa();
int db_lqa_enabled();
void db_enable_gps();
void db_disable_gps();
void db_enable_echo();
void db_disable_echo();
void db_enable_bells();
void db_disable_bells();
int db_bells_enabled();
void db_enable_allcalls();
void db_disable_allcalls();
int db_allcalls_enabled();
void db_enable_anycalls();
void db_disable_anycalls();
int db_anycalls_enabled();
int db_wildcards_enabled();
void db_enable_this_is_sound();
void db_disable_this_is_sound();
void db_enable_motd();
void db_disable_motd();
int db_motd_enabled();
void db_enable_lp();
void db_disable_lp();
int db_lp_enabled();
void db_enable_recorder();
void db_disable_recorder();
int db_recorder_enabled();
// One trace switch (TraceSwitch order) on or off.
void db_set_trace(int which, int on);
int db_trace_commands();
int db_trace_rx_words();
int db_trace_tx_words();
int db_trace_states();
int db_trace_events();
int db_trace_timers();

void db_set_radio_model(int m);
int db_get_radio_model();
void db_set_scan_rate(int i);
int db_scan_dwell_ms();
void db_set_pttd(int ms);
int db_get_pttd();
void db_set_dcd_threshold(int v);
void db_set_txal(int v);
void db_set_rxal(int v);
void db_set_mxal(int v);
int db_get_txal();
int db_get_rxal();
void db_set_sclc(int n);
int db_get_sclc();
void db_set_sound_every(int m);
int db_get_sound_every();
// TWA in seconds (0 = no limit).
void db_set_twa(int s);
int db_get_twa();
void db_set_sync_errors(int n);
void db_set_frame_errors(int n);
int db_get_sync_errors();
int db_get_frame_errors();
void db_set_sync_votes(int n);
void db_set_frame_votes(int n);
int db_get_sync_votes();
int db_get_frame_votes();
int db_listen_time_ms();
void db_set_motd(const char* text);
const char* db_motd();
void db_set_dbm_retries(int n);
void db_set_dtm_retries(int n);
int db_get_dbm_retries();
int db_get_dtm_retries();
void db_set_dbm_arq();
void db_set_dbm_broadcast();
void db_set_dtm_arq();
void db_set_dtm_broadcast();
int db_get_dbm_mode();
int db_get_dtm_mode();
int db_get_dbm_max_frame();
int db_get_dtm_max_frame();
int db_get_radio_port();
void db_set_cat_port_in_use(int n);
int db_get_cat_port_in_use();
void db_set_alt_ptt_port(int n);
int db_get_alt_ptt_port();
int db_get_atu_port();
int db_get_antsw_port();
int db_get_call_attempts();
void db_set_lqa_timeout(int m);
int db_get_lqa_timeout();
void db_set_resound_after(int m);
int db_display_sounds();
int db_listen_calls();
int db_linked_twx();
int db_freq_display();
int db_atu_tone_tune();
int db_group_tx_audio();
int db_aqc_mode();
int db_aqc_burst();
int db_log_to_disk();
int db_atu_tune_words();
int db_rts_ptt();
int db_dtr_ptt();
int db_rts_mute();
int db_dtr_mute();
void db_set_recorder_path(const char* text);
const char* db_recorder_path();
void db_set_recorder_max(int s);
int db_get_recorder_max();
void db_set_tcp_port(std::uint32_t p);
void db_set_tcp_enabled(int v);
// The services' listening address (network order); 127.0.0.1 while unset.
std::uint32_t db_get_tcp_address();
std::uint32_t db_get_tcp_port();
int db_get_tcp_enabled();
void db_set_rx_auto_fill(int v);
void db_set_email_enabled(int v);
int db_get_email_enabled();
void db_set_mail_counter(int n);
int db_get_mail_counter();
// The counter's value, incremented in the same step (wraps at 32 bits).
int db_take_mail_counter();
void db_get_fs1052_params(Fs1052Parameters* dst);
void db_set_data_rate_text(const char* text);
const char* db_data_rate_text();
void db_set_data_link_protocol(int v);
int db_get_data_link_protocol();
void db_set_modem_use(int v);
int db_get_modem_use();
int db_get_tuner_type();
int db_get_antenna_switch_type();
