// Linking probability against SNR: individual calls between two headless
// station processes through the channel simulator, many calls per point,
// every point its own simulator and station pair, all points at once.
//
//   air_link_probability [--calls N] [--seed S] [--out FILE] [--verbose] [--lp | --lp-al2]
//                        [--noise BAND] --channel NAME --snr LIST [--channel NAME --snr LIST ...]
//
// NAME is a simulator channel (awgn, good, moderate, poor, flutter,
// ale-poor); LIST is SNRs in dB in 3 kHz, comma-separated, or "clean" for
// no noise at all. BAND (for the lists after it) is "passband", the noise
// as the radio's filter leaves it (the default), or "white", white up to
// 24 kHz. --lp turns linking protection on at both stations (ENABLE LP
// with the key slots as they come: AL1); --lp-al2 does so at AL2, with a
// key whose level flags allow AL2 put in slot 0 of both stations (through
// the test station, air_station, whose @KEY line does that). Runs from the
// build directory (it finds chansim and hfstation-headless there, or
// beside itself).
//
// One trial: CALL BBB at AAA, neither station scanning, one channel and
// no scanning-call phase (SCL 0), so the call is one leading-call frame
// and one handshake. The call counts as linked when AAA logs LINKED for
// BBB and BBB logs LINKED for AAA (on the acknowledgement) within the
// handshake. After each trial both stations are killed back to idle,
// checked to be linked to nobody, and the channel is left quiet for a
// while, so no trial sees anything of the one before.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "air_bench_support.h"

namespace {

using Clock = std::chrono::steady_clock;

// The caller's listen-before-call on a channel for voice and data (ms):
// nothing goes on the air before it has passed.
constexpr double kListenBeforeCallMs = 2352;
// A call that has not ended this long after CALL counts as failed (a
// failed call logs FAILED about 8 s after CALL).
constexpr AirMs kTrialLimit(30000);
// After the caller's LINKED, the acknowledgement (three words, 1.2 s) has
// this long to reach the called station.
constexpr AirMs kAckLimit(6000);
// Quiet channel between trials, after both stations are back to idle:
// covers the audio still in the simulator's and the stations' buffers.
constexpr AirMs kSettle(2000);

// Linking protection on at both stations (--lp, --lp-al2), and at AL2.
bool g_lp = false;
bool g_al2 = false;
// The AL2 key: slot 0, level flags AL0 and AL2.
constexpr const char* kAl2KeyLine = "@KEY 0 C2284A 1CE7BE2F 5";
// Guards every Result: the points' threads count into them while the main
// thread writes the report so far.
std::mutex g_results;

struct Point {
    std::string channel;
    bool clean = false;  // no noise
    double snr = 0;
    bool white = false;  // noise white to 24 kHz
};

struct Result {
    Point point;
    int calls = 0;
    int linked = 0;                            // both stations logged LINKED
    int caller_only = 0;                       // the caller linked, the acknowledgement was lost
    int called_only = 0;                       // the called station linked, the caller did not
    int failed = 0;                            // the caller logged FAILED
    int aborted = 0;                           // of those: before its call went out (it heard something)
    int no_result = 0;                         // neither LINKED nor FAILED in time
    int not_idle = 0;                          // a station still linked after KILL
    std::vector<double> caller_ms, called_ms;  // CALL to each LINKED, linked trials
    std::string measured_snr;
    std::string error;
    bool done = false;
};

std::vector<std::string> station_setup(const std::string& own, const std::string& other) {
    std::vector<std::string> lines = air_station_setup(own, other);
    if (g_lp) lines.push_back("ENABLE LP");
    return lines;
}

bool wait_configured(AirStation& s) {
    AirProcess& c = s.console();
    if (!air_wait_sound_card(s)) return false;
    std::size_t from = c.line_count();
    if (g_al2) {
        s.command(kAl2KeyLine);
        if (!air_wait_line(c, from, "@KEY 0", AirMs(10000))) return false;
        from = c.line_count();
    }
    s.command("MYADDRESS");
    if (!air_wait_line(c, from, "* MY ADDRESS ", AirMs(10000))) return false;
    return air_wait_channel(s);
}

// Both stations back to idle and linked to nobody.
bool back_to_idle(AirStation& a, AirStation& b) {
    a.command("KILL");
    b.command("KILL");
    bool idle = true;
    for (AirStation* s : {&a, &b}) {
        const std::size_t from = s->console().line_count();
        s->command("LINKED");
        idle = air_wait_line(s->console(), from, "* SORRY NOT LINKED", AirMs(5000)) && idle;
    }
    return idle;
}

struct Trial {
    bool caller_linked = false, called_linked = false, failed = false;
    double caller_ms = 0, called_ms = 0, failed_ms = 0;
    std::size_t caller_from = 0, called_from = 0;  // console lines before the CALL
};

Trial run_trial(AirStation& a, AirStation& b) {
    Trial t;
    std::size_t ai = a.console().line_count(), bi = b.console().line_count();
    t.caller_from = ai;
    t.called_from = bi;
    const auto t0 = Clock::now();
    const auto ms = [&] { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); };
    a.command("CALL BBB");
    Clock::time_point ack_until{};
    for (;;) {
        for (const auto& l : a.console().lines_from(ai)) {
            ++ai;
            if (!t.caller_linked && l.find("[LINKED  ][BBB") != std::string::npos) {
                t.caller_linked = true;
                t.caller_ms = ms();
                ack_until = Clock::now() + kAckLimit;
            } else if (!t.failed && l.find("[FAILED  ][BBB") != std::string::npos) {
                t.failed = true;
                t.failed_ms = ms();
            }
        }
        for (const auto& l : b.console().lines_from(bi)) {
            ++bi;
            if (!t.called_linked && l.find("[LINKED  ][AAA") != std::string::npos) {
                t.called_linked = true;
                t.called_ms = ms();
            }
        }
        if (t.caller_linked && t.called_linked) break;
        if (t.failed && !t.caller_linked) break;
        if (t.caller_linked && Clock::now() > ack_until) break;
        if (Clock::now() - t0 > kTrialLimit) break;
        std::this_thread::sleep_for(AirMs(10));
    }
    return t;
}

