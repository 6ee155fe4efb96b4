// Radio control: the four serial ports, the paced command queues, the
// radio set-up, keying and muting.
//
// Every command builder of the command sets ends in radio_send (queued,
// paced) or radio_send_now (written at once). A queued command goes out
// when the radio has answered the one before it or 50 ms after that one
// was written, whichever comes first; at most one command per queue is in
// flight. The tuner and antenna-switch queues are paced by their timers
// only.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

class CommPort;

// ---- Shared radio-control flags (process lifetime) ------------------------

// The detected Kenwood ID (0 none); set by the reply dispatch, gates the
// Kenwood split and scan commands.
extern std::atomic<int> radio_kenwood_id;
// 1 or more: the last tune owes a tuner tune, spent by the next radio_ptt_on.
extern std::atomic<int> radio_tune_pending;
// 1 after a keying while the CAT port was open, 0 after an unkeying.
extern std::atomic<int> radio_ptt_state;
// 1 after radio_mute, 0 after radio_unmute (operator mute only).
extern std::atomic<int> radio_muted;
// TX frequency in Hz for which the split step last ran.
extern std::atomic<int> radio_last_tx_hz;
// 1 after the Individual Call dialog's OK; cleared by a sounding's split step.
extern std::atomic<int> radio_operator_call;
// Receive volume 0..100 (set by radio_set_volume).
extern std::atomic<int> radio_volume;
// Receive frequency in Hz of the last Kenwood tune.
extern std::atomic<int> radio_kenwood_rx_hz;

// ---- Radio models ----------------------------------------------------------

constexpr int kRadioModelCount = 122;  // codes 0..121

