#include "air_bench_support.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

std::mutex g_print;

}  // namespace

void air_say(const char* fmt, ...) {
    std::lock_guard<std::mutex> hold(g_print);
    va_list args;
    va_start(args, fmt);
    std::vfprintf(stderr, fmt, args);
    va_end(args);
    std::fflush(stderr);
}

bool air_wait_line(AirProcess& p, std::size_t from, const std::string& text, AirMs timeout) {
    const auto until = Clock::now() + timeout;
    for (;;) {
        for (const auto& l : p.lines_from(from))
            if (l.find(text) != std::string::npos) return true;
        if (Clock::now() > until) return false;
        std::this_thread::sleep_for(AirMs(20));
    }
}

std::vector<std::string> air_station_setup(const std::string& own, const std::string& other) {
    return {"ADD OWN " + own, "ADD OTHER " + other, "ADD CHANNELS 7102000", "SET MYADDRESS " + own,
            // A one-channel call to a station that is not scanning: no
            // scanning-call phase before the leading call.
            "SET SCL 0"};
}

bool air_wait_sound_card(AirStation& s) {
    return !s.console().wait_for("Soundcard Output: stream tx", AirMs(10000), true).empty();
}

bool air_wait_channel(AirStation& s) {
    for (int tries = 0; tries < 50; ++tries) {
        const std::size_t from = s.console().line_count();
        s.command("CHANNELS");
        if (air_wait_line(s.console(), from, "01 7102000  Hz USB", AirMs(200))) return true;
    }
    return false;
}

AirPairStart air_start_pair(AirPair& pair, const std::vector<std::string>& channel,
                            const std::vector<std::string>& setup_a, const std::vector<std::string>& setup_b,
                            const std::string& program, const std::function<bool(AirStation&)>& configure) {
    pair.air = std::make_unique<AirChannel>(pair.dir, 2, channel);
    if (!pair.air->ready()) return AirPairStart::no_channel;
    pair.a = std::make_unique<AirStation>(pair.dir, *pair.air, 1, "a", setup_a, program);
    pair.b = std::make_unique<AirStation>(pair.dir, *pair.air, 2, "b", setup_b, program);
    if (!pair.a->started() || !pair.b->started() || !configure(*pair.a) || !configure(*pair.b))
        return AirPairStart::no_station;
    return AirPairStart::ok;
}