void run_point(Result& r, int calls, int seed, bool verbose) {
    const Point& p = r.point;
    char name[64];
    if (p.clean) {
        std::snprintf(name, sizeof name, "%s clean", p.channel.c_str());
    } else {
        std::snprintf(name, sizeof name, "%s%s %.1f dB", p.channel.c_str(), p.white ? " white" : "", p.snr);
    }
    std::vector<std::string> options{"--channel", p.channel, "--seed", std::to_string(seed)};
    if (!p.clean) {
        options.push_back("--snr");
        options.push_back(std::to_string(p.snr));
        if (p.white) {
            options.push_back("--noise");
            options.push_back("white");
        }
    }
    const std::string program = g_al2 ? "air_station" : "hfstation-headless";
    AirPair pair;
    const AirPairStart started = air_start_pair(pair, options, station_setup("AAA", "BBB"), station_setup("BBB", "AAA"),
                                                program, wait_configured);
    if (started != AirPairStart::ok) {
        std::lock_guard<std::mutex> hold(g_results);
        r.error = started == AirPairStart::no_channel ? "chansim did not start" : "a station did not start";
        r.done = true;
        return;
    }
    AirChannel& air = *pair.air;
    AirStation& a = *pair.a;
    AirStation& b = *pair.b;
    for (int i = 0; i < calls; ++i) {
        const Trial t = run_trial(a, b);
        const bool idle = back_to_idle(a, b);
        std::unique_lock<std::mutex> hold(g_results);
        ++r.calls;
        if (!idle) ++r.not_idle;
        if (t.caller_linked && t.called_linked) {
            ++r.linked;
            r.caller_ms.push_back(t.caller_ms);
            r.called_ms.push_back(t.called_ms);
        } else if (t.caller_linked) {
            ++r.caller_only;
        } else if (t.called_linked) {
            ++r.called_only;
        } else if (t.failed) {
            ++r.failed;
            if (t.failed_ms < kListenBeforeCallMs + 500) ++r.aborted;
        } else {
            ++r.no_result;
        }
        if (verbose) {
            air_say("%s call %d: caller %s %.0f ms, called %s %.0f ms, %s %.0f ms%s\n", name, i + 1,
                    t.caller_linked ? "LINKED" : "-", t.caller_ms, t.called_linked ? "LINKED" : "-", t.called_ms,
                    t.failed ? "FAILED" : "-", t.failed_ms, idle ? "" : ", not idle after KILL");
            // What both stations printed during a call that did not link.
            if (!t.caller_linked || !t.called_linked) {
                for (const auto& l : a.console().lines_from(t.caller_from))
                    air_say("%s   caller: %s\n", name, l.c_str());
                for (const auto& l : b.console().lines_from(t.called_from))
                    air_say("%s   called: %s\n", name, l.c_str());
            }
        }
        const int so_far = r.calls, linked = r.linked;
        hold.unlock();
        if ((i + 1) % 10 == 0 && i + 1 < calls) air_say("%s: %d calls, %d linked\n", name, so_far, linked);
        std::this_thread::sleep_for(kSettle);
    }
    air.process().stop();
    std::lock_guard<std::mutex> hold(g_results);
    for (const auto& l : air.process().lines()) {
        const auto at = l.find("measured SNR ");
        if (at != std::string::npos) {
            const auto end = l.find(',', at);
            r.measured_snr = l.substr(at + 13, end == std::string::npos ? std::string::npos : end - at - 13);
        }
    }
    air_say("%s: done, %d of %d linked (%.0f %%)\n", name, r.linked, r.calls, 100.0 * r.linked / std::max(1, r.calls));
    r.done = true;
}