// The RadioModel values of the configuration, named as the options dialog
// names them; the UNASSIGNED values name no radio and get no set-up.
enum RadioModel : int {
    RADIO_MODEL_UNKNOWN = 0,
    RADIO_MODEL_GENERIC_ICOM = 1,
    RADIO_MODEL_CODAN = 2,
    RADIO_MODEL_DX77T = 3,
    RADIO_MODEL_IC78 = 4,
    RADIO_MODEL_IC703 = 5,
    RADIO_MODEL_IC706 = 6,
    RADIO_MODEL_IC706MKII = 7,
    RADIO_MODEL_IC706MKIIG = 8,
    RADIO_MODEL_IC707 = 9,
    RADIO_MODEL_IC718 = 10,
    RADIO_MODEL_IC725 = 11,
    RADIO_MODEL_IC726 = 12,
    RADIO_MODEL_IC728 = 13,
    RADIO_MODEL_IC729 = 14,
    RADIO_MODEL_IC735 = 15,
    RADIO_MODEL_IC736 = 16,
    RADIO_MODEL_IC737 = 17,
    RADIO_MODEL_IC738 = 18,
    RADIO_MODEL_IC746 = 19,
    RADIO_MODEL_IC746PRO = 20,
    RADIO_MODEL_IC751 = 21,
    RADIO_MODEL_IC756 = 22,
    RADIO_MODEL_IC756PRO = 23,
    RADIO_MODEL_IC756PROII = 24,
    RADIO_MODEL_IC756PROIII = 25,
    RADIO_MODEL_IC761 = 26,
    RADIO_MODEL_IC765 = 27,
    RADIO_MODEL_IC775DSP = 28,
    RADIO_MODEL_IC781 = 29,
    RADIO_MODEL_IC7000 = 30,
    RADIO_MODEL_IC7800 = 31,
    RADIO_MODEL_R71 = 32,
    RADIO_MODEL_R72 = 33,
    RADIO_MODEL_R75 = 34,
    RADIO_MODEL_R7000 = 35,
    RADIO_MODEL_R7100 = 36,
    RADIO_MODEL_R8500 = 37,
    RADIO_MODEL_R9000 = 38,
    RADIO_MODEL_ICM700PRO = 39,
    RADIO_MODEL_ICM710 = 40,
    RADIO_MODEL_ICM710RT = 41,
    RADIO_MODEL_ICM801E = 42,
    RADIO_MODEL_ICM802 = 43,
    RADIO_MODEL_ICF7000 = 44,
    RADIO_MODEL_JST245 = 45,
    RADIO_MODEL_UNASSIGNED_46 = 46,
    RADIO_MODEL_K505DSP = 47,
    RADIO_MODEL_UNASSIGNED_48 = 48,
    RADIO_MODEL_KENWOOD = 49,
    RADIO_MODEL_KENWOOD3 = 50,
    RADIO_MODEL_KENWOOD2 = 51,
    RADIO_MODEL_KENWOOD4 = 52,
    RADIO_MODEL_KENWOOD_HS = 53,
    RADIO_MODEL_KENWOOD3_HS = 54,
    RADIO_MODEL_KENWOOD2_HS = 55,
    RADIO_MODEL_KENWOOD4_HS = 56,
    RADIO_MODEL_UNASSIGNED_57 = 57,
    RADIO_MODEL_SGC_2000 = 58,
    RADIO_MODEL_FT650 = 59,
    RADIO_MODEL_FT757GX = 60,
    RADIO_MODEL_FT767 = 61,
    RADIO_MODEL_FT600 = 62,
    RADIO_MODEL_FT817 = 63,
    RADIO_MODEL_FT817DIG = 64,
    RADIO_MODEL_FT847 = 65,
    RADIO_MODEL_FT890 = 66,
    RADIO_MODEL_FT920 = 67,
    RADIO_MODEL_FT920DATA = 68,
    RADIO_MODEL_FT980 = 69,
    RADIO_MODEL_FT990 = 70,
    RADIO_MODEL_FT1000MP = 71,
    RADIO_MODEL_FT1000MP_QSS = 72,
    RADIO_MODEL_FTDX9000 = 73,
    RADIO_MODEL_FRG100 = 74,
    RADIO_MODEL_FRG8800 = 75,
    RADIO_MODEL_VR5000 = 76,
    RADIO_MODEL_HF2050 = 77,
    RADIO_MODEL_NRD345 = 78,
    RADIO_MODEL_NRD525 = 79,
    RADIO_MODEL_NRD535 = 80,
    RADIO_MODEL_NRD535D = 81,
    RADIO_MODEL_NRD545 = 82,
    RADIO_MODEL_WJ8711 = 83,
    RADIO_MODEL_HF1000 = 84,
    RADIO_MODEL_HF90M = 85,
    RADIO_MODEL_RF350 = 86,
    RADIO_MODEL_RF350ALK = 87,
    RADIO_MODEL_RF350ALK_AUD2 = 88,
    RADIO_MODEL_RF350KWT = 89,
    RADIO_MODEL_RF5022 = 90,
    RADIO_MODEL_TT516 = 91,
    RADIO_MODEL_TT538 = 92,
    RADIO_MODEL_TT550 = 93,
    RADIO_MODEL_TT550MA = 94,
    RADIO_MODEL_UNASSIGNED_95 = 95,
    RADIO_MODEL_TT585 = 96,
    RADIO_MODEL_TT586 = 97,
    RADIO_MODEL_RA6790GM = 98,
    RADIO_MODEL_RA6830JD = 99,
    RADIO_MODEL_PCR1000 = 100,
    RADIO_MODEL_PCR1500 = 101,
    RADIO_MODEL_R3030STX1 = 102,
    RADIO_MODEL_R3030STX2 = 103,
    RADIO_MODEL_R3030STX3 = 104,
    RADIO_MODEL_RX320 = 105,
    RADIO_MODEL_RX330 = 106,
    RADIO_MODEL_RX331 = 107,
    RADIO_MODEL_RX340 = 108,
    RADIO_MODEL_RX350 = 109,
    RADIO_MODEL_RF590 = 110,
    RADIO_MODEL_RF590A = 111,
    RADIO_MODEL_EK890 = 112,
    RADIO_MODEL_EK896 = 113,
    RADIO_MODEL_SKANTI_8250 = 114,
    RADIO_MODEL_AR7030 = 115,
    RADIO_MODEL_DRAKER8 = 116,
    RADIO_MODEL_TCI8174 = 117,
    RADIO_MODEL_NONE = 118,
    RADIO_MODEL_FT897 = 119,
    RADIO_MODEL_GENERIC = 120,
    RADIO_MODEL_DLL = 121,
};

