// Throughput of the FS-1052 data link between two station processes
// through the channel simulator: one file sent by the file transfer from
// AAA to BBB over the serial-tone modem, timed from its SENDING line to
// its confirmation, every point its own simulator and station pair, all
// points at once.
//
//   air_fs1052_transfer [--bytes N] [--start MODE] [--seed S] [--limit S] [--verbose] [--timeline]
//                       [--log DIR] [--air OPTION]... POINT...
//
// POINT is one of (the SNR is that of the modem's frames at the other
// station, in 3 kHz)
//   clean      no fading, the simulator's background floor (frames at 35 dB)
//   white10    white noise, frames at 10 dB
//   poor15     CCIR poor (2 paths, 2 ms, 1 Hz), frames at 15 dB
//   poor10     CCIR poor, frames at 10 dB
//   ppm100     as clean, the two sound cards' clocks 100 ppm apart
//                (+50 and -50 ppm against the air)
// The file is N bytes (default 20,000) of a seeded generator, the data
// link starts at MODE (default 2400S) with 100-byte frames and its other
// settings as stored. Each point reports the time, the throughput against
// the start rate, the rate steps the link logged and the rate it settled
// on, and whether the saved file is the one sent. --timeline prints, as
// they come, the machines' steps that mark the exchange (transmissions
// asked for and ended, frames taken) at both stations, in seconds from
// SENDING. --log writes every console line of both stations, each with
// the seconds from SENDING at which it was read, to DIR/POINT-sSEED-a.log
// and -b.log (lines before SENDING are stamped 0), the modem's events
// among them (MODEM SYNC, SYNC LOST, TX START, TX DONE), and the
// simulator's lines (each transmission with its SNR at the other station)
// to -air.log. Each --air adds one word to the simulator's options
// (--air --passband --air wide). Runs from the build
// directory (it finds chansim and air_station there).
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "air_bench_support.h"