double requirement(const std::string& channel) {
    if (channel == "awgn") return 0;
    if (channel == "good") return 8.5;
    if (channel == "ale-poor" || channel == "poor") return 11;
    return NAN;
}

std::string channel_title(const std::string& c) {
    if (c == "awgn") return "white noise";
    if (c == "good") return "CCIR good (0.5 ms / 0.1 Hz)";
    if (c == "ale-poor") return "ALE poor (2.2 ms / 1 Hz)";
    if (c == "poor") return "CCIR poor (2 ms / 1 Hz)";
    if (c == "moderate") return "CCIR moderate (1 ms / 0.5 Hz)";
    if (c == "flutter") return "flutter (0.5 ms / 10 Hz)";
    return c;
}

std::string fmt(const char* f, auto... args) {
    char buf[256];
    std::snprintf(buf, sizeof buf, f, args...);
    return buf;
}

double median(std::vector<double> v) {
    if (v.empty()) return NAN;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// The SNR where P(link) first reaches `level`, going up in SNR, by linear
// interpolation between the two points around it.
std::string snr_for(const std::vector<const Result*>& pts, double level) {
    std::vector<const Result*> noisy;
    for (const Result* r : pts)
        if (!r->point.clean && r->calls > 0) noisy.push_back(r);
    if (noisy.empty()) return "-";
    std::sort(noisy.begin(), noisy.end(), [](auto x, auto y) { return x->point.snr < y->point.snr; });
    const auto prob = [](const Result* r) { return static_cast<double>(r->linked) / r->calls; };
    for (std::size_t i = 0; i < noisy.size(); ++i) {
        if (prob(noisy[i]) < level) continue;
        if (i == 0) return fmt("at most %.1f dB", noisy[0]->point.snr);
        const double s0 = noisy[i - 1]->point.snr, s1 = noisy[i]->point.snr;
        const double p0 = prob(noisy[i - 1]), p1 = prob(noisy[i]);
        return fmt("%.1f dB", s0 + (level - p0) * (s1 - s0) / (p1 - p0));
    }
    return fmt("above %.1f dB", noisy.back()->point.snr);
}

std::string report(const std::vector<Result>& results, int calls, int seed) {
    std::ostringstream o;
    o << fmt("Individual calls, %d per point, simulator seed %d; SNR in 3 kHz%s.\n\n", calls, seed,
             !g_lp   ? ""
             : g_al2 ? "; linking protection on (AL2)"
                     : "; linking protection on (AL1)");
    o << "| channel | SNR | calls | linked | P(link) | ack lost | FAILED (of which before sending) | no result | "
         "measured SNR |\n";
    o << "|---|---|---|---|---|---|---|---|---|\n";
    // A channel with noise white to 24 kHz is a channel of its own here.
    const auto key = [](const Point& p) { return p.white ? p.channel + "+white" : p.channel; };
    const auto title = [](const std::string& k) {
        const bool white = k.ends_with("+white");
        const std::string c = white ? k.substr(0, k.size() - 6) : k;
        return white ? channel_title(c) + ", noise white to 24 kHz" : channel_title(c);
    };
    std::vector<std::string> channels;
    for (const auto& r : results)
        if (std::find(channels.begin(), channels.end(), key(r.point)) == channels.end())
            channels.push_back(key(r.point));
    bool odd = false;
    for (const auto& c : channels) {
        for (const auto& r : results) {
            if (key(r.point) != c || r.calls == 0) continue;
            o << fmt("| %s | %s | %d | %d | %.2f | %d | %d (%d) | %d | %s |\n", title(c).c_str(),
                     r.point.clean ? "clean" : fmt("%.1f dB", r.point.snr).c_str(), r.calls, r.linked,
                     static_cast<double>(r.linked) / r.calls, r.caller_only, r.failed, r.aborted, r.no_result,
                     r.measured_snr.empty() ? "-" : r.measured_snr.c_str());
            if (r.called_only || r.not_idle || !r.error.empty()) odd = true;
        }
    }
    o << "\n| channel | 25 % | 50 % | 85 % | 95 % | required for 95 % |\n|---|---|---|---|---|---|\n";
    for (const auto& c : channels) {
        std::vector<const Result*> pts;
        for (const auto& r : results)
            if (key(r.point) == c) pts.push_back(&r);
        const double req = requirement(c.ends_with("+white") ? c.substr(0, c.size() - 6) : c);
        o << fmt("| %s | %s | %s | %s | %s | %s |\n", title(c).c_str(), snr_for(pts, 0.25).c_str(),
                 snr_for(pts, 0.50).c_str(), snr_for(pts, 0.85).c_str(), snr_for(pts, 0.95).c_str(),
                 std::isnan(req) ? "-" : fmt("%.1f dB", req).c_str());
    }
    for (const auto& r : results) {
        if (!r.point.clean || r.caller_ms.empty()) continue;
        const auto [cmin, cmax] = std::minmax_element(r.caller_ms.begin(), r.caller_ms.end());
        const auto [dmin, dmax] = std::minmax_element(r.called_ms.begin(), r.called_ms.end());
        o << fmt(
            "\nClean %s: CALL to the caller's LINKED %.2f s median (%.2f-%.2f), to the called station's "
            "LINKED %.2f s median (%.2f-%.2f), %zu calls; less the %.2f s listen-before-call.\n",
            r.point.channel.c_str(), median(r.caller_ms) / 1000, *cmin / 1000, *cmax / 1000, median(r.called_ms) / 1000,
            *dmin / 1000, *dmax / 1000, r.caller_ms.size(), kListenBeforeCallMs / 1000);
    }
    if (odd) {
        o << "\nIrregular trials:\n";
        for (const auto& r : results) {
            if (!(r.called_only || r.not_idle || !r.error.empty())) continue;
            o << fmt("- %s %s: only the called station linked %d, not idle after KILL %d%s%s\n",
                     r.point.channel.c_str(), r.point.clean ? "clean" : fmt("%.1f dB", r.point.snr).c_str(),
                     r.called_only, r.not_idle, r.error.empty() ? "" : ", error: ", r.error.c_str());
        }
    }
    return o.str();
}

int usage() {
    std::fprintf(stderr,
                 "usage: air_link_probability [--calls N] [--seed S] [--out FILE] [--verbose] [--lp | --lp-al2]\n"
                 "         [--noise BAND] --channel NAME --snr LIST [--channel NAME --snr LIST ...]\n"
                 "  BAND: passband (default) or white (white to 24 kHz), for the lists after it\n"
                 "  NAME: awgn, good, moderate, poor, flutter, ale-poor\n"
                 "  LIST: SNRs in dB in 3 kHz, comma-separated; \"clean\" for no noise\n");
    return 2;
}

// Runs where the build's programs are: the working directory, or the
// directory this program is in.
bool find_programs() {
    if (!air_program("chansim").empty() && !air_program("hfstation-headless").empty()) return true;
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || chdir(self.parent_path().c_str()) != 0) return false;
    return !air_program("chansim").empty() && !air_program("hfstation-headless").empty();
}

}  // namespace

