// The headless station with a few test-only input lines, for the
// end-to-end data-link tests: what the operator would do through the
// serial-tone message window, which the headless station does not have.
//
//   @BEARER DTM|DBM|MODEM        the data bearer of the next blocks
//   @PROTOCOL FS1052|ASYNC [RATE] the data-link protocol (and data rate)
//   @MODEM USE 0|1|2             the modem's use: off, linked, always
//   @TRACE                       the data link's trace on
//   @IMMEDIATE 0|1               the data link's immediate mode
//   @RETRIES <n>                 the data link's retries
//   @START <mode>                the data link's start mode by name ("1200S")
//   @FILE <address> <path>       the file sent to the station by FS-1052, as
//                                the file-transfer dialog sends it
//   @TEXT <text>                 sends the text as one data block
//   @MESSAGES                    the message pane's text, on one line
//   @KEY <slot> <high> <low> <levels>  a linking-protection key slot: the
//                                key's high 24 and low 32 bits and the level
//                                flags, in hexadecimal (the headless station
//                                has no key dialog); the reply never shows it
//   @AQC 0|1                     AQC-ALE mode off or on
//   @WORD TRACE                  the trace of sent and received ALE words on
//   @RADIO <model>               the radio model (its number), keyed by its
//                                CAT command (neither RTS nor DTR for PTT: a
//                                pseudo-terminal has no such lines), and the
//                                radio set-up run anew, as the options dialog does
//   @ASYNC RX                    received modem bytes go to the ASYNC receiver
//                                instead of the data link's parser, which
//                                would reset the modem on the first bytes
//                                that are no frame of its own (the station
//                                itself never feeds the ASYNC receiver)
//   @MINUTE                      the station's next minute now: its minute
//                                tick (ageing, then the sounding schedule)
//                                comes once more in 10 ms, and the periodic
//                                tick goes on as before
//   @CHANNEL                     the current channel and whether the station
//                                may transmit on it: "@CHANNEL <n> TX" or
//                                "@CHANNEL <n> RX"
//   @MODEM EVENTS                the modem's events on standard output as
//                                they come, for a time line of the air:
//                                "MODEM SYNC <receive mode>", "MODEM SYNC
//                                LOST", "MODEM TX START <mode>", "MODEM TX DONE"
//   @IDLE DROP                   the data link's idle timeout, when it runs,
//                                expires now: "@IDLE DROP <ms it had left>",
//                                or "@IDLE DROP NONE"
//
// Each answers with one "@<WORD> ..." line on standard output.
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "ale/link/ale_call.h"
#include "audio/m110/m110_modem.h"
#include "audio/m110/m110_modes.h"
#include "core/ale_events.h"
#include "core/con.h"
#include "core/db.h"
#include "core/timer.h"
#include "datalink/async.h"
#include "datalink/bridge.h"
#include "datalink/bridge_link.h"
#include "datalink/ftp.h"
#include "datalink/pid.h"
#include "headless.h"
#include "radio/radio.h"

namespace {

void reply(const std::string& text) {
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
}

// The ASYNC tap: the audio thread only queues the byte; a thread of its
// own feeds the receiver.
struct AsyncTap {
    std::mutex lock;
    std::condition_variable ready;
    std::deque<std::uint8_t> bytes;
    bool started = false;  // input thread only

    void start() {
        if (started) return;
        started = true;
        std::thread([this] {
            for (;;) {
                std::unique_lock<std::mutex> hold(lock);
                ready.wait(hold, [this] { return !bytes.empty(); });
                const std::uint8_t b = bytes.front();
                bytes.pop_front();
                hold.unlock();
                async_receive_byte(b);
            }
        }).detach();
        m110_set_byte_callback([this](std::uint8_t b) { push(b); });
        // The modem ends a reception at the end-of-message pattern and
        // delivers nothing of it: eight 0 bits then close the text, as the
        // flush after the pattern would.
        m110_set_event_callback([this](std::int32_t code, const void* arg) {
            bridge_modem_event(code, arg);
            if (code == MODEM_EV_SYNC_LOST) push(0);
        });
    }