// TunerType and AntennaSwitchType values of the configuration.
enum TunerType : int {
    TUNER_INTERNAL = 0,
    TUNER_AT200PC = 1,
    TUNER_Z100 = 2,
    TUNER_STEPPIR = 3,
    TUNER_Z11 = 4,
};
enum AntennaSwitchType : int {
    ANTSW_INTERNAL = 0,
    ANTSW_LDG_DTS4 = 1,
    ANTSW_LDG_DTS6 = 2,
    ANTSW_LDG_AT200PC = 3,
    ANTSW_ACOM_2000S = 4,
    ANTSW_RS232_LINES = 5,
    ANTSW_LPT_LINES = 6,
};

// 1 for the codes that name a radio and get a set-up: every code 0..121
// but 0, 46, 48, 57 and 95.
int radio_model_has_setup(int model);

// ---- The four serial ports ---------------------------------------------------

enum RadioPortId : int {
    RADIO_PORT_CAT = 0,      // "Radio 1 Comm Port": CAT commands, keying and mute lines
    RADIO_PORT_ALT_PTT = 1,  // "Radio 1 ALT PTT Port": RTS and DTR lines only
    RADIO_PORT_ATU = 2,      // "ATU Comm Port": external tuner
    RADIO_PORT_ANTSW = 3,    // "ANT SW Comm Port": external antenna switch
};
constexpr int kRadioPorts = 4;

CommPort& radio_port(RadioPortId id);
inline CommPort& radio_cat_port() { return radio_port(RADIO_PORT_CAT); }
inline CommPort& radio_alt_ptt_port() { return radio_port(RADIO_PORT_ALT_PTT); }
inline CommPort& radio_atu_port() { return radio_port(RADIO_PORT_ATU); }
inline CommPort& radio_antsw_port() { return radio_port(RADIO_PORT_ANTSW); }
// Puts another port object in place of one of the four (tests: a
// recording fake or a port on a pseudo-terminal). Not while the station
// runs.
void radio_replace_port(RadioPortId id, std::unique_ptr<CommPort> port);

// Reopens the CAT port on port n: 0, or -1 when it cannot be opened (it
// then stays closed). Only 1..9 are remembered as the CAT port in use.
int radio_open_cat_port(int n);

// ---- Paced send queues -------------------------------------------------------

constexpr int kPacedSlots = 110;     // commands per queue, the one in flight included
constexpr int kCatSlotSize = 50;     // length byte + at most 49 command bytes
constexpr int kAuxSlotSize = 100;    // length byte + at most 99 command bytes
constexpr int kPacingMs = 50;        // release after this long without a reply
constexpr int kReplyLineSize = 100;  // CAT reply line buffer, terminator included

// Creates the three queues; radio_queue_create also runs the radio set-up
// and then remembers the current TX frequency as the last one sent.
// Start-up order: atu_queue_create, antsw_queue_create, radio_queue_create.
void atu_queue_create();
void antsw_queue_create();
void radio_queue_create();

// Queues len bytes (0..49) for the CAT port: written at once when nothing
// is in flight, else appended. A command offered to a full queue, or one
// longer than a slot, is dropped with a console line.
void radio_send(const void* data, int len);
// Writes len bytes to the CAT port at once, outside the queue.
void radio_send_now(const void* data, int len);
// A 49-byte scratch buffer for a builder to compose one command in before
// it hands it to radio_send (which copies it). Each thread has its own
// small ring of such buffers, so buffers of different threads never meet.
std::uint8_t* radio_next_slot();
// The radio has answered (or refused) the command in flight: release it
// and write the next one.
void radio_reply_done();
void radio_reply_rejected();
// A refusal of a command written outside the queue (radio_send_now), whose
// family knows which one it was: counted and logged like the others; the
// queue is left as it is.
void radio_reply_rejected_command(const std::uint8_t* bytes, int len);
// Commands the radio has refused so far, each logged with the model and
// the command's bytes: the one in flight, or, for a refusal that comes
// after its command left the queue unanswered, that command (a refusal
// whose command is not known is logged without it).
long radio_rejected_count();
// Commands written to the CAT port so far (through the queue or at once).
long radio_cat_writes();