int main(int argc, char** argv) {
    int calls = 100, seed = 1;
    bool verbose = false;
    std::string out, channel;
    bool white = false;
    std::vector<Point> points;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool has = i + 1 < argc;
        if (a == "--calls" && has) {
            calls = std::atoi(argv[++i]);
        } else if (a == "--seed" && has) {
            seed = std::atoi(argv[++i]);
        } else if (a == "--out" && has) {
            out = std::filesystem::absolute(argv[++i]).string();
        } else if (a == "--verbose") {
            verbose = true;
        } else if (a == "--noise" && has) {
            const std::string band = argv[++i];
            if (band != "white" && band != "passband") return usage();
            white = band == "white";
        } else if (a == "--lp") {
            g_lp = true;
        } else if (a == "--lp-al2") {
            g_lp = g_al2 = true;
        } else if (a == "--channel" && has) {
            channel = argv[++i];
        } else if (a == "--snr" && has && !channel.empty()) {
            std::stringstream list(argv[++i]);
            for (std::string s; std::getline(list, s, ',');) {
                Point p;
                p.channel = channel;
                p.white = white;
                if (s == "clean") {
                    p.clean = true;
                } else {
                    char* end = nullptr;
                    p.snr = std::strtod(s.c_str(), &end);
                    if (s.empty() || *end != 0) return usage();
                }
                points.push_back(p);
            }
        } else {
            return usage();
        }
    }
    if (points.empty() || calls <= 0) return usage();
    if (!find_programs() || (g_al2 && air_program("air_station").empty())) {
        std::fprintf(
            stderr,
            "air_link_probability: chansim and hfstation-headless not found; run it from the build directory\n");
        return 1;
    }
    // A station that dies closes its pipe; the write must not kill us.
    signal(SIGPIPE, SIG_IGN);

    std::vector<Result> results(points.size());
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < points.size(); ++i) {
        results[i].point = points[i];
        threads.emplace_back([&, i] { run_point(results[i], calls, seed, verbose); });
        // The stations start one after another rather than all at once.
        std::this_thread::sleep_for(AirMs(200));
    }
    // The report so far goes to the file every minute, so a run cut short
    // still leaves its counts.
    std::thread writer([&] {
        for (;;) {
            for (int s = 0; s < 600; ++s) {
                std::this_thread::sleep_for(AirMs(100));
                std::lock_guard<std::mutex> hold(g_results);
                if (std::all_of(results.begin(), results.end(), [](const Result& r) { return r.done; })) return;
            }
            if (out.empty()) continue;
            std::lock_guard<std::mutex> hold(g_results);
            std::ofstream f(out);
            f << "(partial)\n" << report(results, calls, seed);
        }
    });
    for (auto& t : threads) t.join();
    writer.join();

    const std::string text = report(results, calls, seed);
    std::printf("%s", text.c_str());
    if (!out.empty()) {
        std::ofstream f(out);
        f << text;
        if (!f) {
            std::fprintf(stderr, "air_link_probability: could not write %s\n", out.c_str());
            return 1;
        }
    }
    for (const auto& r : results)
        if (!r.error.empty()) return 1;
    return 0;
}