namespace {

using Clock = std::chrono::steady_clock;

// The simulator's --snr sets each receiver's noise floor against a
// full-scale tone; the station's serial-tone frames leave kModemUnderTone
// below that (the simulator reports them at -8.0 dBFS, the ALE tones at
// -3.1), so a point's SNR, that of the modem's frames, puts the floor
// that much lower. The simulator's own report of each transmission's SNR
// at the other station is the check: the table shows the range it gave
// for the data link's transmissions.
constexpr double kModemUnderTone = 5.0;

struct Point {
    const char* name;
    const char* channel;  // the simulator's channel, "" for none
    double modem_snr_db;  // NaN: the simulator's default floor
    const char* ppm;      // the sound cards' clocks, "" for the air's
};

const std::vector<Point> kPoints = {
    {"clean", "", NAN, ""},       {"white10", "white", 10.0, ""}, {"poor15", "poor", 15.0, ""},
    {"poor10", "poor", 10.0, ""}, {"ppm100", "", NAN, "50,-50"},
};

std::vector<std::string> channel_options(const Point& p) {
    std::vector<std::string> o;
    if (*p.channel != '\0') o.insert(o.end(), {"--channel", p.channel});
    if (!std::isnan(p.modem_snr_db)) {
        char snr[32];
        std::snprintf(snr, sizeof snr, "%.1f", p.modem_snr_db + kModemUnderTone);
        o.insert(o.end(), {"--snr", snr});
    }
    if (*p.ppm != '\0') o.insert(o.end(), {"--ppm", p.ppm});
    return o;
}

struct Options {
    int bytes = 20000;
    std::string start = "2400S";
    int seed = 1;
    int limit_s = 1200;
    bool verbose = false;
    bool timeline = false;
    std::string log_dir;
    std::vector<std::string> air;  // more of the simulator's options
};

// The machines' steps that mark the time line: a message started (13), a
// control frame taken (16), the first data frame of a reception (17), a
// series' end (18), a transmission asked for (30 to 32) and finished (22).
bool timeline_step(const std::string& l) {
    if (l.rfind("DSM STATE ", 0) != 0 && l.rfind("LSM STATE ", 0) != 0) return false;
    if (l.rfind("LSM", 0) == 0)
        return l.ends_with("EVENT 30") || l.ends_with("EVENT 31") || l.ends_with("EVENT 32") || l.ends_with("EVENT 22");
    return l.ends_with("EVENT 13") || l.ends_with("EVENT 16") || l.ends_with("EVENT 18") || l.ends_with("EVENT 17");
}

struct Result {
    std::string point;
    std::string error;
    bool confirmed = false, failed = false, intact = false;
    double seconds = 0;              // SENDING to the confirmation or the failure
    std::vector<std::string> steps;  // the link's rate steps, in order
    std::string settled;
    int series = 0;  // series the sender sent (BLOCKS SENT lines)
    // The simulator's SNR of the data link's transmissions at the other
    // station, lowest and highest (NaN: none reported).
    double snr_low = NAN, snr_high = NAN;
};

// The SNR at the receiving station from a simulator line "chansim:
// transmission: ... at station N SNR X dB in 3 kHz ...", NaN for another.
double reported_snr(const std::string& l) {
    const std::size_t at = l.find(" SNR ");
    if (l.rfind("chansim: transmission:", 0) != 0 || at == std::string::npos) return NAN;
    return std::atof(l.c_str() + at + 5);
}

bool command(AirStation& s, const std::string& line) {
    const std::size_t from = s.console().line_count();
    s.command(line);
    return air_wait_line(s.console(), from, line.substr(0, line.find(' ', 1)), AirMs(10000));
}

bool configured(AirStation& s, const Options& o) {
    if (!air_wait_sound_card(s) || !air_wait_channel(s)) return false;
    // Channel 1, which may transmit, as the operator selects it before the
    // call (a station only set up sits on channel 0, which only receives).
    AirProcess& c = s.console();
    s.command("SET CHANNELS 1");
    for (int tries = 0;; ++tries) {
        const std::size_t from = c.line_count();
        s.command("@CHANNEL");
        if (air_wait_line(c, from, "@CHANNEL 1 TX", AirMs(200))) break;
        if (tries == 49) return false;
    }
    for (const std::string& line : {std::string("@MODEM USE 1"), std::string("@TRACE"), std::string("@BEARER MODEM"),
                                    std::string("@IMMEDIATE 0"), std::string("@PROTOCOL FS1052"), "@START " + o.start})
        if (!command(s, line)) return false;
    // The modem's events go into the log beside the machines' steps.
    if (!o.log_dir.empty() && !command(s, "@MODEM EVENTS")) return false;
    return true;
}

std::vector<char> file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void run_point(const Point& p, const Options& o, Result& r) {
    r.point = p.name;
    std::vector<std::string> channel = channel_options(p);
    channel.insert(channel.end(), o.air.begin(), o.air.end());
    channel.insert(channel.end(), {"--seed", std::to_string(o.seed)});
    AirPair pair;
    const AirPairStart started =
        air_start_pair(pair, channel, air_station_setup("AAA", "BBB"), air_station_setup("BBB", "AAA"), "air_station",
                       [&](AirStation& s) { return configured(s, o); });
    if (started != AirPairStart::ok) {
        r.error = started == AirPairStart::no_channel ? "chansim did not start" : "stations not configured";
        return;
    }
    AirStation& a = *pair.a;
    AirStation& b = *pair.b;
    ::mkdir((b.dir() + "/download").c_str(), 0755);
    a.command("CALL BBB");
    if (a.console().wait_for("[LINKED  ][BBB", AirMs(60000)).empty() ||
        b.console().wait_for("[LINKED  ][AAA", AirMs(60000)).empty()) {
        r.error = "not linked";
        return;
    }
    std::mt19937 rng(static_cast<unsigned>(o.seed));
    std::vector<char> sent(static_cast<std::size_t>(o.bytes));
    for (char& c : sent) c = static_cast<char>(rng() & 0xFF);
    const std::string path = a.dir() + "/file.bin";
    std::ofstream(path, std::ios::binary).write(sent.data(), static_cast<std::streamsize>(sent.size()));
    a.command("@FILE BBB " + path);
    if (a.console().wait_for("[SENDING] " + path, AirMs(30000)).empty()) {
        r.error = "not sent";
        return;
    }
    const auto t0 = Clock::now();
    std::FILE* log_a = nullptr;
    std::FILE* log_b = nullptr;
    std::FILE* log_air = nullptr;
    if (!o.log_dir.empty()) {
        const std::string base = o.log_dir + "/" + p.name + "-s" + std::to_string(o.seed);
        log_a = std::fopen((base + "-a.log").c_str(), "w");
        log_b = std::fopen((base + "-b.log").c_str(), "w");
        log_air = std::fopen((base + "-air.log").c_str(), "w");
    }
    std::size_t log_seen_a = 0, log_seen_b = 0, log_seen_air = 0;
    const auto write_log = [&](std::FILE* f, AirProcess& s, std::size_t& from, double t) {
        for (const std::string& l : s.lines_from(from)) {
            ++from;
            if (f != nullptr) std::fprintf(f, "%9.3f %s\n", t, l.c_str());
        }
    };
    std::size_t seen = 0, seen_b = b.console().line_count(), seen_air = pair.air->process().line_count();
    bool in_series = false;
    const auto at = [&] { return std::chrono::duration<double>(Clock::now() - t0).count(); };
    const auto until = t0 + std::chrono::seconds(o.limit_s);
    while (!r.confirmed && !r.failed && Clock::now() < until) {
        for (const std::string& l : pair.air->process().lines_from(seen_air)) {
            ++seen_air;
            const double snr = reported_snr(l);
            if (std::isnan(snr)) continue;
            if (!(snr >= r.snr_low)) r.snr_low = snr;
            if (!(snr <= r.snr_high)) r.snr_high = snr;
        }
        if (log_a != nullptr) write_log(log_a, a.console(), log_seen_a, at());
        if (log_b != nullptr) write_log(log_b, b.console(), log_seen_b, at());
        if (log_air != nullptr) write_log(log_air, pair.air->process(), log_seen_air, at());
        for (const std::string& l : b.console().lines_from(seen_b)) {
            ++seen_b;
            if (!o.timeline || !timeline_step(l)) continue;
            const bool data = l.ends_with("EVENT 17");
            if (data && in_series) continue;
            in_series = data;
            air_say("%s %8.2f B %s\n", p.name, at(), l.c_str());
        }
        for (const std::string& l : a.console().lines_from(seen)) {
            ++seen;
            if (o.timeline && timeline_step(l) && !l.ends_with("EVENT 17"))
                air_say("%s %8.2f A %s\n", p.name, at(), l.c_str());
            if (l.find("[FS-1052 Message Confirm ID 0 BBB]") != std::string::npos) r.confirmed = true;
            if (l.find("[FS-1052 Message ID 0 failed BBB]") != std::string::npos) r.failed = true;
            if (l.rfind("DATA RATE ", 0) == 0 && l.find(" TO ") != std::string::npos) {
                r.steps.push_back(l.substr(10));
                if (o.verbose)
                    air_say("%s: %.0f s %s\n", p.name, std::chrono::duration<double>(Clock::now() - t0).count(),
                            l.c_str());
            }
            if (l.rfind("BLOCKS SENT ", 0) == 0) ++r.series;
        }
        if (!r.confirmed && !r.failed) std::this_thread::sleep_for(AirMs(20));
    }
    r.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    for (auto [f, proc, from] :
         {std::tuple{log_a, &a.console(), &log_seen_a}, std::tuple{log_b, &b.console(), &log_seen_b},
          std::tuple{log_air, &pair.air->process(), &log_seen_air}}) {
        if (f == nullptr) continue;
        write_log(f, *proc, *from, at());
        std::fclose(f);
    }
    if (o.verbose)
        air_say("%s: %.0f s %s\n", p.name, r.seconds, r.confirmed ? "confirmed" : r.failed ? "failed" : "no end");
    r.settled = o.start;
    for (const std::string& s : r.steps) {
        const std::size_t to = s.find(" TO ");
        const std::size_t colon = s.find(':', to);
        r.settled = s.substr(to + 4, colon == std::string::npos ? std::string::npos : colon - to - 4);
    }
    if (r.confirmed && !b.console().wait_for("[SAVED] download/file.bin", AirMs(20000), true).empty())
        r.intact = file_bytes(b.dir() + "/download/file.bin") == sent;
    if (!r.confirmed && !r.failed) r.error = "no end within the limit";
}

int start_bps(const std::string& mode) { return std::atoi(mode.c_str()); }

}  // namespace