// Whether the radio answers. Each set-up of a family that reads replies
// watches for an answer: when the set-up wrote commands, they have all
// left the queue, the last a moment ago (kAnswerSettleMs), and nothing came
// back, "no answer from the radio on port N" is logged, once, and when the
// radio is heard again "radio on port N answers". A set-up that wrote
// nothing is not judged. A family with a start cycle of its own (the
// Pegasus) says so itself with radio_no_answer. Every reply line of a
// watched family counts as heard (radio_dispatch_reply), and the parsers
// call radio_heard for what they take as the radio's answer
// (radio_reply_done and radio_reply_rejected call it themselves).
void radio_answer_watch_begin(int model);
void radio_answer_watch_setup_done();
void radio_heard();
void radio_no_answer();
// True from the "no answer" line until the radio is heard.
bool radio_silent();
// Whether anything was heard from the radio since its last set-up began.
bool radio_heard_since_setup();
// Whether the model's family reads replies, so that a set-up watches for
// an answer (the Pegasus' start cycle watches on its own).
bool radio_answer_watched(int model);

// The same for the tuner and antenna-switch ports (at most 99 bytes).
void atu_send(const void* data, int len);
void antsw_send(const void* data, int len);

// Commands in a queue, the one in flight included (traces and tests).
int radio_queue_count();
int atu_queue_count();
int antsw_queue_count();
// Drops every queued command and forgets whether the radio answered
// (tests only).
void radio_queues_clear_for_test();

// Timer expiries, on the engine thread: radio_on_timer for
// EV_RADIO_TIMEOUT, EV_RADIO_CONFIG_TIMER, EV_SKANTI_TIMER and
// EV_SKANTI_TX_POLL_TIMER; atu_on_timer for EV_ATU_TIMEOUT and
// EV_ATU_CONFIG_TIMER; antsw_on_timer for EV_ANT_TIMEOUT and 1045.
void radio_on_timer(int id);
// For a sender that waits for room in the CAT queue, called once per 10 ms
// of its waiting, also before the engine thread runs: releases the command
// in flight once its 50 ms are up, holding its pacing timer off meanwhile
// so that no expiry waits in the event queue.
void radio_queue_release_if_due();
// Waits (in 10 ms sleeps, pacing as above) until the CAT queue is empty,
// at most limit_ms; false when it was not.
bool radio_queue_wait_drained(int limit_ms);
void atu_on_timer(int id);
void antsw_on_timer(int id);

// ---- Reply lines ---------------------------------------------------------------

// The two bytes at which a port's reply lines end (either byte ends one).
struct ReplyTerminators {
    std::uint8_t first = 0x0A;
    std::uint8_t second = 0x0A;
};
// The CAT port's pair, written by the radio set-up per model. The tuner and
// antenna-switch ports keep pairs of their own.
void radio_set_reply_terminators(std::uint8_t a, std::uint8_t b);
ReplyTerminators radio_reply_terminators();
void atu_set_reply_terminators(std::uint8_t a, std::uint8_t b);
ReplyTerminators atu_reply_terminators();
void antsw_set_reply_terminators(std::uint8_t a, std::uint8_t b);
ReplyTerminators antsw_reply_terminators();

// Where complete CAT reply lines go: the line (NUL behind it) and its
// length in bytes, the terminator included. None installed: lines are cut
// and dropped.
using RadioReplyHandler = void (*)(const char* line, int length);
void radio_set_reply_handler(RadioReplyHandler handler);

// Cuts a byte stream into lines at either terminator byte; a line that
// fills the buffer without one is dropped (the position wraps to 0). The
// position is kept from call to call, so a line may arrive in pieces.
class ReplyLineCutter {
public:
    template <typename Fn>
    void feed(const std::uint8_t* data, std::size_t n, ReplyTerminators t, Fn&& on_line) {
        for (std::size_t i = 0; i < n; ++i) {
            std::uint8_t b = data[i];
            line_[pos_++] = static_cast<char>(b);
            if (b == t.first || b == t.second) {
                line_[pos_] = '\0';
                int length = pos_;
                pos_ = 0;
                on_line(static_cast<const char*>(line_), length);
            } else if (pos_ == kReplyLineSize) {
                pos_ = 0;
            }
        }
    }
    int position() const { return pos_; }
    void reset() { pos_ = 0; }

private:
    char line_[kReplyLineSize + 1] = {};
    int pos_ = 0;  // 0..99
};

