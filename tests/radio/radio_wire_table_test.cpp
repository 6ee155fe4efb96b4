// What every radio model puts on its ports, operation by operation: the
// set-up, tuning (several frequencies, modes, attenuator, tuner and antenna
// settings), keying by command and by the lines, mute, the scan mute and
// link unmute, scan start and stop, volume, the TX-frequency steps, polls,
// timers, a few replies and the release at exit. The recorded table
// (radio_wire_table.inc) holds every write, line change, pause and console
// line; any change to what a model sends shows as a difference here.
//
// To record the table anew after a deliberate change of what a model
// sends: RADIO_WIRE_TABLE_OUT=/tmp/table.txt ./test_radio
// --gtest_filter='RadioWireTable.*', then review the difference and put
// the file's text into radio_wire_table.inc.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/ale_events.h"
#include "core/db.h"
#include "platform/plat_notice.h"
#include "radio/radio.h"
#include "radio/radio_fixture_support.h"
#include "radio/radio_models.h"
#include "radio/wire_support.h"
#include "support/child_process.h"
#include "support/scratch.h"

namespace {

const char* const kRecordedTable =
#include "radio/radio_wire_table.inc"
    ;

int g_link_state = ST_LINKED_IDLE;
int link_state() { return g_link_state; }
int g_scan_state = 0;
int scan_state() { return g_scan_state; }

// The test plug-in under a short name (the library name is limited to 30
// characters), or "" when the build names none.
std::string short_plugin_path() {
#ifdef STATION_TEST_RADIO_PLUGIN
    static std::string path;
    if (!path.empty()) return path;
    std::string dir = test_scratch_path("rwXXXXXX");
    if (mkdtemp(dir.data()) == nullptr) return "";
    std::string out = std::string(dir) + "/p.so";
    if (symlink(STATION_TEST_RADIO_PLUGIN, out.c_str()) != 0) return "";
    path = out;
    return path;
#else
    return "";
#endif
}

// Text with every byte outside printable ASCII as \xHH.
std::string printable(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char b[8];
            std::snprintf(b, sizeof b, "\\x%02X", c);
            out += b;
        }
    }
    return out;
}

// A console line with its clock ("12:34:56") written as "hh:mm:ss".
std::string without_clock(std::string line) {
    auto digit = [&](std::size_t i) { return line[i] >= '0' && line[i] <= '9'; };
    for (std::size_t i = 0; i + 8 <= line.size(); ++i) {
        if (digit(i) && digit(i + 1) && line[i + 2] == ':' && digit(i + 3) && digit(i + 4) && line[i + 5] == ':' &&
            digit(i + 6) && digit(i + 7)) {
            line.replace(i, 8, "hh:mm:ss");
            i += 7;
        }
    }
    return line;
}

void put_channel(int n, int rx_hz, int tx_hz, int rx_mode, int tx_mode, int attn, int atu, int antenna) {
    ChannelRecord ch = *db_channel(n);
    ch.in_use = 1;
    ch.permission = 1;
    ch.rx_freq = rx_hz;
    ch.tx_freq = tx_hz;
    ch.rx_mode = rx_mode;
    ch.tx_mode = tx_mode;
    ch.attn = attn;
    ch.atu = atu;
    ch.antenna = antenna;
    ch.groups = 1;
    db_put_channel(&ch, n);
}

class RadioWireTable : public RadioFixture {
protected:
    void TearDown() override {
        plat_set_notice_handler(nullptr);
        radio_set_scan_state_source(nullptr);
        radio_dll_reset_for_test();
        RadioFixture::TearDown();
    }

    // Runs one operation, lets the CAT queue drain, and appends what it
    // did to out.
    void step(std::string& out, const std::string& name, const std::function<void()>& op) {
        timeline_clear();
        std::size_t lines_before = console->lines().size();
        op();
        wire_drain_cat();
        out += "-- " + name + "\n";
        for (const std::string& e : wire_timeline()) out += e + "\n";
        std::vector<std::string> lines = console->lines();
        for (std::size_t i = lines_before; i < lines.size(); ++i) {
            std::string l = without_clock(lines[i]);
            while (!l.empty() && l.back() == '\n') l.pop_back();
            out += "con " + printable(l) + "\n";
        }
        for (const std::string& n : notices_) out += "notice " + printable(n) + "\n";
        notices_.clear();
    }