int main(int argc, char** argv) {
    Options o;
    std::vector<const Point*> points;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool more = i + 1 < argc;
        if (a == "--bytes" && more) o.bytes = std::atoi(argv[++i]);
        else if (a == "--start" && more) o.start = argv[++i];
        else if (a == "--seed" && more) o.seed = std::atoi(argv[++i]);
        else if (a == "--limit" && more) o.limit_s = std::atoi(argv[++i]);
        else if (a == "--verbose") o.verbose = true;
        else if (a == "--timeline") o.timeline = true;
        else if (a == "--log" && more) o.log_dir = argv[++i];
        else if (a == "--air" && more) o.air.emplace_back(argv[++i]);
        else {
            const Point* found = nullptr;
            for (const Point& p : kPoints)
                if (a == p.name) found = &p;
            if (found == nullptr) {
                std::fprintf(
                    stderr,
                    "usage: air_fs1052_transfer [--bytes N] [--start MODE] [--seed S] [--limit S] "
                    "[--verbose] [--timeline] [--log DIR] [--air OPTION]... clean|white10|poor15|poor10|ppm100 ...\n");
                return 2;
            }
            points.push_back(found);
        }
    }
    if (points.empty() || o.bytes <= 0 || start_bps(o.start) <= 0) {
        std::fprintf(stderr, "no points, or a bad --bytes or --start\n");
        return 2;
    }
    std::vector<Result> results(points.size());
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < points.size(); ++i)
        threads.emplace_back([&, i] { run_point(*points[i], o, results[i]); });
    for (std::thread& t : threads) t.join();

    const double modem_bytes_per_s = start_bps(o.start) / 8.0;
    std::printf("%d bytes from %s, seed %d\n", o.bytes, o.start.c_str(), o.seed);
    std::printf("| point | frames' SNR | end | s | B/s | of %s | series | settled on | steps |\n", o.start.c_str());
    std::printf("|---|---|---|---|---|---|---|---|---|\n");
    int bad = 0;
    for (const Result& r : results) {
        std::string end =
            r.error.empty() ? (r.confirmed ? (r.intact ? "confirmed" : "confirmed, FILE DIFFERS") : "failed") : r.error;
        if (!r.error.empty() || (r.confirmed && !r.intact)) ++bad;
        const double rate = r.confirmed ? o.bytes / r.seconds : 0.0;
        std::string steps;
        for (const std::string& s : r.steps) steps += (steps.empty() ? "" : "; ") + s;
        char snr[48] = "none reported";
        if (!std::isnan(r.snr_low)) std::snprintf(snr, sizeof snr, "%.1f to %.1f dB", r.snr_low, r.snr_high);
        std::printf("| %s | %s | %s | %.1f | %.0f | %.0f %% | %d | %s | %s |\n", r.point.c_str(), snr, end.c_str(),
                    r.seconds, rate, 100.0 * rate / modem_bytes_per_s, r.series, r.settled.c_str(),
                    steps.empty() ? "none" : steps.c_str());
    }
    return bad == 0 ? 0 : 1;
}