// Once per engine-loop pass: cuts the CAT port's input into reply lines and
// hands each to the reply handler; drains and discards the tuner port's
// input. A port that fails while being read is skipped for this pass.
// True when any byte was read.
bool radio_poll_input();
// The descriptors of the open ports radio_poll_input reads, for the engine
// thread's wait (at most max); -1 when an open port has none, so that the
// engine must look at it on every pass.
int radio_input_fds(int* fds, int max);

// ---- Set-up ---------------------------------------------------------------------

// Reprograms the four ports from the configuration, writes the CAT reply
// terminators, sends the model's initial commands, releases PTT, applies
// the scan mute and opens the auxiliary ports. A port that cannot be
// opened ends the set-up with an operator notice. Two set-ups never run at
// once. Blocks its caller for the model's pauses.
void radio_setup();
// The usual opening of the CAT port for a model's set-up: the radio port
// number, binary input, the settings text, input length 0, then the
// model's reply terminators (a single terminator goes in both). False when
// the port cannot be had.
bool radio_setup_open_cat(const char* settings, std::uint8_t term_a, std::uint8_t term_b);
// One console line "[time][channel][" + body + "\n"; body carries its own
// closing bracket ("RADIO: PTT now ACTIVE]").
void radio_log(const char* body);

// ---- Keying and mute --------------------------------------------------------------

// Where the keying code reads the link state (AleLinkState) from; until
// one is installed the split step and the scan preparation, which depend
// on it, do nothing.
void radio_set_link_state_source(int (*source)());
// What keying calls to keep a link up: the link protocol installs the
// restart of its inactivity timer (TWA), which it runs only while a link
// stands. Until one is installed keying restarts nothing.
void radio_set_twa_restart(void (*restart)());
// What unmuting for a link does first: the data link takes its addresses
// from the channel. Installed at start-up; until then nothing.
void radio_set_link_unmute_hook(void (*hook)());
// Where a tuned channel's transmit audio level (percent) goes: the sound
// card's mixer. Installed at start-up; until then the level is not set.
void radio_set_tx_level_hook(void (*hook)(int percent));
// Restarts the link's inactivity timer through the installed hook.
void cat_restart_twa_timer();

// True when neither keying line is in use: only then is a model's PTT-on
// command sent (off-commands are always sent).
bool radio_ptt_by_command();
// Whether a keying reaches the radio: a keying line is chosen, or the
// model has a keying command (plain: the Push to Talk button and voice
// identification, for which some models send none). A radio that can be
// keyed neither way is warned about at set-up and at every keying, and
// never logged as keyed.
bool radio_can_key(int model, bool plain);
// Sound-card keying (the sound card's keying thread): radio_ptt_on returns
// once the radio is keyed, after an owed tuner tune and the split step,
// with every command they queued and the keying command itself written;
// it may take a second and more. radio_ptt_off unkeys.
void radio_ptt_on();
void radio_ptt_off();
// Keying without tuner and split (voice identification, PTT button); the
// plain off restarts the link's inactivity timer, so voice traffic keeps a
// link up. radio_ptt_on restarts it too, on a channel that transmits.
void radio_plain_ptt_on();
void radio_plain_ptt_off();
void radio_toggle_ptt();
// The split step: puts the transmit frequency into the radio for the
// models that need it (called by radio_ptt_on).
void radio_set_tx_freq();
// The keying and mute lines (see radio_ptt.cpp for which port carries them).
void radio_ptt_lines_on();
void radio_ptt_lines_off();
void radio_mute_lines_on();
void radio_mute_lines_off();
// Receiver mute: the operator's commands, the scan mute when scanning
// resumes, the unmute when a link comes up.
void radio_mute();
void radio_unmute();
void radio_toggle_mute();
void radio_scan_mute();
void radio_link_unmute();
// Scan start and stop preparation (split and band-pass commands).
void bpf_qss_intialize();
void bpf_qss_stop();

// ---- Tuning -------------------------------------------------------------------------

struct ChannelRecord;

