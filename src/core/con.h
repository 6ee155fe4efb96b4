// Console output: the event log pane, the message pane, the status texts and
// the daily log files.
//
// Every part of the station writes its events with con_print. The log text
// is shown newest first; the message text (received messages and data) in
// the order received. The window (or any other front end) attaches itself
// as the ConsoleSink; before that, printed text is not stored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>

// Longest formatted text of one con_print, con_trace or con_message call.
constexpr int kConMaxText = 4095;

// Messages posted to the main window (values as the window expects them).
constexpr int kWmUser = 0x0400;
constexpr int WM_ALE_STATUS = kWmUser + 5;       // the status texts changed
constexpr int WM_ALE_TONES = kWmUser + 6;        // repaint the tone or timing display
constexpr int WM_ALE_RECORD_TEXT = kWmUser + 7;  // the recording text changed
constexpr int WM_ALE_MODEM_TEXT = kWmUser + 8;   // the modem texts changed
constexpr int WM_ALE_MODE_TEXT = kWmUser + 9;    // the frame-mode text changed

enum ConsoleStyle : int { STYLE_HUMAN = 0, STYLE_UPLOAD = 1, STYLE_AUTO = 2 };

// What the console needs of the window. All calls may come from any thread
// and must not wait for the window thread (they post or invalidate).
class ConsoleSink {
public:
    virtual ~ConsoleSink() = default;
    // The log or message text changed: repaint when convenient.
    virtual void invalidate() = 0;
    // Posts one of the WM_ALE_ messages with its two parameters.
    virtual void post(int message, std::intptr_t a, std::intptr_t b) = 0;
    // One text was put in front of the log (for front ends without views,
    // such as the headless station's standard output).
    virtual void line_added(std::string_view) {}
};

// Attaches the document and main window (null detaches). While none is
// attached, text is not stored and frame texts are not kept.
void con_attach(ConsoleSink* sink);

// What the console asks of the link protocol above it: the link state
// for the status field and the decoding of dictionary-coded AMD texts.
// Installed once at start-up by the station's wiring; with a field left
// null the state reads as 0 and a coded text is shown as received.
struct ConsoleLinkHooks {
    int (*link_state)() = nullptr;
    std::string (*decode_amd_text)(const std::uint8_t* codes, int n) = nullptr;
};
void con_set_link_hooks(const ConsoleLinkHooks& hooks);
const ConsoleLinkHooks& con_link_hooks();

// Text output; each returns the length of the formatted (cut) text.
int con_print(const char* format, ...) __attribute__((format(printf, 1, 2)));
int con_trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
int con_message(const char* format, ...) __attribute__((format(printf, 1, 2)));
void con_message_long(const char* text, std::size_t length);

// While one lives, the log texts this thread prints are held and then put
// in front of the log as one text in the order printed, so a report keeps
// its own top-to-bottom order in the newest-first log. Blocks nest; the
// outermost one stores. Echo and line_added still see each text at once.
class ConBlock {
public:
    ConBlock();
    ~ConBlock();
    ConBlock(const ConBlock&) = delete;
    ConBlock& operator=(const ConBlock&) = delete;
};
// Stores what this thread's open block holds so far (the block stays open).
void con_block_flush();
void con_clear_screen();

// The two texts as the views show them (copied under the console lock).
std::string con_log_text();
std::string con_message_text();
// Calls fn with the log text's pieces, newest first, under the console lock
// (lets a view or file writer walk the text without one big copy).
void con_for_each_log_piece(const std::function<void(const std::string&)>& fn);

// Line fields of every event line: "[time][channel][".
std::string con_time_text();
std::string con_channel_text(int channel);
std::string con_date_time_text(std::time_t t);
void con_print_date_time();

// Console echo to the TCP client while a command line runs.
void con_init_echo();
void con_echo_on();
void con_echo_off();
bool con_echo_enabled();
// Installs the function that sends one echoed text to the TCP client
// (null: echo has nowhere to go). Echoed texts are sent in order by one
// sender thread, so a printer never waits for the client.
void con_set_echo_sender(std::function<void(const std::string&)> sender);
// Waits until every queued echo text has been handed to the sender.
void con_flush_echo();
// The same, waiting at most ms; false when texts were still waiting.
bool con_flush_echo_for(int ms);

void con_style_human();
void con_style_upload();
void con_style_auto();
ConsoleStyle con_style();

// Trace-output switch of con_trace (off at start).
void con_set_trace_output(bool on);

[[noreturn]] void con_goodbye();

// Status texts and window messages.
void con_update_status();
void con_post_status();
void con_set_tx_indicator();
void con_set_rx_indicator();
void con_post_tone_display(std::intptr_t a, std::intptr_t b);
void con_set_recording_text(const char* text);
void con_set_frame_mode_text(const char* text);
void con_set_modem_status(const char* rx_text, const char* tx_text);
void con_set_freq_offset(float hz);
// Name of a RadioMode as reports and the status bar show it ("USB").
const char* con_mode_name(int mode);
// The link-state word of the status bar for a link state.
const char* con_link_state_word(int state);
// Text of a frequency offset as the modem text shows it ("12.500000 hz").
std::string con_freq_offset_text(double hz);

// Snapshot of the status and frame texts (taken under the console lock).
struct ConsoleStatus {
    std::string channel_field;
    std::string link_state_word;
    std::string tx_rx;
    std::string recording;
    std::string frame_mode;
    std::string modem_rx;
    std::string modem_tx;
    std::string freq_offset;
};
ConsoleStatus con_status();

// Daily log files "owlog/%m%d%Y.ow" and "dalog/%m%d%Y.da" under the
// working directory (con_log_file.cpp). Every log line and message text
// goes to its file as it is printed, through a buffer that a writer thread
// empties within half a second. A file that cannot be written is reported
// once (a notice) and tried again, its lines kept in memory meanwhile.
void log_open_daily();
// Bytes of lines a daily log file keeps in memory while it cannot be
// written; past that its oldest lines are dropped (and counted in the file
// once it can be written again).
constexpr std::size_t kDailyLogKeepMax = 4u << 20;
// The same while the file is written, for a burst the disk lags behind.
constexpr std::size_t kDailyLogBurstMax = 64u << 20;
// Writes what is buffered, closes both files and ends the writer.
void log_close_daily();
// Asks the writer to write what is buffered now (without waiting for it).
void log_flush_daily();
// Writes what is buffered on the calling thread.
void log_sync_daily();
// Appends a text to the event log or the data log (when Log to disk is on
// and the file is open).
void log_write_ow(const char* text);
void log_write_da(const char* text);
void log_append_ow(const char* text, std::size_t n);
void log_append_da(const char* text, std::size_t n);
