#include "headless.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "audio/m110/m110_modem.h"
#include "audio/snd.h"
#include "commands/mmi.h"
#include "core/con.h"
#include "core/db.h"
#include "core/timer.h"
#include "platform/plat_time.h"
#include "platform/plat_wake.h"
#include "radio/radio.h"
#include "station/engine.h"
#include "station/wiring.h"

namespace {

HeadlessLineHook g_hook = nullptr;

// Set from the signal handler and from the quit hook on whichever thread
// ran QUIT: a lock-free atomic is safe in both.
std::atomic<bool> g_stop{false};
static_assert(std::atomic<bool>::is_always_lock_free);
// Readable once a stop signal has come: the main thread and the command
// reader sleep on it instead of looking at g_stop from time to time.
int g_stop_pipe[2] = {-1, -1};

void on_signal(int) {
    g_stop.store(true);
    if (g_stop_pipe[1] >= 0) {
        const char c = 1;
        [[maybe_unused]] const ssize_t r = write(g_stop_pipe[1], &c, 1);
    }
}

// Waits until fd (or, with fd -1, nothing but the stop pipe) is readable;
// false once a stop signal has come.
bool wait_readable(int fd) {
    for (;;) {
        if (g_stop) return false;
        pollfd p[2] = {{g_stop_pipe[0], POLLIN, 0}, {fd, POLLIN, 0}};
        const int n = fd >= 0 ? 2 : 1;
        const int r = poll(p, n, g_stop_pipe[0] >= 0 ? -1 : 100);
        if (g_stop) return false;
        if (r > 0 && n == 2 && p[1].revents != 0) return true;
    }
}

class StdoutConsole : public ConsoleSink {
public:
    void invalidate() override {}
    void post(int, std::intptr_t, std::intptr_t) override {}
    void line_added(std::string_view text) override {
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
    }
};

// Command lines from standard input, one at a time; a line longer than the
// interpreter's buffer is cut there.
void command_reader() {
    std::vector<char> line;
    char buf[512];
    plat_thread_name("commands");
    while (wait_readable(STDIN_FILENO)) {
        const ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
        if (n <= 0) return;
        for (ssize_t i = 0; i < n; ++i) {
            const char c = buf[i];
            if (c == '\r') continue;
            if (c != '\n') {
                if (line.size() < kMmiTextBufferSize - 1) line.push_back(c);
                continue;
            }
            line.push_back('\0');
            if (g_hook == nullptr || !g_hook(line.data())) mmi_execute_line(line.data());
            line.clear();
        }
    }
}

}  // namespace

int headless_main(int argc, char** argv, HeadlessLineHook hook) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(
                "Usage: hfstation-headless [-Pport] [-switch ...]\n"
                "Runs the HF station without a window, in the current folder (ALE.DAT,\n"
                "owlog/, dalog/, help topics and command files live there). Command\n"
                "lines are read from standard input; the log goes to standard output.\n"
                "SIGINT, SIGTERM, QUIT or EXIT end it, and the database is saved.\n"
                "  -Pport, /Pport  switch the TCP command interface on at this port\n"
                "  -switch         any other switch is printed in the log\n"
                "  --help          print this text and exit\n"
                "HELP and HELP <command> list the commands. Sound streams in place of a\n"
                "sound card: HFSTATION_AUDIO=stream with HFSTATION_AUDIO_RX and\n"
                "HFSTATION_AUDIO_TX each a path or fd:N. See hfstation-headless(1).\n",
                stdout);
            return 0;
        }
    }
    station_wire();
    g_hook = hook;
    static StdoutConsole console;
    con_attach(&console);
    if (g_stop_pipe[0] < 0 && pipe2(g_stop_pipe, O_CLOEXEC | O_NONBLOCK) != 0) g_stop_pipe[0] = g_stop_pipe[1] = -1;
    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);
    // QUIT and EXIT from any source end the run below, as a signal does.
    mmi_set_quit_hook([] { on_signal(0); });

    db_load();
    // The serial-tone modem works from its own copies of the two settings.
    m110_carrier_hz = db_config()->modem_carrier_hz;
    m110_sample_rate = db_config()->modem_rate;
    engine_set_command_line(engine_parse_command_line(argc, argv));
    engine_start();
    radio_step_forward();
    con_update_status();
    std::thread commands(command_reader);
    wait_readable(-1);
    commands.join();

    radio_release_at_exit();
    plat_sleep_ms(100);
    engine_stop();
    engine_join();
    snd_close();
    timer_shutdown();
    db_save();
    con_clear_screen();
    log_close_daily();
    return 0;
}