    void push(std::uint8_t b) {
        {
            std::lock_guard<std::mutex> hold(lock);
            bytes.push_back(b);
        }
        ready.notify_one();
    }
};

// Never destroyed: its feeder runs until the process ends.
AsyncTap& g_tap = *new AsyncTap;

// The modem's events as lines; the audio thread only queues the text, a
// thread of its own prints it.
struct ModemEventTap {
    std::mutex lock;
    std::condition_variable ready;
    std::deque<std::string> lines;
    bool started = false;  // input thread only

    void start() {
        if (started) return;
        started = true;
        std::thread([this] {
            for (;;) {
                std::unique_lock<std::mutex> hold(lock);
                ready.wait(hold, [this] { return !lines.empty(); });
                const std::string l = std::move(lines.front());
                lines.pop_front();
                hold.unlock();
                reply(l);
            }
        }).detach();
        m110_set_event_callback([this](std::int32_t code, const void* arg) {
            bridge_modem_event(code, arg);
            if (code == MODEM_EV_SYNC) push(std::string("MODEM SYNC ") + m110_rx_mode_name());
            else if (code == MODEM_EV_SYNC_LOST) push("MODEM SYNC LOST");
            else if (code == MODEM_EV_TX_START) push(std::string("MODEM TX START ") + m110_tx_mode_name());
            else if (code == MODEM_EV_TX_DONE) push("MODEM TX DONE");
        });
    }

