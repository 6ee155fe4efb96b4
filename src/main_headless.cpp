// The station without its window: the console goes to standard output and
// the station runs until SIGINT or SIGTERM.
#include <csignal>
#include <cstdio>

#include "audio/snd.h"
#include "core/con.h"
#include "core/db.h"
#include "core/engine.h"
#include "core/timer.h"
#include "radio/radio.h"
#include "platform/plat_time.h"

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
    while (!g_stop) plat_sleep_ms(100);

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
