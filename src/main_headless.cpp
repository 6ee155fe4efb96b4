// The station without its window: the console goes to standard output,
// lines on standard input run through the text command interpreter, and
// the station runs until SIGINT or SIGTERM (the end of its input does not
// stop it).
#include <poll.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <thread>
#include <vector>

#include "audio/snd.h"
#include "core/con.h"
#include "core/db.h"
#include "core/engine.h"
#include "core/timer.h"
#include "radio/radio.h"
#include "platform/plat_time.h"
#include "ui/mmi/mmi.h"

namespace {

volatile std::sig_atomic_t g_stop = 0;

void on_signal(int) { g_stop = 1; }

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
    while (!g_stop) {
        pollfd p{STDIN_FILENO, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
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
            mmi_execute_line(line.data());
            line.clear();
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    static StdoutConsole console;
    con_attach(&console);
    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);

    db_load();
    engine_set_command_line(engine_parse_command_line(argc, argv));
    engine_start();
    radio_step_forward();
    con_update_status();
    std::thread commands(command_reader);
    while (!g_stop) plat_sleep_ms(100);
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