    std::string record_model(int model) {
        SetUp();
        plat_set_notice_handler([this](const std::string& t) { notices_.push_back(t); });
        cfg().radio_model = model;
        cfg().radio_port = 1;
        cfg().rts_ptt = 0;
        cfg().dtr_ptt = 0;
        // The port settings and address of GENERIC ICOM.
        cfg().custom_baud = 9600;
        cfg().custom_parity = 'N';
        cfg().custom_data_bits = '8';
        cfg().custom_stop_bits = '1';
        cfg().civ_address = 0x70;
        void* plugin = nullptr;
        const char* (*plugin_log)() = nullptr;
        if (model == RADIO_MODEL_DLL) {
            // The plug-in keeps its state across tests: give it the same
            // start every time.
            plugin = dlopen(short_plugin_path().c_str(), RTLD_NOW);
            auto configure = reinterpret_cast<void (*)(const char*, int, int)>(dlsym(plugin, "TestPluginConfigure"));
            plugin_log = reinterpret_cast<const char* (*)()>(dlsym(plugin, "TestPluginLog"));
            if (configure) configure("9600,N,8,1", ';', 1);
            radio_set_dll_file_name(short_plugin_path().c_str());
        }
        put_channel(7, 7102000, 7102000, 1, 1, 0, 0, 0);
        put_channel(8, 14109000, 14110000, 0, 1, 1, 1, 2);
        put_channel(9, 10145000, 10145000, 2, 2, 0, 0, 1);
        put_channel(10, 3596000, 3597500, 5, 6, 1, 0, 3);
        put_channel(11, 29600000, 29600000, 3, 3, 0, 1, 1);
        db_select_channel(7);
        g_link_state = ST_LINKED_IDLE;
        g_scan_state = 0;
        radio_set_link_state_source(link_state);
        radio_set_scan_state_source(scan_state);

        std::string out = "== " + std::to_string(model) + " " + radio_model_name(model) + "\n";
        step(out, "setup", [] { radio_setup(); });
        step(out, "reply ID019;", [] { radio_dispatch_reply("ID019;", 6); });
        for (int n : {7, 8, 9, 10, 11}) {
            step(out, "tune channel " + std::to_string(n), [n] { radio_tune_channel(*db_channel(n)); });
        }
        step(out, "volume 40", [] { radio_set_volume(40); });
        step(out, "mute", [] { radio_mute(); });
        step(out, "volume 60 while muted", [] { radio_set_volume(60); });
        step(out, "unmute", [] { radio_unmute(); });
        step(out, "tune channel 7", [] { radio_tune_channel(*db_channel(7)); });
        step(out, "ptt on", [] { radio_ptt_on(); });
        step(out, "ptt off", [] { radio_ptt_off(); });
        step(out, "plain ptt on", [] { radio_plain_ptt_on(); });
        step(out, "plain ptt off", [] { radio_plain_ptt_off(); });
        step(out, "scan start", [] {
            g_link_state = ST_SCANNING_STOPPED;
            bpf_qss_intialize();
        });
        step(out, "scan mute", [] { radio_scan_mute(); });
        step(out, "tune channel 8 while scanning", [] {
            g_link_state = ST_SCANNING;
            g_scan_state = 2;
            db_set_scanning_on();
            radio_tune_channel(*db_channel(8));
        });
        step(out, "ptt on while scanning (owed tune, split)", [] { radio_ptt_on(); });
        step(out, "ptt off", [] { radio_ptt_off(); });
        step(out, "scan stop", [] {
            db_set_scanning_off();
            g_scan_state = 0;
            bpf_qss_stop();
        });
        step(out, "link unmute", [] {
            g_link_state = ST_LINKED_IDLE;
            radio_link_unmute();
        });
        step(out, "tune channel 10", [] { radio_tune_channel(*db_channel(10)); });
        step(out, "set tx freq", [] { radio_set_tx_freq(); });
        step(out, "sync tx freq", [] { radio_sync_tx_freq(); });
        step(out, "program channel 9", [] { radio_program_channel(*db_channel(9)); });
        step(out, "keyed by RTS: ptt on", [this] {
            cfg().rts_ptt = 1;
            radio_ptt_on();
        });
        step(out, "keyed by RTS: ptt off", [this] {
            radio_ptt_off();
            cfg().rts_ptt = 0;
        });
        step(out, "tx poll", [] { radio_tx_poll(); });
        for (int id : {EV_RADIO_CONFIG_TIMER, EV_SKANTI_TIMER, EV_SKANTI_TX_POLL_TIMER}) {
            step(out, "timer " + std::to_string(id), [id] { radio_on_timer(id); });
        }
        const std::string replies[] = {
            std::string("\xFE\xFE\xE0\x5C\xFB\xFD", 6),
            std::string("\xFE\xFE\xE0\x5C\x03\x00\x20\x10\x07\x00\xFD", 11),
            "FA00007102000;",
            "IF00007102000     +00000000002000000;",
            "OK\r",
            "ERROR\r",
            "F7102000\r",
            "01 00 71 02 00 00\n",
        };
        for (const std::string& r : replies) {
            step(out, "reply " + wire_hex(r), [&r] {
                radio_send("Q", 1);  // a command in flight for the reply to answer
                radio_dispatch_reply(r.c_str(), static_cast<int>(r.size()));
            });
        }
        step(out, "split with the custom-port option", [this] {
            cfg().custom_port = 1;
            radio_tune_channel(*db_channel(8));
            radio_set_tx_freq();
            radio_ptt_on();
            radio_ptt_off();
            cfg().custom_port = 0;
        });
        step(out, "keyed by DTR: plain ptt on and off", [this] {
            cfg().dtr_ptt = 1;
            radio_plain_ptt_on();
            radio_plain_ptt_off();
            cfg().dtr_ptt = 0;
        });
        step(out, "reply ID005; then the split step and scan start", [] {
            radio_dispatch_reply("ID005;", 6);
            radio_tune_channel(*db_channel(10));
            radio_set_tx_freq();
            g_link_state = ST_SCANNING_STOPPED;
            bpf_qss_intialize();
            bpf_qss_stop();
        });
        step(out, "ptt on before release", [] { radio_ptt_on(); });
        step(out, "release at exit", [] { radio_release_at_exit(); });
        if (plugin_log != nullptr) out += "library calls " + printable(plugin_log()) + "\n";
        if (plugin != nullptr) dlclose(plugin);
        TearDown();
        return out;
    }

