// The link-quality SINAD a station measures of soundings carried through
// the channel simulator at known SNRs, beside the SNR the simulator
// prints for each of them.
//
//   air_sounding_sinad [--soundings N] [--seed S] [--passband F] [--verbose] --snr LIST
//
// LIST is SNRs in dB in 3 kHz, comma-separated, on the simulator's awgn
// channel; F its --passband (ssb when not given). Runs from the build
// directory (it finds chansim and air_station there).
//
// One sounding: a fresh simulator and a fresh pair AAA and BBB, both
// scanning, AAA sounding on its minute (brought forward by the test
// station's @MINUTE). BBB's link-quality cell for AAA starts unmeasured,
// so after the one sounding it holds that sounding's figure alone (the
// cell averages in later figures). The SINAD is BBB's log line of the
// sounding ("SN"), checked against its cell. The SNR is the simulator's
// own line for AAA's transmission, "as received" at station 2. Every
// point runs in its own thread, the soundings of a point one after
// another.
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "air_bench_support.h"

namespace {

struct Result {
    double snr = 0;
    std::vector<double> sinad;     // BBB's figure, a sounding each
    std::vector<double> received;  // the simulator's SNR as received at station 2
    int lost = 0;                  // not heard, or not measured
};

// The SINAD field of BBB's cell for AAA on channel 1 ("OTHER  BER SINAD
// ..."), or -1 when unmeasured or not read.
int other_sinad(AirStation& s) {
    const std::size_t from = s.console().line_count();
    s.command("OTHER AAA 1");
    if (!air_wait_line(s.console(), from, "BER    SINAD    MP    AGE", AirMs(5000))) return -1;
    for (int tries = 0; tries < 100; ++tries) {
        for (const auto& l : s.console().lines_from(from)) {
            std::istringstream in(l);
            std::string name, ber, sinad;
            if (!(in >> name >> ber >> sinad) || name != "OTHER") continue;
            if (sinad.empty() || sinad.find_first_not_of("0123456789") != std::string::npos) return -1;
            return std::atoi(sinad.c_str());
        }
        std::this_thread::sleep_for(AirMs(20));
    }
    return -1;
}

// "as received X dB" of the simulator's line for station 1's transmission
// heard at station 2; the largest when there are several lines.
bool received_snr(AirProcess& sim, double* snr) {
    bool found = false;
    for (const auto& l : sim.lines()) {
        if (l.find("chansim: transmission: station 1 ") == std::string::npos) continue;
        const std::size_t at = l.find("at station 2 SNR");
        if (at == std::string::npos) continue;
        const std::size_t r = l.find("(as received ", at);
        if (r == std::string::npos) continue;
        const double v = std::strtod(l.c_str() + r + 13, nullptr);
        if (!found || v > *snr) *snr = v;
        found = true;
    }
    return found;
}

bool configure(AirStation& s) {
    if (!air_wait_sound_card(s)) return false;
    std::size_t from = s.console().line_count();
    s.command("MYADDRESS");
    if (!air_wait_line(s.console(), from, "* MY ADDRESS ", AirMs(10000)) || !air_wait_channel(s)) return false;
    from = s.console().line_count();
    s.command("START");
    return air_wait_line(s.console(), from, "SCANNING STARTED", AirMs(10000));
}

bool verbose = false;

void run_point(Result& r, int soundings, int seed, const std::string& passband) {
    for (int n = 0; n < soundings; ++n) {
        AirPair pair;
        char snr[32];
        std::snprintf(snr, sizeof snr, "%g", r.snr);
        const std::vector<std::string> channel{"--channel",  "awgn",  "--snr", snr, "--seed", std::to_string(seed + n),
                                               "--passband", passband};
        std::vector<std::string> a = air_station_setup("AAA", "BBB");
        a.insert(a.begin() + 2, {"ENABLE SOUNDING", "SET SOUNDING 1"});
        if (air_start_pair(pair, channel, a, air_station_setup("BBB", "AAA"), "air_station", configure) !=
            AirPairStart::ok) {
            air_say("%g dB: sounding %d: the simulator or a station did not start\n", r.snr, n);
            ++r.lost;
            continue;
        }
        std::string line;
        for (int minute = 0; minute < 3 && line.empty(); ++minute) {
            pair.a->command("@MINUTE");
            line = pair.b->console().wait_for("[TIS][AAA", AirMs(60000));
        }
        const bool heard = !line.empty();
        // The log line's figure ("... BER 30 SN 11") and the cell's agree.
        const std::size_t sn = line.rfind(" SN ");
        const int logged = sn == std::string::npos ? -1 : std::atoi(line.c_str() + sn + 4);
        const int sinad = heard && other_sinad(*pair.b) == logged ? logged : -1;
        // The simulator prints the transmission once it has ended.
        double rx = 0;
        if (heard) air_wait_line(pair.air->process(), 0, "chansim: transmission: station 1 ", AirMs(10000));
        if (sinad < 0 || !received_snr(pair.air->process(), &rx)) {
            air_say("%g dB: sounding %d: %s\n", r.snr, n, heard ? "heard, not measured" : "not heard");
            if (verbose)
                air_say("%s----\n%s----\n%s", pair.a->console().text().c_str(), pair.b->console().text().c_str(),
                        pair.air->process().text().c_str());
            ++r.lost;
            continue;
        }
        r.sinad.push_back(sinad);
        r.received.push_back(rx);
        air_say("%g dB: sounding %d: SNR as received %.2f dB, SINAD %d dB\n", r.snr, n, rx, sinad);
    }
}

double mean(const std::vector<double>& v) {
    double s = 0;
    for (double x : v) s += x;
    return v.empty() ? 0 : s / static_cast<double>(v.size());
}

int usage() {
    std::fprintf(stderr,
                 "usage: air_sounding_sinad [--soundings N] [--seed S] [--passband F] [--verbose] --snr LIST\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    int soundings = 6, seed = 1;
    std::string passband = "ssb";
    std::vector<Result> results;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool has = i + 1 < argc;
        if (a == "--soundings" && has) {
            soundings = std::atoi(argv[++i]);
        } else if (a == "--seed" && has) {
            seed = std::atoi(argv[++i]);
        } else if (a == "--verbose") {
            verbose = true;
        } else if (a == "--passband" && has) {
            passband = argv[++i];
        } else if (a == "--snr" && has) {
            std::stringstream list(argv[++i]);
            for (std::string s; std::getline(list, s, ',');) {
                char* end = nullptr;
                Result r;
                r.snr = std::strtod(s.c_str(), &end);
                if (s.empty() || *end != 0) return usage();
                results.push_back(r);
            }
        } else {
            return usage();
        }
    }
    if (results.empty() || soundings <= 0) return usage();
    if (air_program("chansim").empty() || air_program("air_station").empty()) {
        std::fprintf(stderr,
                     "air_sounding_sinad: chansim and air_station not found; run it from the build directory\n");
        return 1;
    }
    // A station that dies closes its pipe; the write must not kill us.
    signal(SIGPIPE, SIG_IGN);
    std::vector<std::thread> threads;
    for (auto& r : results) {
        threads.emplace_back([&r, soundings, seed, &passband] { run_point(r, soundings, seed, passband); });
        std::this_thread::sleep_for(AirMs(200));
    }
    for (auto& t : threads) t.join();

    std::printf("passband %s, awgn, %d soundings a point, seeds %d on\n", passband.c_str(), soundings, seed);
    std::printf("| SNR set | SNR as received (mean, min-max) | SINAD mean | min | max | count |\n");
    std::printf("|---|---|---|---|---|---|\n");
    for (const auto& r : results) {
        if (r.sinad.empty()) {
            std::printf("| %g dB | - | - | - | - | 0 (%d lost) |\n", r.snr, r.lost);
            continue;
        }
        const auto [rlo, rhi] = std::minmax_element(r.received.begin(), r.received.end());
        const auto [slo, shi] = std::minmax_element(r.sinad.begin(), r.sinad.end());
        std::printf("| %g dB | %.2f dB (%.2f-%.2f) | %.1f dB | %.0f dB | %.0f dB | %zu", r.snr, mean(r.received), *rlo,
                    *rhi, mean(r.sinad), *slo, *shi, r.sinad.size());
        if (r.lost > 0) std::printf(" (%d lost)", r.lost);
        std::printf(" |\n");
    }
    return 0;
}
