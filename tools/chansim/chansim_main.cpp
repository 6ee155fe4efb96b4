// chansim: the HF channel between station processes.
//
//   chansim [options] DIR STATIONS
//       makes (when missing) the FIFOs DIR/stationN.tx and DIR/stationN.rx
//       for N = 1 .. STATIONS; station N runs with HFSTATION_AUDIO=stream,
//       HFSTATION_AUDIO_TX=DIR/stationN.tx, HFSTATION_AUDIO_RX=DIR/stationN.rx.
//   chansim [options] --fd TX,RX [--fd TX,RX ...]
//       inherited descriptors: TX carries a station's transmit audio to
//       the simulator, RX its receive audio back.
//
// The stations' own paced sound cards set the pace: a block of the channel
// is mixed once every station on the air has sent it (chansim_relay.h).
// It prints "chansim: ready" once the streams are open, runs until SIGINT,
// SIGTERM or --seconds of mixed audio, and then prints its counts.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chansim_relay.h"

namespace {

std::atomic<bool> g_stop{false};

void on_signal(int) { g_stop.store(true); }

const char kUsage[] =
    "usage: chansim [options] DIR STATIONS\n"
    "       chansim [options] --fd TX,RX --fd TX,RX ...\n"
    "options:\n"
    "  --channel NAME  awgn or white (default), good, moderate, poor, flutter,\n"
    "                  ale-poor, 2ms-0.5hz, 2ms-5hz, 5ms-1hz, 5ms-5hz\n"
    "  --delay MS      two fading paths this far apart (with --spread)\n"
    "  --spread HZ     Doppler spread, two sigma\n"
    "  --fading MODEL  each fading path's gain: filtered (Gaussian noise through\n"
    "                  a Gaussian filter, the default) or sos (a sum of 32\n"
    "                  sinusoids of Gaussian-drawn Doppler frequencies)\n"
    "  --snr DB        each receiver's noise floor: a full-scale tone as sent\n"
    "                  arrives this many dB above it in 3 kHz (default: none)\n"
    "  --loss A-B:DB   a path loss of DB between stations A and B (from 1),\n"
    "                  both ways; repeat for more pairs (default 0 dB)\n"
    "  --noise BAND    passband: the noise as the radio's filter leaves it\n"
    "                  (default); white: white up to 24 kHz\n"
    "  --offset HZ     frequency offset\n"
    "  --seed N        seed of the noise and fading (default 1)\n"
    "  --level DB      received level of a full-scale tone (default: 18 dB headroom)\n"
    "  --ppm N[,N...]  each station's sound-card clock against the air's, in ppm\n"
    "                  (fast when positive), stations in order (default 0)\n"
    "  --drift PPM[,S] each clock wandering up to PPM either side of its own,\n"
    "                  over a period of S seconds (default 300)\n"
    "  --radio R[,R...] each station's radio, stations in order: none (the\n"
    "                  default), or MODEL[/KEYUP_MS[/PPM]], a simulated\n"
    "                  transceiver on a pseudo-terminal (ic-746, ic-7000,\n"
    "                  ts-2000, ts-480) with its key-up time (default 20 ms)\n"
    "                  and frequency error; its path is printed before ready\n"
    "  --seconds S     stop after S seconds of audio\n";

template <typename T>
bool parse_number(std::string_view text, T* out) {
    const char* end = text.data() + text.size();
    const auto r = std::from_chars(text.data(), end, *out);
    return r.ec == std::errc() && r.ptr == end;
}

// One station's radio: "none", or MODEL[/KEYUP_MS[/PPM]]. False when the
// text is not one.
bool parse_radio(std::string_view text, std::optional<ChansimRadioOptions>* out) {
    if (text == "none") {
        out->reset();
        return true;
    }
    ChansimRadioOptions o;
    const std::size_t slash = text.find('/');
    o.model = std::string(text.substr(0, slash));
    if (slash != std::string_view::npos) {
        std::string_view rest = text.substr(slash + 1);
        const std::size_t slash2 = rest.find('/');
        double ms = 0.0;
        if (!parse_number(rest.substr(0, slash2), &ms) || !(ms >= 0.0 && ms <= 10000.0)) return false;
        o.key_up_samples = std::llround(ms * 48.0);
        if (slash2 != std::string_view::npos && !parse_number(rest.substr(slash2 + 1), &o.ppm)) return false;
    }
    *out = o;
    return true;
}

int fail(const std::string& why) {
    std::fprintf(stderr, "chansim: %s\n%s", why.c_str(), kUsage);
    return 2;
}

// A station's transmit FIFO is opened for reading only, without waiting:
// it then reads as its end whenever no station holds it open, so the
// relay sees a station leave the air. Its receive FIFO is opened for
// reading and writing: that open never waits for the station either, and
// a write never fails while the station is away.
int open_fifo(const std::string& path, bool transmit) {
    if (mkfifo(path.c_str(), 0600) != 0 && errno != EEXIST) return -1;
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISFIFO(st.st_mode)) return -1;
    return open(path.c_str(), (transmit ? O_RDONLY | O_NONBLOCK : O_RDWR) | O_CLOEXEC);
}

}  // namespace

