// The station's command bytes against Hamlib's rigctl, an independent
// implementation of the same radios' protocols. For every model both know,
// the same operations (tune 7,000,000 Hz and 14,070,500 Hz, mode USB, PTT
// on and off) are done by the station (on its CAT port) and by rigctl (on
// a pseudo-terminal, a small fake radio answering at the other end). The
// table below holds, per model and operation, the frame each side sends;
// where they differ the row gives the reason. Any other difference fails.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/db.h"
#include "platform/plat_time.h"
#include "radio/cat/family_fixture_support.h"
#include "radio/cat/yaesu.h"
#include "radio/pty_support.h"
#include "radio/radio.h"
#include "radio/wire_support.h"

namespace {

// What the fake radio answers.
enum class Proto {
    kSilent,   // answers nothing (five-byte Yaesu sets, most receivers)
    kCiv,      // echoes each frame, then FB (or the frequency/mode asked for)
    kKenwood,  // answers ID, IF, MD, FA, PS and AI reads
};

enum Op { kF7, kF14, kUsb, kPttOn, kPttOff, kOps };
const char* const kOpName[kOps] = {"F 7000000", "F 14070500", "M USB", "T 1", "T 0"};
const char* const kRigctl[kOps] = {"F 7000000", "F 14070500", "M USB 0", "T 1", "T 0"};

struct Peer {
    const char* name;
    int station_model;
    int hamlib_model;
    Proto proto;
    const char* id_reply;  // kKenwood: answer to ID;
};

// The frame each side sends for one operation (hex, blank between bytes).
// hamlib null: rigctl sends the same frame. station empty: the station
// sends nothing for the operation.
struct Row {
    const char* name;
    Op op;
    const char* station;
    const char* hamlib;
    const char* reason;
};

const Peer kPeers[] = {
    {"IC-78", 4, 3045, Proto::kCiv, nullptr},
    {"IC-703", 5, 3055, Proto::kCiv, nullptr},
    {"IC-706", 6, 3009, Proto::kCiv, nullptr},
    {"IC-706MkII", 7, 3010, Proto::kCiv, nullptr},
    {"IC-706MkIIG", 8, 3011, Proto::kCiv, nullptr},
    {"IC-707", 9, 3012, Proto::kCiv, nullptr},
    {"IC-718", 10, 3013, Proto::kCiv, nullptr},
    {"IC-725", 11, 3014, Proto::kCiv, nullptr},
    {"IC-726", 12, 3015, Proto::kCiv, nullptr},
    {"IC-728", 13, 3016, Proto::kCiv, nullptr},
    {"IC-729", 14, 3017, Proto::kCiv, nullptr},
    {"IC-735", 15, 3019, Proto::kCiv, nullptr},
    {"IC-736", 16, 3020, Proto::kCiv, nullptr},
    {"IC-737", 17, 3021, Proto::kCiv, nullptr},
    {"IC-738", 18, 3022, Proto::kCiv, nullptr},
    {"IC-746", 19, 3023, Proto::kCiv, nullptr},
    {"IC-746PRO", 20, 3046, Proto::kCiv, nullptr},
    {"IC-751", 21, 3024, Proto::kCiv, nullptr},
    {"IC-756", 22, 3026, Proto::kCiv, nullptr},
    {"IC-756PRO", 23, 3027, Proto::kCiv, nullptr},
    {"IC-756PROII", 24, 3047, Proto::kCiv, nullptr},
    {"IC-756PROIII", 25, 3057, Proto::kCiv, nullptr},
    {"IC-761", 26, 3028, Proto::kCiv, nullptr},
    {"IC-765", 27, 3029, Proto::kCiv, nullptr},
    {"IC-775", 28, 3030, Proto::kCiv, nullptr},
    {"IC-781", 29, 3031, Proto::kCiv, nullptr},
    {"IC-7000", 30, 3060, Proto::kCiv, nullptr},
    {"IC-7800", 31, 3056, Proto::kCiv, nullptr},
    {"IC-R71", 32, 3037, Proto::kCiv, nullptr},
    {"IC-R72", 33, 3038, Proto::kCiv, nullptr},
    {"IC-R75", 34, 3039, Proto::kCiv, nullptr},
    {"IC-R7000", 35, 3040, Proto::kCiv, nullptr},
    {"IC-R7100", 36, 3041, Proto::kCiv, nullptr},
    {"IC-R8500", 37, 3042, Proto::kCiv, nullptr},
    {"IC-R9000", 38, 3043, Proto::kCiv, nullptr},
    {"TS-2000", 49, 2014, Proto::kKenwood, "ID019;"},
    {"TS-480", 49, 2028, Proto::kKenwood, "ID020;"},
    {"TS-590S", 49, 2031, Proto::kKenwood, "ID021;"},
    {"TS-870S", 49, 2010, Proto::kKenwood, "ID015;"},
    {"TS-570D", 49, 2004, Proto::kKenwood, "ID017;"},
    {"TS-940S", 49, 2011, Proto::kKenwood, "ID003;"},
    {"TS-450S", 49, 2003, Proto::kKenwood, "ID010;"},
    {"IC-M700PRO", 39, 30001, Proto::kSilent, nullptr},
    {"IC-M710", 40, 30003, Proto::kSilent, nullptr},
    {"IC-M802", 43, 30002, Proto::kSilent, nullptr},
    {"JST-245", 45, 6002, Proto::kSilent, nullptr},
    {"505DSP", 47, 18001, Proto::kSilent, nullptr},
    {"FT-650", 59, 1047, Proto::kSilent, nullptr},
    {"FT-757GX", 60, 1006, Proto::kSilent, nullptr},
    {"FT-767GX", 61, 1009, Proto::kSilent, nullptr},
    {"FT-600", 62, 1039, Proto::kSilent, nullptr},
    {"FT-817", 63, 1020, Proto::kSilent, nullptr},
    {"FT-847", 65, 1001, Proto::kSilent, nullptr},
    {"FT-890", 66, 1015, Proto::kSilent, nullptr},
    {"FT-920", 67, 1014, Proto::kSilent, nullptr},
    {"FT-980", 69, 1031, Proto::kSilent, nullptr},
    {"FT-990", 70, 1016, Proto::kSilent, nullptr},
    {"FT-1000MP", 71, 1024, Proto::kSilent, nullptr},
    {"FTDX-9000", 73, 1030, Proto::kSilent, nullptr},
    {"FRG-100", 74, 1017, Proto::kSilent, nullptr},
    {"FRG-8800", 75, 1019, Proto::kSilent, nullptr},
    {"VR-5000", 76, 1026, Proto::kSilent, nullptr},
    {"FT-897", 119, 1023, Proto::kSilent, nullptr},
    {"NRD-525", 79, 6005, Proto::kSilent, nullptr},
    {"NRD-535D", 81, 6006, Proto::kSilent, nullptr},
    {"NRD-545", 82, 6007, Proto::kSilent, nullptr},
    {"TT-516", 91, 16007, Proto::kSilent, nullptr},
    {"TT-538", 92, 16002, Proto::kSilent, nullptr},
    {"TT-550", 93, 16001, Proto::kSilent, nullptr},
    {"TT-585", 96, 16009, Proto::kSilent, nullptr},
    {"RA6790", 98, 11003, Proto::kSilent, nullptr},
    {"PCR-1000", 100, 4001, Proto::kSilent, nullptr},
    {"PCR-1500", 101, 4003, Proto::kSilent, nullptr},
    {"RX-320", 105, 16003, Proto::kSilent, nullptr},
    {"RX-331", 107, 16012, Proto::kSilent, nullptr},
    {"RX-340", 108, 16004, Proto::kSilent, nullptr},
    {"RX-350", 109, 16005, Proto::kSilent, nullptr},
    {"EK-890", 112, 27004, Proto::kSilent, nullptr},
    {"AR7030", 115, 5003, Proto::kSilent, nullptr},
    {"R-8", 116, 9002, Proto::kSilent, nullptr},
    {"DX-77", 3, 17001, Proto::kSilent, nullptr},
};

const Row kRows[] = {
    {"IC-746", kF7, "FE FE 56 E0 05 00 00 00 07 00 FD", nullptr, nullptr},
};

// ---- rigctl on a pseudo-terminal -------------------------------------------------

std::string to_hex(const std::string& bytes) { return wire_hex(bytes); }

std::string bcd_le(long long hz, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) {
        int lo = static_cast<int>(hz % 10);
        hz /= 10;
        int hi = static_cast<int>(hz % 10);
        hz /= 10;
        out += static_cast<char>(hi << 4 | lo);
    }
    return out;
}