// Puts the radio, its antenna switch and its tuner on a channel: makes it
// current, attenuator, antenna, tuner, then frequency and mode in the
// configured model's command set. The channel number is found from where
// the record lies (a database record, or the current-channel copy), else
// taken from its number byte; radio_tune_channel_number takes it as given,
// so channel 256 (whose byte holds 0) is tuned by its number. Blocks for
// the antenna and tuner pauses.
void radio_tune_channel(const ChannelRecord& ch);
void radio_tune_channel_number(const ChannelRecord& ch, int number);
// Where the tuner step reads the link controller's scan state (2 while
// scanning); until installed the station counts as not scanning.
void radio_set_scan_state_source(int (*source)());
// While the scanning flag is 1: move the scan pointer to the next channel
// of the scan group, tune it and start EV_RADIO_SCAN_COMMAND_SENT for
// 20 ms. The step commands move the pointer and tune, without the timer.
void radio_scan_step();
void radio_step_forward();
void radio_step_back();
// AF volume in percent, kept while muted and sent again on unmute.
void radio_set_volume(int level);
int radio_get_volume();
// TX-frequency follow-up after a call's tune and at a received frame.
void radio_sync_tx_freq();
// Writes a channel into the memory of radios that tune by memory number.
void radio_program_channel(const ChannelRecord& ch);

// ---- Replies, polls and release -------------------------------------------------------

// The reply handler of the station: hands each CAT reply line to the
// configured model's parser (install with radio_set_reply_handler).
void radio_dispatch_reply(const char* line, int length);
// Expiry of EV_RADIO_TX_POLL_TIMER.
void radio_tx_poll();
// At the main window's close: unkeys a keyed radio, sends the model's
// release commands and waits (at most about 1 s) until the CAT queue has
// written them. Blocks its caller.
void radio_release_at_exit();

// ---- Plug-in radio library ---------------------------------------------------------------

// Command codes of the library's EntryPoint(int command, void* argument).
enum RadioDllCommand : int {
    DLL_CMD_TUNE = 0,            // ChannelRecord*: tune this channel
    DLL_CMD_PTT_ON = 1,          // null; only when neither keying line is in use
    DLL_CMD_PTT_OFF = 2,         // null; always
    DLL_CMD_GET_SETTINGS = 3,    // char[40]: the library writes "9600,N,8,1"
    DLL_CMD_GET_TERMINATOR = 4,  // std::uint8_t*: the library writes its reply terminator
    DLL_CMD_SEND_FUNCTION = 5,   // RadioDllSendFn: how the library sends its commands
    DLL_CMD_REPLY_CALLBACK = 6,  // RadioDllReplyFn: 1 accepts the command in flight, else rejects
    DLL_CMD_REPLY_LINE = 7,      // const char*: one reply line, terminator and NUL included
    DLL_CMD_START = 8,           // null; last of the set-up
    DLL_CMD_RELEASE = 9,         // null; at exit
    DLL_CMD_READY = 10,          // null; after the terminators are set
};
using RadioDllSendFn = void (*)(const void* data, int len);
using RadioDllReplyFn = void (*)(int ok);

constexpr int kRadioDllNameSize = 31;      // 30 characters and a NUL
constexpr int kRadioDllSettingsSize = 40;  // settings text buffer of command 3

// The library's file name (at most 30 characters; longer is cut). Kept
// across restarts in "DLLRADIO.TXT" beside the database file: written when
// set once the database is loaded, read at the first use after the load.
void radio_set_dll_file_name(const char* name);
std::string radio_dll_file_name();
// Loads the library (a name without '/' from the working directory) and
// finds EntryPoint; on failure the operator notice "Unable to load Radio
// DLL " and no library. Never unloads.
void radio_dll_load(const char* file_name);
bool radio_dll_loaded();
// Forgets the library and the file name (tests only; the library stays mapped).
void radio_dll_reset_for_test();
// EntryPoint(command, argument), or 0 when no library is loaded.
int radio_dll_call(int command, void* argument);
void radio_dll_reply_callback(int ok);
// The set-up of model 121: load, settings, open the CAT port, terminator,
// callbacks, ready, start. A library that cannot be loaded leaves the CAT
// port closed (true); settings the port cannot take, or a port that cannot
// be had, give false.
bool radio_dll_setup();