    // The same in a child process, so that what earlier tests left in
    // the command sets' own state (last mode sent, remote on, ...) does
    // not change what a model sends here. "" when the child failed.
    std::string record_model_fresh(int model) {
        int fds[2];
        if (pipe(fds) != 0) return "";
        const pid_t parent = getpid();
        pid_t pid = fork();
        if (pid < 0) return "";
        if (pid == 0) {
            test_child_dies_with_parent(parent);
            close(fds[0]);
            std::string out = record_model(model);
            const char* p = out.data();
            std::size_t left = out.size();
            while (left > 0) {
                ssize_t n = write(fds[1], p, left);
                if (n <= 0) _exit(2);
                p += n;
                left -= static_cast<std::size_t>(n);
            }
            _exit(0);
        }
        close(fds[1]);
        std::string out;
        char buf[4096];
        ssize_t n;
        while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
        close(fds[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "";
        return out;
    }

    std::vector<std::string> notices_;
};

// Splits a table into its model blocks ("== N NAME" up to the next one).
std::vector<std::string> blocks_of(const std::string& table) {
    std::vector<std::string> out;
    std::size_t at = table.find("== ");
    while (at != std::string::npos) {
        std::size_t next = table.find("\n== ", at);
        out.push_back(table.substr(at, next == std::string::npos ? std::string::npos : next + 1 - at));
        at = next == std::string::npos ? next : next + 1;
    }
    return out;
}

// The first line at which two blocks differ, both versions shown.
std::string first_difference(const std::string& want, const std::string& got) {
    std::istringstream a(want), b(got);
    std::string la, lb, last_step;
    for (int n = 1;; ++n) {
        bool ha = static_cast<bool>(std::getline(a, la));
        bool hb = static_cast<bool>(std::getline(b, lb));
        if (!ha && !hb) return "";
        if (ha && la.rfind("-- ", 0) == 0) last_step = la;
        if (!ha || !hb || la != lb) {
            return "in step '" + last_step + "', line " + std::to_string(n) + ":\n  recorded: " + (ha ? la : "<end>") +
                   "\n  now:      " + (hb ? lb : "<end>");
        }
    }
}

TEST_F(RadioWireTable, EveryModelSendsWhatTheRecordedTableHolds) {
    ASSERT_FALSE(short_plugin_path().empty()) << "the test plug-in is not built";
    std::string table;
    std::vector<std::string> got;
    for (int model = 0; model < kRadioModelCount; ++model) {
        got.push_back(record_model_fresh(model));
        ASSERT_FALSE(got.back().empty()) << "model " << model << ": the recording process failed";
        table += got.back();
    }
    if (const char* path = std::getenv("RADIO_WIRE_TABLE_OUT")) {
        std::ofstream(path) << table;
    }
    std::vector<std::string> want = blocks_of(kRecordedTable);
    ASSERT_EQ(want.size(), got.size()) << "one block per model";
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(first_difference(want[i], got[i]), "") << "model " << i << " (" << radio_model_name(int(i)) << ")";
    }
}

// The table is only worth its name if the recording is repeatable and
// sees what a model sends.
TEST_F(RadioWireTable, RecordingIsRepeatableAndSeesTheWrites) {
    std::string a = record_model_fresh(49);
    std::string b = record_model_fresh(49);
    EXPECT_EQ(a, b);
    EXPECT_NE(a.find("-- ptt on\n"), std::string::npos);
    EXPECT_NE(a.find("CAT 54 58 3B"), std::string::npos) << "KENWOOD keys with TX;\n" << a;
}

}  // namespace