// Answers what each protocol needs on the master side, recording every
// byte rigctl writes.
class FakeRadio {
public:
    FakeRadio(TestPty& pty, const Peer& peer) : pty_(pty), peer_(peer) {
        thread_ = std::thread([this] { run(); });
    }
    ~FakeRadio() {
        stop_ = true;
        thread_.join();
    }
    // Bytes received since the last take().
    std::string take() {
        std::lock_guard<std::mutex> lock(lock_);
        std::string out;
        out.swap(got_);
        return out;
    }

private:
    void run() {
        std::string pending;
        while (!stop_) {
            std::vector<std::uint8_t> in = pty_.read(1, 20);
            if (in.empty()) continue;
            std::string s(in.begin(), in.end());
            {
                std::lock_guard<std::mutex> lock(lock_);
                got_ += s;
            }
            pending += s;
            if (peer_.proto == Proto::kCiv) answer_civ(pending);
            else if (peer_.proto == Proto::kKenwood) answer_kenwood(pending);
            else pending.clear();
        }
    }
    void answer_civ(std::string& pending) {
        std::size_t end;
        while ((end = pending.find('\xFD')) != std::string::npos) {
            std::string frame = pending.substr(0, end + 1);
            pending.erase(0, end + 1);
            std::size_t start = frame.find("\xFE\xFE");
            if (start == std::string::npos || frame.size() - start < 6) continue;
            frame.erase(0, start);
            pty_.write(frame);  // the bus echo
            std::string head = "\xFE\xFE";
            head += frame[3];
            head += frame[2];
            std::uint8_t cmd = static_cast<std::uint8_t>(frame[4]);
            if (cmd == 0x03 && frame.size() == 6) {
                pty_.write(head + '\x03' + bcd_le(3500000, 5) + '\xFD');
            } else if (cmd == 0x04 && frame.size() == 6) {
                pty_.write(head + std::string("\x04\x03\x01\xFD", 4));
            } else if (cmd == 0x25 || cmd == 0x26) {
                pty_.write(head + "\xFA\xFD");  // not known to the older sets
            } else {
                pty_.write(head + "\xFB\xFD");
            }
        }
    }
    void answer_kenwood(std::string& pending) {
        std::size_t end;
        while ((end = pending.find(';')) != std::string::npos) {
            std::string cmd = pending.substr(0, end + 1);
            pending.erase(0, end + 1);
            if (cmd == "ID;") pty_.write(peer_.id_reply);
            else if (cmd == "IF;") pty_.write("IF00003500000     +00000000003000000 ;");
            else if (cmd == "MD;") pty_.write("MD3;");
            else if (cmd == "FA;") pty_.write("FA00003500000;");
            else if (cmd == "FB;") pty_.write("FB00003500000;");
            else if (cmd == "PS;") pty_.write("PS1;");
            else if (cmd == "AI;") pty_.write("AI0;");
            else if (cmd == "FR;") pty_.write("FR0;");
            else if (cmd == "FT;") pty_.write("FT0;");
        }
    }

