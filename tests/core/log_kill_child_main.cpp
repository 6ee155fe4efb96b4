// The station side of the daily log's kill -9 test: a program of its own,
// started afresh by the test rather than forked from the test process,
// whose threads a fork would not carry over. It opens the day's logs in
// the current folder with the test's clock, prints numbered lines for ever
// and tells the test through the pipe descriptor it is given when it
// printed each: {line number, steady clock in ns}.
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>

#include "core/con.h"
#include "core/db.h"
#include "platform/plat_time.h"
#include "station/wiring.h"

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const int fd = std::atoi(argv[1]);
    const std::time_t now = static_cast<std::time_t>(std::atoll(argv[2]));
    station_wire();
    db_default_all();
    plat_set_clock([now] { return now; });
    db_config()->log_to_disk = 1;
    log_open_daily();
    for (int i = 0;; ++i) {
        con_print("[KILL TEST LINE %06d]\n", i);
        const struct {
            int number;
            std::int64_t at_ns;
        } r{i, std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
                   .count()};
        if (::write(fd, &r, sizeof r) != sizeof r) return 3;
        ::usleep(500);
    }
}
