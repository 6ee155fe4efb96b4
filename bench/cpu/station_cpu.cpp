// CPU share and wake-ups of a running station: the headless station and the
// window (Qt's offscreen platform), each run in real time on stream input
// for 60 s, idle (noise only), receiving (ALE soundings every 3 s in the
// noise), and idle on the inputs that carry no noise: digital silence, a DC
// offset, mains hum and a steady carrier (idle_inputs.h).
//
//   station_cpu [--seconds N] [--serial] [--keep] [--only CASE,...] [--beside DIR]
//
// Runs from the build directory (it finds hfstation-headless and
// src/ui/hfstation there). --only runs the cases named (headless-idle,
// headless-receiving, headless-silence, headless-dc, headless-hum,
// headless-carrier, and the same six for window-). --beside runs every
// case a second time with the programs of another build directory, at the
// same time as this build's, so that two builds are compared under the
// same load; the targets are checked for this build only. Each run: a fresh station folder set up with one
// own address, the sounding station as an other address and one channel;
// the receive audio a file read in real time (HFSTATION_AUDIO=stream,
// 1,260 samples every 26.25 ms), the transmit audio to /dev/null. After 5 s
// of start-up, for every thread of the process, the time on a CPU
// (schedstat, in ns) and the task switches (from status) are counted over
// the window: the figures are the share of one core, the wake-ups per
// second (voluntary switches: each is a sleep that a wake-up ends) and the
// preemptions per second (involuntary switches, which a busy machine adds),
// in all and by thread name. The four
// runs go side by side unless --serial. The machine's load average (one
// minute) at the start and the end of each window is printed beside its
// figures: a wake-up costs more on a quiet machine, whose idle processors
// sleep deeper, than on a busy one.
//
// Targets: at most 0.5 % of a core idle headless, at most 1 % with the
// window, on every idle input; and each input without noise at most 1.25
// times the noise case of the same program (when both were run). The window figure is the station's process only; an X server
// (Xvfb or a real display) adds its own share.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "../bench_scratch.h"
#include "../idle_inputs.h"
#include "ale/coding/ale_word.h"
#include "audio/snd_tones.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRate = 48000;
constexpr double kWarmUpS = 5.0;

std::string find_program(const std::string& rel, const char* self) {
    for (const fs::path& base :
         {fs::current_path(), fs::path(self).parent_path(), fs::path(self).parent_path() / ".."}) {
        const fs::path p = base / rel;
        if (fs::exists(p)) return fs::canonical(p).string();
    }
    return {};
}

// The idle input (noise of about -30 dBFS, or one without noise), and for
// the receiving case a sounding of six "TIS XYZ" words (2.35 s) every 3 s on
// top of the noise, about 10 dB above it.
void write_audio(const std::string& path, double seconds, bool soundings, IdleInput input) {
    std::vector<std::int16_t> audio(static_cast<std::size_t>(seconds * kRate));
    std::vector<double> mix = idle_input(input, audio.size(), 2026, kRate);
    if (soundings) {
        snd_build_tone_tables();
        std::uint8_t tribits[kSymbolsPerWord];
        ale_word_to_tribits(ale_make_word(5, 'X', 'Y', 'Z'), tribits);
        const std::size_t word = static_cast<std::size_t>(kSymbolsPerWord) * kToneTableSamples;
        for (std::size_t start = kRate; start + 6 * word < mix.size(); start += 3 * kRate) {
            for (int w = 0; w < 6; ++w) {
                for (int s = 0; s < kSymbolsPerWord; ++s) {
                    const auto& tone = ToneTables[tribits[s]];
                    for (int i = 0; i < kToneTableSamples; ++i) {
                        mix[start + w * word + static_cast<std::size_t>(s) * kToneTableSamples + i] += tone[i] * 0.1;
                    }
                }
            }
        }
    }
    for (std::size_t i = 0; i < audio.size(); ++i) {
        audio[i] = static_cast<std::int16_t>(std::lround(std::fmax(-32768.0, std::fmin(32767.0, mix[i]))));
    }
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(audio.data()),
               static_cast<std::streamsize>(audio.size() * sizeof(std::int16_t)));
}

struct Child {
    pid_t pid = -1;
    int in = -1;
};