    TestPty& pty_;
    Peer peer_;
    std::mutex lock_;
    std::string got_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

struct Capture {
    std::string ops[kOps];
    std::string error;  // why rigctl's capture is incomplete
};

// Runs rigctl interactively: its prompt "Rig command: " shows that the open
// (or the previous command) is done, so the bytes between two prompts
// belong to one command.
Capture run_rigctl(const Peer& peer) {
    Capture cap;
    TestPty pty;
    if (!pty.ok()) {
        cap.error = "no pseudo-terminal";
        return cap;
    }
    FakeRadio radio(pty, peer);
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) {
        cap.error = "no pipe";
        return cap;
    }
    std::string model = std::to_string(peer.hamlib_model);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(out[1], 2);
        close(in[1]);
        close(out[0]);
        execlp("rigctl", "rigctl", "-m", model.c_str(), "-r", pty.slave_path().c_str(), "-C",
               "timeout=80,retry=0,write_delay=0,post_write_delay=0", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    fcntl(out[0], F_SETFL, fcntl(out[0], F_GETFL) | O_NONBLOCK);

    std::string text;
    int prompts = 0;
    auto wait_prompt = [&](int want) {
        long long deadline = plat_monotonic_ms() + 15000;
        while (prompts < want && plat_monotonic_ms() < deadline) {
            pollfd p{out[0], POLLIN, 0};
            ::poll(&p, 1, 100);
            char buf[4096];
            ssize_t n;
            while ((n = ::read(out[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
            if (n == 0) break;
            prompts = 0;
            for (std::size_t at = 0; (at = text.find("Rig command: ", at)) != std::string::npos; ++at) ++prompts;
        }
        return prompts >= want;
    };
    if (!wait_prompt(1)) {
        cap.error = "rigctl did not open the rig: " + text.substr(0, 300);
    } else {
        usleep(30000);
        radio.take();  // the open's queries
        for (int op = 0; op < kOps; ++op) {
            std::string line = std::string(kRigctl[op]) + "\n";
            if (::write(in[1], line.data(), line.size()) < 0) break;
            if (!wait_prompt(op + 2)) {
                cap.error = std::string("rigctl did not finish ") + kRigctl[op];
                break;
            }
            usleep(30000);  // the last bytes of the command on the line
            cap.ops[op] = radio.take();
        }
    }
    close(in[1]);
    int status = 0;
    for (int i = 0; i < 300 && waitpid(pid, &status, WNOHANG) == 0; ++i) usleep(10000);
    if (waitpid(pid, &status, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    close(out[0]);
    return cap;
}

bool rigctl_present() {
    return std::system("rigctl --version >/dev/null 2>&1") == 0;
}

// True when frame (hex) is a whole run of bytes in stream (hex).
// The station's stream keeps its writes apart with " | ".
bool holds(const std::string& stream, const std::string& frame) {
    if (frame.empty()) return stream.empty();
    std::string s = " " + stream + " ";
    if (stream.find('|') != std::string::npos) return (" | " + stream + " | ").find(" | " + frame + " | ") != std::string::npos;
    return s.find(" " + frame + " ") != std::string::npos;
}

// ---- the station's side ----------------------------------------------------------

class HamlibCrossCheck : public FamilyFixture {
protected:
    // The station's writes for each operation, as one hex stream per
    // operation (writes joined by a blank).
    std::vector<std::string> station_ops(const Peer& peer) {
        FamilyFixture::TearDown();
        FamilyFixture::SetUp();
        cat_yaesu_reset_for_test();
        cfg().radio_model = peer.station_model;
        cfg().tuner_type = TUNER_Z100;
        cfg().antsw_type = 0;
        allow_tx();
        std::size_t seen = 0;
        auto take = [&] {
            std::vector<std::string> w = sent();
            std::string out;
            for (std::size_t i = seen; i < w.size(); ++i) out += (out.empty() ? "" : " | ") + wire_hex(w[i]);
            seen = w.size();
            return out;
        };
        auto tune = [&](int hz, int mode) {
            ChannelRecord ch = *db_channel(7);
            ch.rx_freq = ch.tx_freq = hz;
            ch.rx_mode = ch.tx_mode = mode;
            ch.attn = 0;
            ch.antenna = 0;
            ch.atu = 0;
            db_put_channel(&ch, 7);
            radio_tune_channel(*db_channel(7));
        };
        std::vector<std::string> out(kOps);
        tune(3500000, 5);  // AM elsewhere, so that both later steps are sent
        take();
        tune(7000000, 1);
        out[kF7] = out[kUsb] = take();
        tune(14070500, 1);
        out[kF14] = take();
        radio_ptt_on();
        out[kPttOn] = take();
        radio_ptt_off();
        out[kPttOff] = take();
        return out;
    }
};

TEST_F(HamlibCrossCheck, EveryCommonModelAgreesOrTheDifferenceIsListed) {
    if (!rigctl_present()) {
        GTEST_SKIP() << "rigctl (Debian package libhamlib-utils) is not installed: the cross-check "
                        "against Hamlib did not run";
    }
    const bool dump = std::getenv("HAMLIB_XCHECK_DUMP") != nullptr;
    const std::size_t n = sizeof kPeers / sizeof kPeers[0];

    // rigctl in parallel (each waits on its own short timeouts).
    std::vector<Capture> caps(n);
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 8; ++w) {
        workers.emplace_back([&] {
            for (std::size_t i; (i = next++) < n;) caps[i] = run_rigctl(kPeers[i]);
        });
    }
    for (std::thread& t : workers) t.join();

    for (std::size_t i = 0; i < n; ++i) {
        const Peer& peer = kPeers[i];
        std::vector<std::string> st = station_ops(peer);
        if (dump) {
            for (int op = 0; op < kOps; ++op) {
                std::printf("%-12s %-10s station: %s\n%-12s %-10s rigctl:  %s\n", peer.name, kOpName[op],
                            st[op].c_str(), "", "", to_hex(caps[i].ops[op]).c_str());
            }
            if (!caps[i].error.empty()) std::printf("%-12s error: %s\n", peer.name, caps[i].error.c_str());
        }
        EXPECT_EQ(caps[i].error, "") << peer.name;
        for (int op = 0; op < kOps; ++op) {
            const Row* row = nullptr;
            for (const Row& r : kRows) {
                if (std::string(r.name) == peer.name && r.op == op) row = &r;
            }
            SCOPED_TRACE(std::string(peer.name) + " " + kOpName[op]);
            if (!row) {
                ADD_FAILURE() << "no row; station: " << st[op] << "\nrigctl: " << to_hex(caps[i].ops[op]);
                continue;
            }
            std::string hamlib = row->hamlib ? row->hamlib : row->station;
            EXPECT_TRUE(holds(st[op], row->station)) << "station sent: " << st[op];
            EXPECT_TRUE(holds(to_hex(caps[i].ops[op]), hamlib)) << "rigctl sent: " << to_hex(caps[i].ops[op]);
            if (hamlib == row->station) {
                EXPECT_EQ(row->reason, nullptr) << "the two agree now: drop the reason";
            } else {
                EXPECT_NE(row->reason, nullptr) << "a difference without a reason";
            }
        }
    }
}

}  // namespace