    void push(std::string l) {
        {
            std::lock_guard<std::mutex> hold(lock);
            lines.push_back(std::move(l));
        }
        ready.notify_one();
    }
};

ModemEventTap& g_events = *new ModemEventTap;

// The data link's settings as this driver changed them, from the stored
// ones (read at the first change, once the station has loaded them).
Fs1052Parameters& link_settings() {
    static Fs1052Parameters p = [] {
        Fs1052Parameters stored{};
        db_get_fs1052_params(&stored);
        return stored;
    }();
    return p;
}

void set_link_parameters() {
    const Fs1052Parameters& p = link_settings();
    bridge_set_parameters(p.immediate_mode, p.negotiate_mode, p.arq_mode, p.start_mode, p.bytes_per_frame, p.retries,
                          p.trace, p.broadcast_rate, p.broadcast_count, p.min_arq_rate);
}

bool starts(const std::string& line, const char* word) { return line.rfind(word, 0) == 0; }

bool test_line(const char* text) {
    const std::string line(text);
    if (!starts(line, "@")) return false;
    if (starts(line, "@BEARER ")) {
        std::string b = line.substr(8);
        if (b == "DTM") ale_set_bearer_dtm();
        else if (b == "DBM") ale_set_bearer_dbm();
        else if (b == "MODEM") ale_set_bearer_modem();
        else b = "UNKNOWN " + b;
        reply("@BEARER " + b);
    } else if (starts(line, "@PROTOCOL FS1052")) {
        db_set_data_link_protocol(PID_DLP_FS1052);
        reply("@PROTOCOL FS1052");
    } else if (starts(line, "@PROTOCOL ASYNC")) {
        db_set_data_link_protocol(PID_DLP_ASYNC);
        if (line.size() > 16) db_set_data_rate_text(line.c_str() + 16);
        reply(std::string("@PROTOCOL ASYNC ") + db_data_rate_text());
    } else if (starts(line, "@MODEM USE ") && line.size() == 12 && line[11] >= '0' && line[11] <= '2') {
        db_set_modem_use(line[11] - '0');
        reply("@MODEM USE " + std::to_string(db_get_modem_use()));
    } else if (line == "@TRACE") {
        link_settings().trace = 1;
        set_link_parameters();
        reply("@TRACE ON");
    } else if (line == "@IMMEDIATE 0" || line == "@IMMEDIATE 1") {
        link_settings().immediate_mode = line.back() - '0';
        set_link_parameters();
        reply(line);
    } else if (starts(line, "@RETRIES ")) {
        int n = -1;
        if (std::sscanf(line.c_str() + 9, "%d", &n) == 1 && n >= 0 && n <= 100) {
            link_settings().retries = n;
            set_link_parameters();
            reply("@RETRIES " + std::to_string(n));
        } else {
            reply("@RETRIES BAD");
        }
    } else if (starts(line, "@START ")) {
        const std::string name = line.substr(7);
        int index = -1;
        for (std::size_t i = 0; i < kM110Modes.size(); ++i)
            if (!name.empty() && name == kM110Modes[i].name) index = static_cast<int>(i);
        if (index >= 0) {
            link_settings().start_mode = index;
            set_link_parameters();
            reply("@START " + name);
        } else {
            reply("@START BAD");
        }
    } else if (starts(line, "@FILE ")) {
        const std::string rest = line.substr(6);
        const std::size_t space = rest.find(' ');
        if (space == std::string::npos || space == 0 || space + 1 >= rest.size()) {
            reply("@FILE BAD");
        } else {
            ftp_select_fs1052();
            ftp_set_destination(rest.substr(0, space).c_str());
            ftp_set_file_path(rest.substr(space + 1).c_str());
            ftp_request_send();
            reply("@FILE " + rest);
        }
    } else if (starts(line, "@TEXT ")) {
        reply("@TEXT " + std::to_string(ale_send_text_block(line.c_str() + 6, 0)));
    } else if (line == "@MESSAGES") {
        std::string text = con_message_text();
        for (char& c : text)
            if (c == '\r' || c == '\n') c = '|';
        reply("@MESSAGES " + text);
    } else if (starts(line, "@KEY ")) {
        unsigned slot = 0, high = 0, low = 0, levels = 0;
        if (std::sscanf(line.c_str() + 5, "%u %x %x %x", &slot, &high, &low, &levels) == 4 && high <= 0xFFFFFF &&
            db_set_key(static_cast<int>(slot),
                       LpKeySlot{static_cast<std::int32_t>(high), static_cast<std::int32_t>(low),
                                 static_cast<std::int32_t>(levels), 1}) == 1) {
            reply("@KEY " + std::to_string(slot));
        } else {
            reply("@KEY BAD");
        }
    } else if (line == "@WORD TRACE") {
        db_set_trace(TRACE_TX_WORDS, 1);
        db_set_trace(TRACE_RX_WORDS, 1);
        reply("@WORD TRACE ON");
    } else if (line == "@AQC 0" || line == "@AQC 1") {
        db_store_config(&StationConfig::aqc_mode, line.back() - '0');
        reply(line);
    } else if (starts(line, "@RADIO ")) {
        int model = -1;
        if (std::sscanf(line.c_str() + 7, "%d", &model) == 1 && model >= 0 && model <= 121) {
            db_set_radio_model(model);
            db_store_config(&StationConfig::rts_ptt, 0);
            db_store_config(&StationConfig::dtr_ptt, 0);
            radio_setup();
            reply("@RADIO " + std::to_string(db_get_radio_model()));
        } else {
            reply("@RADIO BAD");
        }
    } else if (line == "@MINUTE") {
        // A one-shot slot beside the periodic one: the expiry is the same
        // event, handled on the engine thread.
        timer_alloc(EV_LQA_AGE_TIMER, 1, TIMER_ONE_SHOT);
        reply("@MINUTE");
    } else if (line == "@CHANNEL") {
        reply("@CHANNEL " + std::to_string(db_current_channel()) + (db_current_channel_tx_allowed() ? " TX" : " RX"));
    } else if (line == "@IDLE DROP") {
        Fs1052Link& link = bridge_link();
        const int left = link.fs1052_timer_remaining(FS_EV_IDLE_TIMEOUT);
        if (left >= 0) link.fs1052_start_timer(0.0f, FS_EV_IDLE_TIMEOUT);
        reply(left >= 0 ? "@IDLE DROP " + std::to_string(left) : std::string("@IDLE DROP NONE"));
    } else if (line == "@ASYNC RX") {
        g_tap.start();
        reply("@ASYNC RX");
    } else if (line == "@MODEM EVENTS") {
        g_events.start();
        reply("@MODEM EVENTS");
    } else {
        reply("@UNKNOWN " + line);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) { return headless_main(argc, argv, test_line); }