Child spawn(const std::vector<std::string>& argv, const std::string& cwd, const std::vector<std::string>& env,
            const std::string& log) {
    int p[2];
    if (pipe(p) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(p[0], 0);
        close(p[0]);
        close(p[1]);
        FILE* out = std::fopen(log.c_str(), "w");
        if (out) {
            dup2(fileno(out), 1);
            dup2(fileno(out), 2);
        }
        if (chdir(cwd.c_str()) != 0) _exit(127);
        for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> a;
        a.reserve(argv.size() + 1);
        for (const std::string& s : argv) a.push_back(const_cast<char*>(s.c_str()));
        a.push_back(nullptr);
        execv(a[0], a.data());
        _exit(127);
    }
    close(p[0]);
    return {pid, p[1]};
}

void say_to(const Child& c, const std::string& line) {
    const std::string t = line + "\n";
    [[maybe_unused]] const ssize_t w = write(c.in, t.data(), t.size());
}

int finish(Child& c, bool term) {
    if (term) kill(c.pid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 100; ++i) {
        if (waitpid(c.pid, &status, WNOHANG) == c.pid) {
            close(c.in);
            return status;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    kill(c.pid, SIGKILL);
    waitpid(c.pid, &status, 0);
    close(c.in);
    return status;
}

// One thread's counters: ns on a CPU and task switches so far.
struct ThreadCounts {
    std::string name;
    long long cpu_ns = 0;
    long long wakes = 0;      // voluntary switches
    long long preempted = 0;  // involuntary switches
};

long long status_field(const fs::path& status, const std::string& key) {
    std::ifstream in(status);
    std::string line;
    long long total = 0;
    while (std::getline(in, line)) {
        if (line.rfind(key, 0) == 0) total += std::atoll(line.c_str() + key.size());
    }
    return total;
}

// Every thread of pid, by thread id.
std::map<int, ThreadCounts> thread_counts(pid_t pid) {
    std::map<int, ThreadCounts> out;
    std::error_code ec;
    for (const auto& t : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        ThreadCounts c;
        std::ifstream comm(t.path() / "comm");
        std::getline(comm, c.name);
        std::ifstream sched(t.path() / "schedstat");
        sched >> c.cpu_ns;
        c.wakes = status_field(t.path() / "status", "voluntary_ctxt_switches:");
        c.preempted = status_field(t.path() / "status", "nonvoluntary_ctxt_switches:");
        if (!c.name.empty()) out[std::stoi(t.path().filename().string())] = c;
    }
    return out;
}

// The one-minute load average.
double load_average() {
    std::ifstream in("/proc/loadavg");
    double one = -1;
    in >> one;
    return one;
}

struct ThreadFigures {
    double share = 0;      // % of one core
    double wakes = 0;      // per second
    double preempted = 0;  // per second
    int count = 0;         // threads of this name
};

struct Result {
    std::string name;
    double share = -1;  // % of one core
    double wakes = 0;   // per second, all threads
    double preempted = 0;
    double load_start = -1;
    double load_end = -1;
    std::map<std::string, ThreadFigures> threads;
    std::string note;
};

const std::vector<std::string> kSetup = {"ADD OWN AAA", "ADD OTHER XYZ", "ADD CHANNELS 7102000", "SET CHANNELS 1"};

Result run_case(const std::string& name, const std::string& headless, const std::string& window, const std::string& dir,
                bool receiving, IdleInput input, double seconds) {
    Result r;
    r.name = name;
    fs::create_directories(dir);
    const std::string rx = dir + "/rx.raw";
    write_audio(rx, kWarmUpS + seconds + 5.0, receiving, input);
    const std::vector<std::string> env = {"HFSTATION_AUDIO=stream", "HFSTATION_AUDIO_RX=" + rx,
                                          "HFSTATION_AUDIO_TX=/dev/null", "QT_QPA_PLATFORM=offscreen"};
    // The tables, saved by EXIT into the folder's database.
    Child setup = spawn({headless}, dir,
                        {"HFSTATION_AUDIO=stream", "HFSTATION_AUDIO_RX=/dev/null", "HFSTATION_AUDIO_TX=/dev/null"},
                        dir + "/setup.log");
    for (const std::string& l : kSetup) say_to(setup, l);
    say_to(setup, "EXIT");
    finish(setup, false);

    const bool gui = !window.empty();
    Child c = spawn({gui ? window : headless}, dir, env, dir + "/run.log");
    if (c.pid < 0) {
        r.note = "did not start";
        return r;
    }
    if (!gui) say_to(c, "SET CHANNELS 1");
    std::this_thread::sleep_for(std::chrono::duration<double>(kWarmUpS));
    r.load_start = load_average();
    const auto a = thread_counts(c.pid);
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const auto b = thread_counts(c.pid);
    const double wall_ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
    r.load_end = load_average();
    if (b.empty()) {
        r.note = "ended early, see " + dir + "/run.log";
        finish(c, true);
        return r;
    }
    long long total = 0;
    long long wakes = 0;
    long long preempted = 0;
    for (const auto& [tid, v] : b) {
        // A thread that started within the window counts from zero.
        const auto it = a.find(tid);
        const long long ns = v.cpu_ns - (it == a.end() ? 0 : it->second.cpu_ns);
        const long long w = v.wakes - (it == a.end() ? 0 : it->second.wakes);
        const long long p = v.preempted - (it == a.end() ? 0 : it->second.preempted);
        total += ns;
        wakes += w;
        preempted += p;
        ThreadFigures& f = r.threads[v.name];
        f.share += 100.0 * ns / wall_ns;
        f.wakes += w * 1e9 / wall_ns;
        f.preempted += p * 1e9 / wall_ns;
        ++f.count;
    }
    r.wakes = wakes * 1e9 / wall_ns;
    r.preempted = preempted * 1e9 / wall_ns;
    r.share = 100.0 * total / wall_ns;
    finish(c, true);
    std::ifstream log(dir + "/run.log");
    std::string line;
    int heard = 0;
    while (std::getline(log, line)) heard += line.find("XYZ") != std::string::npos;
    if (receiving) r.note = std::to_string(heard) + " log lines name XYZ";
    return r;
}

struct Build {
    std::string label;
    std::string headless;
    std::string window;  // empty: built without Qt
};

void print_result(const Result& r, const std::string& label) {
    std::printf("%-20s %-7s %6.2f %%  %6.1f wake-ups/s  %5.1f preempted/s   load average %.2f to %.2f   %s\n",
                r.name.c_str(), label.c_str(), r.share, r.wakes, r.preempted, r.load_start, r.load_end, r.note.c_str());
    for (const auto& [n, f] : r.threads) {
        if (f.share < 0.005 && f.wakes < 0.05) continue;
        const std::string name = f.count > 1 ? n + " (" + std::to_string(f.count) + ")" : n;
        std::printf("    %-24s %6.2f %%  %6.1f wake-ups/s  %5.1f preempted/s\n", name.c_str(), f.share, f.wakes,
                    f.preempted);
    }
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 60;
    bool serial = false;
    bool keep = false;
    std::string only;
    std::string beside;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc) seconds = std::atof(argv[++i]);
        else if (!std::strcmp(argv[i], "--serial")) serial = true;
        else if (!std::strcmp(argv[i], "--keep")) keep = true;
        else if (!std::strcmp(argv[i], "--only") && i + 1 < argc) only = std::string(",") + argv[++i] + ",";
        else if (!std::strcmp(argv[i], "--beside") && i + 1 < argc) beside = argv[++i];
        else {
            std::fprintf(stderr,
                         "usage: station_cpu [--seconds N] [--serial] [--keep] [--only CASE,...] [--beside DIR]\n");
            return 2;
        }
    }
    std::vector<Build> builds;
    builds.push_back({"", find_program("hfstation-headless", argv[0]), find_program("src/ui/hfstation", argv[0])});
    if (builds[0].headless.empty()) {
        std::fprintf(stderr, "hfstation-headless not found: run from the build directory\n");
        return 1;
    }
    if (!beside.empty()) {
        const fs::path other(beside);
        if (!fs::exists(other / "hfstation-headless")) {
            std::fprintf(stderr, "%s/hfstation-headless not found\n", beside.c_str());
            return 1;
        }
        builds[0].label = "this";
        builds.push_back({"beside", fs::canonical(other / "hfstation-headless").string(),
                          fs::exists(other / "src/ui/hfstation") ? fs::canonical(other / "src/ui/hfstation").string()
                                                                 : std::string()});
    }
    // Every run's station folders in one scratch folder of this run's own.
    BenchScratchDir scratch("station_cpu");
    if (!scratch.ok()) {
        std::perror("station_cpu: no scratch folder under TMPDIR");
        return 1;
    }
    const std::string& base = scratch.path();

    struct Case {
        std::string name;
        bool gui;
        bool receiving;
        IdleInput input = IdleInput::kNoise;
    };
    std::vector<Case> all;
    for (const bool gui : {false, true}) {
        const std::string program = gui ? "window-" : "headless-";
        all.push_back({program + "idle", gui, false});
        all.push_back({program + "receiving", gui, true});
        for (const IdleInput input : {IdleInput::kSilence, IdleInput::kDc, IdleInput::kHum, IdleInput::kCarrier}) {
            all.push_back({program + idle_input_name(input), gui, false, input});
        }
    }
    std::vector<Case> cases;
    for (const Case& c : all) {
        if (!only.empty() && only.find("," + c.name + ",") == std::string::npos) continue;
        if (c.gui && builds[0].window.empty()) continue;
        cases.push_back(c);
    }
    if (cases.empty()) {
        std::fprintf(stderr, "no case to run\n");
        return 2;
    }
    // results[case][build]
    std::vector<std::vector<Result>> results(cases.size(), std::vector<Result>(builds.size()));
    std::vector<std::thread> runs;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        for (std::size_t b = 0; b < builds.size(); ++b) {
            auto job = [&, i, b] {
                const std::string program = cases[i].gui ? builds[b].window : std::string();
                if (cases[i].gui && program.empty()) {
                    results[i][b].name = cases[i].name;
                    results[i][b].note = "no window program in that build";
                    return;
                }
                const std::string dir = base + "/" + cases[i].name + (b == 0 ? "" : "-" + builds[b].label);
                results[i][b] = run_case(cases[i].name, builds[b].headless, program, dir, cases[i].receiving,
                                         cases[i].input, seconds);
            };
            if (serial) job();
            else runs.emplace_back(job);
        }
    }
    for (std::thread& t : runs) t.join();

    std::printf(
        "CPU share of one core and wake-ups per second, %.0f s in real time on stream input (after %.0f s of "
        "start-up), %s\n",
        seconds, kWarmUpS, serial ? "one run after another" : "the runs side by side");
    if (builds.size() > 1) {
        std::printf("this: %s\nbeside: %s\n", builds[0].headless.c_str(), builds[1].headless.c_str());
    }
    bool ok = true;
    bool ratios_ok = true;
    int idle_cases = 0;
    int ratio_cases = 0;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        for (std::size_t b = 0; b < builds.size(); ++b) print_result(results[i][b], builds[b].label);
        const Result& r = results[i][0];
        const double target = cases[i].gui ? 1.0 : 0.5;
        const bool idle = !cases[i].receiving;
        idle_cases += idle;
        if (r.share < 0 || (idle && r.share > target)) ok = false;
        if (!idle || cases[i].input == IdleInput::kNoise) continue;
        // Against the noise case of the same program, when it was run.
        for (std::size_t j = 0; j < cases.size(); ++j) {
            if (cases[j].gui != cases[i].gui || cases[j].receiving || cases[j].input != IdleInput::kNoise) continue;
            const double noise = results[j][0].share;
            ++ratio_cases;
            const double ratio = noise > 0 ? r.share / noise : -1;
            std::printf("    %s against %s: %.2f times\n", r.name.c_str(), results[j][0].name.c_str(), ratio);
            if (ratio < 0 || ratio > 1.25) ratios_ok = false;
        }
    }
    if (builds[0].window.empty()) std::printf("(no window program: built without Qt)\n");
    std::printf("idle targets%s: headless at most 0.5 %%, window at most 1 %%: %s\n",
                builds.size() > 1 ? " (this build)" : "",
                idle_cases == 0 ? "no idle case run"
                : ok            ? "met"
                                : "NOT met");
    std::printf("inputs without noise at most 1.25 times noise%s: %s\n", builds.size() > 1 ? " (this build)" : "",
                ratio_cases == 0 ? "not compared (run an idle case beside one without noise)"
                : ratios_ok      ? "met"
                                 : "NOT met");
    ok = ok && ratios_ok;
    if (keep) {
        scratch.keep();
        std::printf("kept %s\n", base.c_str());
    }
    return ok ? 0 : 1;
}