int main(int argc, char** argv) {
    ChansimConfig config;
    bool own_paths = false;
    double seconds = 0.0;
    std::vector<ChansimStation> stations;
    std::vector<std::string> positional;
    std::vector<std::optional<ChansimRadioOptions>> radios;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        const bool has_value = i + 1 < argc;
        const std::string_view v = has_value ? std::string_view(argv[i + 1]) : std::string_view();
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (a.starts_with("--") && !has_value) return fail("missing value for " + std::string(a));
        if (a == "--channel") {
            const ChansimPreset* p = chansim_find_preset(v);
            if (!p) return fail("unknown channel " + std::string(v));
            chansim_apply_preset(config, *p);
        } else if (a == "--delay") {
            if (!parse_number(v, &config.delay_ms)) return fail("bad delay " + std::string(v));
            own_paths = true;
        } else if (a == "--spread") {
            if (!parse_number(v, &config.spread_hz)) return fail("bad spread " + std::string(v));
            own_paths = true;
        } else if (a == "--fading") {
            const std::optional<ChansimFadingModel> m = chansim_find_fading_model(v);
            if (!m) return fail("unknown fading model " + std::string(v));
            config.fading_model = *m;
        } else if (a == "--snr") {
            if (!parse_number(v, &config.snr_db)) return fail("bad SNR " + std::string(v));
            config.noise = true;
        } else if (a == "--loss") {
            const std::size_t dash = v.find('-'), colon = v.find(':');
            ChansimLoss l;
            if (dash == std::string_view::npos || colon == std::string_view::npos || colon < dash ||
                !parse_number(v.substr(0, dash), &l.a) || !parse_number(v.substr(dash + 1, colon - dash - 1), &l.b) ||
                !parse_number(v.substr(colon + 1), &l.db) || l.a < 1 || l.b < 1)
                return fail("bad path loss " + std::string(v));
            --l.a;
            --l.b;
            config.loss.push_back(l);
        } else if (a == "--noise") {
            if (v == "white") {
                config.white_to_24k = true;
            } else if (v == "passband") {
                config.white_to_24k = false;
            } else {
                return fail("bad noise band " + std::string(v));
            }
        } else if (a == "--offset") {
            if (!parse_number(v, &config.offset_hz)) return fail("bad offset " + std::string(v));
        } else if (a == "--seed") {
            if (!parse_number(v, &config.seed)) return fail("bad seed " + std::string(v));
        } else if (a == "--level") {
            if (!parse_number(v, &config.level_db)) return fail("bad level " + std::string(v));
        } else if (a == "--ppm") {
            config.clock_ppm.clear();
            for (std::size_t from = 0;;) {
                const std::size_t comma = v.find(',', from);
                double ppm = 0.0;
                if (!parse_number(v.substr(from, comma - from), &ppm)) return fail("bad clock " + std::string(v));
                config.clock_ppm.push_back(ppm);
                if (comma == std::string_view::npos) break;
                from = comma + 1;
            }
        } else if (a == "--radio") {
            radios.clear();
            for (std::size_t from = 0;;) {
                const std::size_t comma = v.find(',', from);
                const std::string_view one = v.substr(from, comma == std::string_view::npos ? comma : comma - from);
                std::optional<ChansimRadioOptions> r;
                if (!parse_radio(one, &r)) return fail("bad radio " + std::string(one));
                if (r) {
                    if (const std::string why = chansim_radio_check(*r); !why.empty())
                        return fail("radio " + std::string(one) + ": " + why);
                }
                radios.push_back(r);
                if (comma == std::string_view::npos) break;
                from = comma + 1;
            }
        } else if (a == "--drift") {
            const std::size_t comma = v.find(',');
            if (!parse_number(v.substr(0, comma), &config.clock_drift_ppm) ||
                (comma != std::string_view::npos && !parse_number(v.substr(comma + 1), &config.clock_drift_period_s)))
                return fail("bad drift " + std::string(v));
        } else if (a == "--seconds") {
            if (!parse_number(v, &seconds) || seconds <= 0.0) return fail("bad seconds " + std::string(v));
        } else if (a == "--fd") {
            const auto comma = v.find(',');
            ChansimStation s;
            if (comma == std::string_view::npos || !parse_number(v.substr(0, comma), &s.from_station) ||
                !parse_number(v.substr(comma + 1), &s.to_station) || s.from_station < 0 || s.to_station < 0 ||
                fcntl(s.from_station, F_GETFD) < 0 || fcntl(s.to_station, F_GETFD) < 0) {
                return fail("bad descriptors " + std::string(v));
            }
            stations.push_back(s);
        } else if (a.starts_with("--")) {
            return fail("unknown option " + std::string(a));
        } else {
            positional.emplace_back(a);
            continue;
        }
        ++i;
    }
    if (own_paths) config.fading = config.spread_hz > 0.0;
    if (const std::string why = chansim_check_config(config); !why.empty()) return fail(why);

    std::vector<int> owned;
    if (!positional.empty()) {
        int count = 0;
        if (positional.size() != 2 || !stations.empty() || !parse_number(std::string_view(positional[1]), &count) ||
            count < 2 || count > 16) {
            return fail("give DIR and 2 to 16 stations, or --fd pairs");
        }
        if (config.clock_ppm.size() > static_cast<std::size_t>(count)) return fail("more clocks than stations");
        for (int n = 1; n <= count; ++n) {
            const std::string base = positional[0] + "/station" + std::to_string(n);
            ChansimStation s;
            s.from_station = open_fifo(base + ".tx", true);
            s.to_station = open_fifo(base + ".rx", false);
            if (s.from_station < 0 || s.to_station < 0) return fail("cannot make the FIFOs " + base + ".tx/.rx");
            owned.push_back(s.from_station);
            owned.push_back(s.to_station);
            stations.push_back(s);
        }
    }
    if (stations.size() < 2) return fail("two or more stations are needed");
    if (config.clock_ppm.size() > stations.size()) return fail("more clocks than stations");
    if (radios.size() > stations.size()) return fail("more radios than stations");
    for (const ChansimLoss& l : config.loss)
        if (static_cast<std::size_t>(std::max(l.a, l.b)) >= stations.size())
            return fail("a path loss names station " + std::to_string(std::max(l.a, l.b) + 1) + " of " +
                        std::to_string(stations.size()));
    // The radios' pseudo-terminals, made before anything runs.
    std::vector<std::unique_ptr<ChansimRadio>> made;
    for (std::size_t i = 0; i < radios.size(); ++i) {
        if (!radios[i]) {
            made.emplace_back();
            continue;
        }
        auto radio = std::make_unique<ChansimRadio>(*radios[i]);
        if (!radio->ok()) return fail("cannot make station " + std::to_string(i + 1) + "'s radio: " + radio->error());
        made.push_back(std::move(radio));
    }

    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);
    ChansimRelay relay(config, stations);
    for (std::size_t i = 0; i < made.size(); ++i) {
        if (!made[i]) continue;
        std::printf("chansim: station %zu radio %s on %s\n", i + 1, made[i]->model().c_str(), made[i]->path().c_str());
        relay.set_radio(static_cast<int>(i), std::move(made[i]));
    }
    relay.set_transmission_hook([](const ChansimTransmission& t) {
        // Each receiver's SNR on its own: stations at different path losses
        // hear one transmission at different levels.
        std::string snr = "no noise";
        if (t.receivers == 0) {
            snr = "heard by nobody";
        } else {
            std::string each;
            for (std::size_t r = 0; r < t.snr_db.size(); ++r) {
                if (std::isnan(t.snr_db[r])) continue;
                char one[120];
                std::snprintf(one, sizeof one, "%sat station %zu SNR %.2f dB in 3 kHz (as received %.2f dB)",
                              each.empty() ? "" : "; ", r + 1, t.snr_db[r], t.received_snr_db[r]);
                each += one;
            }
            if (!each.empty()) snr = each;
        }
        std::printf("chansim: transmission: station %d at %.3f s for %.3f s, %.1f dBFS, heard by %d: %s\n",
                    t.station + 1, static_cast<double>(t.start) / 48000.0, static_cast<double>(t.samples) / 48000.0,
                    10.0 * std::log10(std::max(t.power, 1e-3) / (32767.0 * 32767.0)), t.receivers, snr.c_str());
        std::fflush(stdout);
    });
    std::printf("chansim: ready, %zu stations\n", stations.size());
    std::fflush(stdout);
    relay.run(g_stop, seconds > 0.0 ? static_cast<long>(std::ceil(seconds / 0.02625)) : 0);
    relay.finish();

    const ChansimMixer& m = relay.mixer();
    const double snr = m.measured_snr_db();
    char snr_text[32] = "none";
    if (!std::isnan(snr)) std::snprintf(snr_text, sizeof snr_text, "%.2f dB", snr);
    std::printf("chansim: %ld blocks, measured SNR %s, %ld samples clipped\n", relay.blocks(), snr_text,
                m.clipped_samples());
    for (std::size_t i = 0; i < stations.size(); ++i) {
        const ChansimStationCounts& c = relay.counts(static_cast<int>(i));
        std::printf(
            "chansim: station %zu: on the air %ld time(s), %ld blocks sent, at most %ld blocks behind, "
            "%ld receive blocks dropped\n",
            i + 1, c.joins, c.sent, c.behind, c.dropped_out);
        if (relay.radio(static_cast<int>(i)))
            std::printf("chansim: station %zu: %.3f s of audio played while its radio was not keyed\n", i + 1,
                        static_cast<double>(c.unkeyed) / 48000.0);
    }
    for (int fd : owned) close(fd);
    return 0;
}
