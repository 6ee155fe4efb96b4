// The station's command bytes and serial lines against Hamlib's rigctl, an
// independent implementation of the same radios' protocols. For every model
// both know, the same operations (tune 1.8, 7, 14.0705 and 29.99999 MHz;
// LSB, AM and USB; PTT on and off; split on with the transmit frequency and
// split off) are done by the station (on its CAT port) and by rigctl (on a
// pseudo-terminal, a fake radio at the other end that answers every read
// rigctl makes, so that rigctl goes on to the frame it would send a real
// radio). The table (hamlib_xcheck_rows.inc) holds, per model and
// operation, the frame each side sends; where they differ the row gives the
// reason. Any other difference fails, as does a reason on a row that agrees,
// a rigctl command that reports an error, and a frame that also stands for
// a neighbouring operation (the 7 MHz frame in the 14 MHz capture, the USB
// frame in the LSB one).
//
// HAMLIB_XCHECK_DUMP=1 prints both sides' bytes; HAMLIB_XCHECK_ROWS=<file>
// writes a proposed row table from them; HAMLIB_XCHECK_TABLE=<file> writes
// the Markdown table of docs/hamlib_xcheck.md.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/ale_events.h"
#include "core/db.h"
#include "platform/plat_time.h"
#include "radio/cat/family_fixture_support.h"
#include "radio/cat/yaesu.h"
#include "radio/pty_support.h"
#include "radio/radio.h"
#include "radio/wire_support.h"
#include "support/child_process.h"

namespace {

// What the fake radio answers.
enum class Proto {
    kSilent,       // answers nothing (five-byte Yaesu sets, most receivers)
    kCiv,          // echoes each frame, then FB, or the value a read asks for
    kKenwood,      // answers the reads of the Kenwood text set (ID, IF, MD, FA, FB, FR, FT, ...)
    kNewcat,       // answers the reads of the FT-DX9000 text set (ID, MD0, FA, FB, FT, VS, ...)
    kTenTecStar,   // answers the TT-516 / RX-350 / TT-538 "?" reads
    kFt767,        // echoes each block; after the acknowledgement, the 86-byte status
    kYaesuStatus,  // answers each five-byte block with a status block (32 bytes)
    kFt890,        // answers the status read (opcode 10) with the FT-890's 18-byte block
    kFt920,        // answers the FT-920's reads: flags (FA, 8 bytes), update blocks (10, by P1)
    kFt817,        // answers the FT-817 / FT-847 / FT-897 reads (03 frequency and mode, E7, F7, BB)
    kLineReply,    // answers each CR-ended line with the peer's reply text
    kMarine,       // answers each $PICOA sentence as the Icom marine radios do
    kAlinco,       // echoes each AL command, then its answer or OK (the DX-77)
    kJrc,          // answers the NRD receivers' reads (T power, I information)
    kEk,           // answers the EK895/896 frequency read (LF F? CR)
    kRx340,        // answers the RX-330/331 ("$0TF") and RX-340 ("TF") frequency reads
    kTt585,        // answers the TT-585's status key (\\) with its 30 status bytes
};

enum Op { kF18, kF14, kF30, kF7, kLsb, kAm, kUsb, kPttOn, kPttOff, kSplitOn, kSplitOff, kOps };
const char* const kOpName[kOps] = {"F 1.8", "F 14.0705", "F 29.99999", "F 7.0",    "LSB",      "AM",
                                   "USB",   "PTT on",    "PTT off",    "split on", "split off"};
// rigctl's commands for each operation. The mode takes the radio's normal
// passband (0); split on selects the second VFO for transmit
// and puts the channel's frequency there, which is what the station's
// split step leaves in the radio.
const std::vector<std::string> kRigctl[kOps] = {
    {"F 1800000"}, {"F 14070500"}, {"F 29999990"}, {"F 7000000"}, {"M LSB 0"},
    {"M AM 0"},    {"M USB 0"},    {"T 1"},        {"T 0"},       {"S 1 VFOB", "I 7000000"},
    {"S 0 VFOA"},
};
// Operations whose frames must differ from each other's.
int op_kind(int op) {
    if (op <= kF7) return 0;
    if (op <= kUsb) return 1;
    if (op <= kPttOff) return 2;
    return 3;
}

struct Peer {
    const char* name;
    int station_model;
    int hamlib_model;
    Proto proto;
    const char* id_reply;  // kKenwood, kNewcat: answer to ID; kLineReply: answer to every line
    int kenwood_id = 0;    // the identification the station has read from a Kenwood radio
    // The passband rigctl's M commands give: "0" the radio's normal one;
    // "-1" (no change) where Hamlib's driver mistakes "0" for the narrow
    // passband (it refuses the mode, or picks the narrow filter's code).
    const char* mode_width = "0";
    // rigctl's names for the modes the station sends for LSB and USB
    // (FT920DATA: the radio's DATA modes).
    const char* lsb = "LSB";
    const char* usb = "USB";
};

// The frame each side sends for one operation (hex, blank between bytes;
// " | " between two writes of the station). hamlib null: rigctl sends the
// same frame; hamlib "": rigctl sends no such frame. station "": the
// station sends nothing for the operation. Where rigctl's frame is not the
// station's, the reason says why the difference stays; a reason that
// begins "not comparable" marks a pair whose frames cannot be set side by
// side.
struct Row {
    const char* name;
    Op op;
    const char* station;
    const char* hamlib;
    const char* reason;
};

const Peer kPeers[] = {
    {"GENERIC ICOM", 1, 3027, Proto::kCiv, nullptr},  // set up as an IC-756PRO (address 5C)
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
    {"TS-2000", 49, 2014, Proto::kKenwood, "ID019;", 19},
    {"TS-480", 49, 2028, Proto::kKenwood, "ID020;", 20},
    {"TS-590S", 49, 2031, Proto::kKenwood, "ID021;", 21},
    {"TS-870S", 49, 2010, Proto::kKenwood, "ID015;", 15},
    {"TS-570D", 49, 2004, Proto::kKenwood, "ID017;", 17},
    {"TS-940S", 49, 2011, Proto::kKenwood, "ID003;", 3},
    {"TS-450S", 49, 2003, Proto::kKenwood, "ID010;", 10},
    {"TS-2000 (KENWOOD3)", 50, 2014, Proto::kKenwood, "ID019;", 19},
    {"TS-2000 (KENWOOD2)", 51, 2014, Proto::kKenwood, "ID019;", 19},
    {"TS-590S (KENWOOD4)", 52, 2031, Proto::kKenwood, "ID021;", 21},
    {"TS-450S (KENWOOD_HS)", 53, 2003, Proto::kKenwood, "ID010;", 10},
    {"TS-2000 (KENWOOD3_HS)", 54, 2014, Proto::kKenwood, "ID019;", 19},
    {"TS-2000 (KENWOOD2_HS)", 55, 2014, Proto::kKenwood, "ID019;", 19},
    {"TS-590S (KENWOOD4_HS)", 56, 2031, Proto::kKenwood, "ID021;", 21},
    {"IC-M700PRO", 39, 30001, Proto::kMarine, nullptr},
    {"IC-M710", 40, 30003, Proto::kMarine, nullptr},
    {"IC-M802", 43, 30002, Proto::kMarine, nullptr},
    {"505DSP", 47, 18001, Proto::kSilent, nullptr},
    {"FT-650", 59, 1047, Proto::kSilent, nullptr},
    {"FT-757GX", 60, 1006, Proto::kSilent, nullptr},
    {"FT-767GX", 61, 1009, Proto::kFt767, nullptr},
    {"FT-600", 62, 1039, Proto::kFt890, nullptr},  // the same status blocks (19 bytes by P1 02)
    {"FT-817", 63, 1020, Proto::kFt817, nullptr},
    {"FT-817DIG", 64, 1020, Proto::kFt817, nullptr},
    {"FT-847", 65, 1001, Proto::kFt817, nullptr},
    // (Hamlib's FT-890 takes the normal passband of SSB, 0, for the
    // narrow one it lacks and refuses the mode.)
    {"FT-890", 66, 1015, Proto::kFt890, nullptr, 0, "-1"},
    {"FT-920", 67, 1014, Proto::kFt920, nullptr},
    {"FT-920DATA", 68, 1014, Proto::kFt920, nullptr, 0, "0", "PKTLSB", "PKTUSB"},
    {"FT-990", 70, 1016, Proto::kYaesuStatus, nullptr},
    {"FT-1000MP", 71, 1024, Proto::kYaesuStatus, nullptr},
    {"FT-1000MP QSS", 72, 1024, Proto::kYaesuStatus, nullptr},
    {"FTDX-9000", 73, 1030, Proto::kNewcat, "ID0101;"},
    {"FRG-100", 74, 1017, Proto::kSilent, nullptr, 0, "-1"},
    {"FRG-8800", 75, 1019, Proto::kSilent, nullptr},
    {"VR-5000", 76, 1026, Proto::kSilent, nullptr},
    {"FT-897", 119, 1023, Proto::kFt817, nullptr},
    {"NRD-525", 79, 6005, Proto::kSilent, nullptr},
    {"NRD-535", 80, 6006, Proto::kJrc, nullptr},
    {"NRD-535D", 81, 6006, Proto::kJrc, nullptr},
    {"NRD-545", 82, 6007, Proto::kJrc, nullptr},
    {"TT-516", 91, 16007, Proto::kTenTecStar, nullptr},
    {"TT-538", 92, 16002, Proto::kTenTecStar, nullptr},
    {"TT-550", 93, 16001, Proto::kLineReply, "RADIO START\r"},
    {"TT-550MA", 94, 16001, Proto::kLineReply, "RADIO START\r"},
    {"TT-585", 96, 16009, Proto::kTt585, nullptr},
    {"RA6790", 98, 11003, Proto::kSilent, nullptr},
    {"RX-320", 105, 16003, Proto::kSilent, nullptr},
    {"RX-330", 106, 16012, Proto::kRx340, nullptr},
    {"RX-331", 107, 16012, Proto::kRx340, nullptr},
    {"RX-340", 108, 16004, Proto::kRx340, nullptr},
    {"RX-350", 109, 16005, Proto::kTenTecStar, nullptr},
    {"EK-890", 112, 27004, Proto::kEk, nullptr},
    {"EK-896", 113, 27004, Proto::kEk, nullptr},
    {"AR7030", 115, 5003, Proto::kSilent, nullptr},
    {"DX-77", 3, 17001, Proto::kAlinco, nullptr},
};

const Row kRows[] = {
#include "radio/cat/hamlib_xcheck_rows.inc"
};

// Models both know that rigctl does not open against the fake radio.
const char* const kNotCompared[][2] = {
    {"JST-245", "rigctl 4.5 aborts at the open (stack smashing detected)"},
    {"R-8", "rigctl 4.5 aborts at the open (stack smashing detected)"},
    {"FT-980", "rigctl needs the radio's status block before it opens"},
    {"PCR-1000", "rigctl needs the receiver's answers before it opens"},
    {"PCR-1500", "rigctl needs the receiver's answers before it opens"},
    {"CODAN", "rigctl's Envoy driver waits at the open for answers the fake radio does not give"},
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
// byte rigctl writes. The answers describe a radio on 3.5 MHz AM, receive
// on VFO A, split off, not transmitting.
class FakeRadio {
public:
    FakeRadio(TestPty& pty, const Peer& peer) : pty_(pty), peer_(peer) {
        thread_ = std::thread([this] { run(); });
    }
    ~FakeRadio() {
        stop_ = true;
        thread_.join();
    }
    // Waits until the line has been quiet for a while (the last bytes of a
    // command read and answered), at most 3 s.
    void settle() {
        const long long until = plat_monotonic_ms() + 3000;
        while (plat_monotonic_ms() < until) {
            const long long quiet_since = last_byte_ms_.load();
            const int empty = empty_reads_.load();
            usleep(20000);
            if (plat_monotonic_ms() - last_byte_ms_.load() >= 120 && empty_reads_.load() > empty &&
                last_byte_ms_.load() == quiet_since) {
                return;
            }
        }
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
            if (in.empty()) {
                ++empty_reads_;
                continue;
            }
            last_byte_ms_ = plat_monotonic_ms();
            std::string s(in.begin(), in.end());
            {
                std::lock_guard<std::mutex> lock(lock_);
                got_ += s;
            }
            pending += s;
            switch (peer_.proto) {
                case Proto::kCiv: answer_civ(pending); break;
                case Proto::kKenwood: answer_kenwood(pending); break;
                case Proto::kNewcat: answer_newcat(pending); break;
                case Proto::kTenTecStar: answer_star(pending); break;
                case Proto::kFt767: answer_ft767(pending); break;
                case Proto::kYaesuStatus: answer_status(pending); break;
                case Proto::kFt890: answer_ft890(pending); break;
                case Proto::kFt920: answer_ft920(pending); break;
                case Proto::kFt817: answer_ft817(pending); break;
                case Proto::kLineReply: answer_line(pending); break;
                case Proto::kMarine: answer_marine(pending); break;
                case Proto::kAlinco: answer_alinco(pending); break;
                case Proto::kJrc: answer_jrc(pending); break;
                case Proto::kEk: answer_ek(pending); break;
                case Proto::kRx340: answer_rx340(pending); break;
                case Proto::kTt585: answer_tt585(pending); break;
                case Proto::kSilent: pending.clear(); break;
            }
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
            const std::uint8_t cmd = static_cast<std::uint8_t>(frame[4]);
            const std::size_t data = frame.size() - 6;  // bytes after the command
            const std::uint8_t sub = data > 0 ? static_cast<std::uint8_t>(frame[5]) : 0;
            if (cmd == 0x03 && data == 0) {
                pty_.write(head + '\x03' + bcd_le(3500000, 5) + '\xFD');
            } else if (cmd == 0x04 && data == 0) {
                pty_.write(head + std::string("\x04\x02\x02\xFD", 4));  // AM, filter 2
            } else if (cmd == 0x0F && data == 0) {
                pty_.write(head + std::string("\x0F\x00\xFD", 3));  // split off
            } else if (cmd == 0x18 && data == 0) {
                pty_.write(head + std::string("\x18\x01\xFD", 3));  // powered on
            } else if (cmd == 0x1C && data == 1 && sub == 0x00) {
                pty_.write(head + std::string("\x1C\x00\x00\xFD", 4));  // receiving
            } else if (cmd == 0x1A && data == 1 && sub == 0x03) {
                pty_.write(head + std::string("\x1A\x03\x28\xFD", 4));  // the filter width
            } else if (cmd == 0x1A && data == 1 && sub == 0x06) {
                pty_.write(head + std::string("\x1A\x06\x00\x00\xFD", 5));  // data mode off
            } else if (cmd == 0x25 && data == 1 && peer_.hamlib_model == 3056) {
                pty_.write(head + '\x25' + frame[5] + bcd_le(3500000, 5) + '\xFD');
            } else if (cmd == 0x26 && data == 1 && peer_.hamlib_model == 3056) {
                pty_.write(head + '\x26' + frame[5] + std::string("\x02\x00\x02\xFD", 4));
            } else if ((cmd == 0x25 || cmd == 0x26) && peer_.hamlib_model != 3056) {
                pty_.write(head + "\xFA\xFD");  // not known to the sets before the IC-7800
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
            else if (cmd == "IF;") pty_.write("IF00003500000     +00000000005000000 ;");
            else if (cmd == "MD;") pty_.write("MD5;");
            else if (cmd == "FA;") pty_.write("FA00003500000;");
            else if (cmd == "FB;") pty_.write("FB00003500000;");
            else if (cmd == "PS;") pty_.write("PS1;");
            else if (cmd == "AI;") pty_.write("AI0;");
            else if (cmd == "FR;") pty_.write("FR0;");
            else if (cmd == "FT;") pty_.write("FT0;");
            else if (cmd == "SP;") pty_.write("SP0;");
            else if (cmd == "DA;") pty_.write("DA0;");
            else if (cmd == "FV;") pty_.write("FV1.04;");
            else if (cmd == "TX;" || cmd == "RX;") {
            } else if (cmd.size() == 3) pty_.write("?;");  // a read this radio does not know
        }
    }
    // A set is remembered and read back as the radio would (Hamlib's
    // driver reads each set back to check it): "FB07000000;" makes the
    // answer to "FB;" that.
    void answer_newcat(std::string& pending) {
        static const char* const kReads[] = {"FA;", "FB;", "MD0;", "MD1;", "VS;", "FT;", "FR;", "AI;", "ST;"};
        std::size_t end;
        while ((end = pending.find(';')) != std::string::npos) {
            std::string cmd = pending.substr(0, end + 1);
            pending.erase(0, end + 1);
            std::string read;
            for (const char* r : kReads) {
                const std::string head = std::string(r).substr(0, std::strlen(r) - 1);
                if (cmd.size() > head.size() + 1 && cmd.compare(0, head.size(), head) == 0 && head.size() > read.size())
                    read = r;
            }
            if (!read.empty()) {
                newcat_set_[read] = cmd;
                continue;
            }
            if (newcat_set_.count(cmd)) pty_.write(newcat_set_[cmd]);
            else if (cmd == "ID;") pty_.write(peer_.id_reply);
            else if (cmd == "FA;") pty_.write("FA03500000;");
            else if (cmd == "FB;") pty_.write("FB03500000;");
            else if (cmd == "MD0;") pty_.write("MD05;");
            else if (cmd == "MD1;") pty_.write("MD15;");
            else if (cmd == "VS;") pty_.write("VS0;");
            else if (cmd == "FT;") pty_.write("FT0;");
            else if (cmd == "FR;") pty_.write("FR0;");
            else if (cmd == "TX;") pty_.write("TX0;");
            else if (cmd == "AI;") pty_.write("AI0;");
            else if (cmd == "PS;") pty_.write("PS1;");
            else if (cmd == "ST;") pty_.write("ST0;");
            else if (cmd == "IF;") pty_.write("IF00103500000+000000500000;");
            else if (cmd.size() <= 4) pty_.write("?;");
        }
    }
    // The Ten-Tec star radios: "?" reads end in CR. The TT-538 answers a
    // read with its value and CR and takes sets in silence; the Argonaut
    // V protocol of the TT-516 and RX-350 follows every answer with "G"
    // CR (accepted), a set with "G" CR alone. The radio is on 3.5 MHz AM,
    // VFO A, split off, not transmitting.
    void answer_star(std::string& pending) {
        const bool argo = peer_.hamlib_model == 16007 || peer_.hamlib_model == 16005;
        const std::string ok = argo ? "G\r" : "";
        while (!pending.empty()) {
            // A frequency set is "*A" or "*B" and four binary bytes (any
            // of them may be CR); the TT-538's driver sends it without the
            // closing CR.
            std::string cmd;
            if (pending[0] == '*' && pending.size() >= 2 && (pending[1] == 'A' || pending[1] == 'B')) {
                if (pending.size() < 7 && !(pending.size() == 6 && !argo)) break;
                const std::size_t n = pending.size() >= 7 && pending[6] == '\r' ? 7 : 6;
                cmd = pending.substr(0, n);
                pending.erase(0, n);
            } else {
                const std::size_t end = pending.find('\r');
                if (end == std::string::npos) break;
                cmd = pending.substr(0, end + 1);
                pending.erase(0, end + 1);
            }
            if (cmd[0] != '?') {
                if (argo) pty_.write(ok);  // a set (*..., #0, #1)
                continue;
            }
            if (cmd == "?A\r") pty_.write(std::string("A\x00\x35\x67\xE0\r", 6) + ok);
            else if (cmd == "?B\r") pty_.write(std::string("B\x00\x35\x67\xE0\r", 6) + ok);
            else if (cmd == "?M\r") pty_.write("M00\r" + ok);                    // AM on both VFOs
            else if (cmd == "?E\r") pty_.write((argo ? "EVA\r" : "EA\r") + ok);  // VFO A
            else if (cmd == "?S\r") pty_.write(std::string("S\x00\x00\r", 4) + ok);
            else if (cmd == "?C\r") pty_.write((argo ? std::string("C\x00\x00\r", 4) : std::string("C0\r")) + ok);
            else if (cmd == "?O\r") pty_.write((argo ? std::string("O\x00\r", 3) : std::string("O0\r")) + ok);
            else if (cmd == "?W\r") pty_.write(std::string("W\x14\r", 3) + ok);  // a 2.4 kHz filter
            else pty_.write("Z\r");
        }
    }
    void answer_ft767(std::string& pending) {
        while (pending.size() >= 5) {
            std::string block = pending.substr(0, 5);
            pending.erase(0, 5);
            if (block == std::string("\0\0\0\0\x0B", 5)) pty_.write(std::string(86, '\0'));
            else pty_.write(block);
        }
    }
    void answer_status(std::string& pending) {
        while (pending.size() >= 5) {
            pending.erase(0, 5);
            pty_.write(std::string(32, '\0'));
        }
    }
    // The FT-890's reads: the status flags (FA, F7: 5 bytes) and the
    // update block (10, its length by P1: 649 for all, 18 for both VFOs,
    // 19 otherwise).
    // The mode it reports is the last one set (the status blocks' codes:
    // 00 LSB, 01 USB, 02 CW, 03 AM, 04 FM), so that a driver that reads the
    // mode before it sets one is not told the radio is there already.
    void answer_ft890(std::string& pending) {
        while (pending.size() >= 5) {
            const std::uint8_t p1 = static_cast<std::uint8_t>(pending[3]);
            const std::uint8_t opcode = static_cast<std::uint8_t>(pending[4]);
            pending.erase(0, 5);
            if (opcode == 0x0C) {
                const std::uint8_t status_code[] = {0x00, 0x01, 0x02, 0x02, 0x03, 0x03, 0x04};
                if (p1 < sizeof status_code) ft890_mode_ = static_cast<char>(status_code[p1]);
            } else if (opcode == 0xFA || opcode == 0xF7) {
                pty_.write(std::string(5, '\0'));
            } else if (opcode == 0x10) {
                std::string block(p1 == 0 ? 649 : p1 == 3 ? 18 : 19, '\0');
                if (p1 == 3) block[0x06] = block[0x0F] = ft890_mode_;  // VFO A and B
                else if (p1 == 2) block[0x07] = ft890_mode_;           // the main display
                pty_.write(block);
            }
        }
    }
    // The FT-920's reads: the status flags (FA: 8 bytes; byte 0 bit 0
    // split with VFO B on transmit, as the last split command left it;
    // byte 1 bit 5 VFO operation), the meter (F7: 5), the update blocks
    // (10, by P1: 1 memory number, 28 operating or VFO data, 14 memory).
    void answer_ft920(std::string& pending) {
        while (pending.size() >= 5) {
            const std::uint8_t p1 = static_cast<std::uint8_t>(pending[3]);
            const std::uint8_t opcode = static_cast<std::uint8_t>(pending[4]);
            pending.erase(0, 5);
            if (opcode == 0x01) split_ = p1 == 1;
            if (opcode == 0xFA) {
                std::string flags(8, '\0');
                flags[0] = split_ ? '\x01' : '\0';
                flags[1] = '\x20';
                pty_.write(flags);
            } else if (opcode == 0xF7) pty_.write(std::string(5, '\0'));
            else if (opcode == 0x10) pty_.write(std::string(p1 == 1 ? 1 : p1 == 4 ? 14 : 28, '\0'));
        }
    }
    void answer_ft817(std::string& pending) {
        while (pending.size() >= 5) {
            const std::uint8_t opcode = static_cast<std::uint8_t>(pending[4]);
            pending.erase(0, 5);
            if (opcode == 0x03) pty_.write(std::string("\x00\x35\x00\x00\x04", 5));  // 3.5 MHz AM
            else if (opcode == 0xE7 || opcode == 0xF7) pty_.write(std::string(1, '\0'));
            else if (opcode == 0xBB) pty_.write(std::string(2, '\0'));
        }
    }
    // "$PICOA,90,<radio>,<command>[,<value>]*<checksum>" is answered
    // "$PICOA,<radio>,90,<command>,<value>*<checksum>": a set with its
    // value, a read with the radio's (3.5 MHz AM, receiving).
    void answer_marine(std::string& pending) {
        std::size_t end;
        while ((end = pending.find('\n')) != std::string::npos) {
            std::string line = pending.substr(0, end + 1);
            pending.erase(0, end + 1);
            const std::size_t star = line.find('*');
            if (line.rfind("$PICOA,90,", 0) != 0 || star == std::string::npos || star < 13) continue;
            const std::string radio = line.substr(10, 2);
            std::string rest = line.substr(13, star - 13);  // command[,value]
            if (rest.find(',') == std::string::npos) {
                if (rest == "RXF" || rest == "TXF") rest += ",3.500000";
                else if (rest == "MODE") rest += ",AM";
                else if (rest == "TRX") rest += ",RX";
                else rest += ",0";
            }
            // NOLINTNEXTLINE(performance-inefficient-string-concatenation): the chain appends to one temporary string
            std::string body = "PICOA," + radio + ",90," + rest;
            unsigned sum = 0;
            for (char c : body) sum ^= static_cast<unsigned char>(c);
            char cs[4];
            std::snprintf(cs, sizeof cs, "%02X", sum & 0xFF);
            pty_.write("$" + body + "*" + cs + "\r\n");
        }
    }
    // The DX-77 echoes every command and CR LF, then answers a read with
    // its value, a set with "OK" (each line CR LF): 3G the VFO ("VFOA"),
    // 3I split ("OF"), 3H the current data (settings, mode 4 AM, receive
    // and transmit frequency: 3.5 MHz).
    void answer_alinco(std::string& pending) {
        std::size_t end;
        while ((end = pending.find('\r')) != std::string::npos) {
            const std::string cmd = pending.substr(0, end);
            pending.erase(0, end + 1);
            std::string answer = "OK";
            if (cmd == "AL3G") answer = "VFOA";
            else if (cmd == "AL3I") answer = "OF";
            else if (cmd == "AL3H")
                answer =
                    "000400"
                    "0003500000"
                    "0003500000";
            // NOLINTNEXTLINE(performance-inefficient-string-concatenation): the chain appends to one temporary string
            pty_.write(cmd + "\r\n" + answer + "\r\n");
        }
    }
    // The NRD-535 and NRD-545 take their sets in silence and answer T
    // with the power state ("T1") and I with the information line
    // "I" a b d, the frequency digits, g (AM on 3.5 MHz); the NRD-535's
    // I1, which turns the information on, is answered the same way.
    void answer_jrc(std::string& pending) {
        std::size_t end;
        while ((end = pending.find('\r')) != std::string::npos) {
            const std::string cmd = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (cmd == "T") pty_.write("T1\r");
            else if (cmd == "I" || cmd == "I1")  // the NRD-545: ten frequency digits, 18 characters
                pty_.write(peer_.hamlib_model == 6007 ? "I1040003500000000\r" : "I104035000000\r");
        }
    }
    // The EK receivers' blocks run from LF to CR; a read ends in "?" and
    // is answered in a block of its own (the frequency: 3.5 MHz).
    void answer_ek(std::string& pending) {
        std::size_t end;
        while ((end = pending.find('\r')) != std::string::npos) {
            const std::string block = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (block == "\nF?") pty_.write("\nF3500000\r");
        }
    }
    // The RX-330, RX-331 and RX-340 answer a report request (T and the
    // command letter) with the letter and the value, behind the
    // receiver's address where the request carried one ("$0F3.500000").
    void answer_rx340(std::string& pending) {
        std::size_t end;
        while ((end = pending.find('\r')) != std::string::npos) {
            const std::string cmd = pending.substr(0, end);
            pending.erase(0, end + 1);
            const std::size_t at = cmd.find("TF");
            if (at != std::string::npos && at + 2 == cmd.size()) pty_.write(cmd.substr(0, at) + "F3.500000\r");
        }
    }
    // The TT-585 takes keypad characters; its status key (\\) is answered
    // with 30 status bytes: the frequency's seven digits (10 Hz last), the
    // mode (10 AM), the filter (80 6 kHz), the VFO and split flags (08 VFO
    // A, 02 split, which each J toggles) and the memory channel (63 none).
    void answer_tt585(std::string& pending) {
        for (const char c : pending) {
            if (c == 'J') split_ = !split_;
            if (c != '\\') continue;
            std::string status(30, '\0');
            const char digits[] = {0, 3, 5, 0, 0, 0, 0};
            for (int i = 0; i < 7; ++i) status[i] = digits[i];
            status[7] = '\x10';
            status[8] = '\x80';
            status[9] = static_cast<char>(0x08 | (split_ ? 0x02 : 0));
            status[11] = 63;
            pty_.write(status);
        }
        pending.clear();
    }
    void answer_line(std::string& pending) {
        std::size_t end;
        while ((end = pending.find('\r')) != std::string::npos) {
            pending.erase(0, end + 1);
            pty_.write(std::string(peer_.id_reply));
        }
    }

    TestPty& pty_;
    Peer peer_;
    std::mutex lock_;
    std::string got_;
    std::atomic<bool> stop_{false};
    std::atomic<long long> last_byte_ms_{0};
    std::atomic<int> empty_reads_{0};
    char ft890_mode_ = 0x03;  // AM
    bool split_ = false;
    std::map<std::string, std::string> newcat_set_;
    std::thread thread_;
};

struct Capture {
    std::array<std::string, kOps> ops;
    std::array<std::string, kOps> replies;  // what rigctl printed for each operation
    std::string error;                      // why rigctl's capture is incomplete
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
    const pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0) {
        test_child_dies_with_parent(parent);
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(out[1], 2);
        close(in[1]);
        close(out[0]);
        execlp("rigctl", "rigctl", "-m", model.c_str(), "-r", pty.slave_path().c_str(), "-C",
               "timeout=250,retry=0,write_delay=0,post_write_delay=0", static_cast<char*>(nullptr));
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
        radio.settle();
        radio.take();  // the open's queries
        int want = 1;
        for (int op = 0; op < kOps && cap.error.empty(); ++op) {
            const std::size_t from = text.size();
            for (std::string command : kRigctl[op]) {
                if (command.rfind("M ", 0) == 0) {
                    std::string mode = command.substr(2, command.find(' ', 2) - 2);
                    if (mode == "LSB") mode = peer.lsb;
                    if (mode == "USB") mode = peer.usb;
                    command = "M " + mode + " " + peer.mode_width;
                }
                std::string line = command + "\n";
                if (::write(in[1], line.data(), line.size()) < 0) break;
                if (!wait_prompt(++want)) {
                    cap.error = "rigctl did not finish " + command;
                    break;
                }
            }
            radio.settle();  // the last bytes of the command on the line
            cap.ops[op] = radio.take();
            cap.replies[op] = text.substr(from);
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

bool rigctl_present() { return std::system("rigctl --version >/dev/null 2>&1") == 0; }

// True when frame (hex) is a whole run of bytes in stream (hex).
// The station's stream keeps its writes apart with " | ".
bool holds(const std::string& stream, const std::string& frame) {
    if (frame.empty()) return stream.empty();
    if (stream.find('|') != std::string::npos)
        return (" | " + stream + " | ").find(" | " + frame + " | ") != std::string::npos;
    std::string f = frame;
    for (std::size_t at; (at = f.find(" | ")) != std::string::npos;) f.replace(at, 3, " ");
    return (" " + stream + " ").find(" " + f + " ") != std::string::npos;
}

// True when each frame of frames (hex, " | " between frames) is a whole
// run of bytes in stream, in that order: rigctl's reads may come between.
bool holds_in_order(const std::string& stream, const std::string& frames) {
    if (frames.empty()) return stream.empty();
    const std::string s = " " + stream + " ";
    std::size_t at = 0;
    std::size_t from = 0;
    while (true) {
        const std::size_t bar = frames.find(" | ", from);
        const std::string f =
            " " + frames.substr(from, bar == std::string::npos ? std::string::npos : bar - from) + " ";
        const std::size_t hit = s.find(f, at);
        if (hit == std::string::npos) return false;
        at = hit + f.size() - 1;
        if (bar == std::string::npos) return true;
        from = bar + 3;
    }
}

std::vector<std::string> split_writes(const std::string& stream) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (!stream.empty()) {
        std::size_t bar = stream.find(" | ", at);
        out.push_back(stream.substr(at, bar == std::string::npos ? std::string::npos : bar - at));
        if (bar == std::string::npos) break;
        at = bar + 3;
    }
    return out;
}

// Operations rigctl still ends in an error (a read the fake radio does not
// answer yet, or a driver that loses step): it has sent its set before
// the error, so the frames still compare.
struct Gap {
    const char* name;
    int op;
    const char* what;
};
const Gap kGaps[] = {
#include "radio/cat/hamlib_xcheck_gaps.inc"
};

const char* unanswered(const char* name, int op) {
    for (const Gap& g : kGaps) {
        if (std::strcmp(g.name, name) == 0 && g.op == op) return g.what;
    }
    return nullptr;
}

// A time-out, a protocol error or a command the rig rejected.
bool rigctl_fault(const std::string& reply) {
    return reply.find(": error = ") != std::string::npos &&
           (reply.find("Communication timed out") != std::string::npos ||
            reply.find("Protocol error") != std::string::npos ||
            reply.find("rejected by the rig") != std::string::npos);
}

const Row* find_row(const char* name, int op) {
    for (const Row& r : kRows) {
        if (std::strcmp(r.name, name) == 0 && r.op == op) return &r;
    }
    return nullptr;
}

// "identical", "different [n]", "not comparable [n]" or "neither sends",
// the reason numbered in the order it first appears.
std::string table_cell(const Row* row, std::vector<std::string>& reasons) {
    if (row == nullptr) return "no row";
    if (row->reason == nullptr) return row->station[0] ? "identical" : "neither sends";
    auto it = std::find(reasons.begin(), reasons.end(), row->reason);
    if (it == reasons.end()) it = reasons.insert(reasons.end(), row->reason);
    const std::string n = std::to_string(it - reasons.begin() + 1);
    return std::strncmp(row->reason, "not comparable", 14) == 0 ? "not comparable [" + n + "]"
                                                                : "different [" + n + "]";
}

std::string cpp_text(const std::string& s) { return "\"" + s + "\""; }
const char* const kOpIdent[kOps] = {"kF18", "kF14",   "kF30",    "kF7",      "kLsb",     "kAm",
                                    "kUsb", "kPttOn", "kPttOff", "kSplitOn", "kSplitOff"};

// ---- the station's side ----------------------------------------------------------

std::atomic<int> g_link_state{ST_SCANNING_STOPPED};
int xcheck_link_state() { return g_link_state.load(); }

class HamlibCrossCheck : public FamilyFixture {
protected:
    void TearDown() override {
        radio_set_link_state_source(nullptr);
        FamilyFixture::TearDown();
    }
    // A fresh station for the next radio of a test: the family fixture's
    // tear-down and set-up, the link state source left as the test set it.
    void restart_station() {
        FamilyFixture::TearDown();
        FamilyFixture::SetUp();
    }
    // The station's writes for each operation, as one hex stream per
    // operation (writes joined by " | ").
    std::vector<std::string> station_ops(const Peer& peer) {
        restart_station();
        cat_yaesu_reset_for_test();
        cfg().radio_model = peer.station_model;
        cfg().tuner_type = TUNER_Z100;
        cfg().antsw_type = 0;
        cfg().civ_address = 0x5C;  // GENERIC ICOM standing in for an IC-756PRO
        cfg().custom_port = 0;
        radio_kenwood_id = peer.kenwood_id;
        radio_last_tx_hz = 0;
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
        tune(3500000, 5);  // AM on 3.5 MHz, as the fake radio answers
        take();
        const int freqs[] = {1800000, 14070500, 29999990, 7000000};
        for (int op = kF18; op <= kF7; ++op) {
            tune(freqs[op - kF18], 5);
            out[op] = take();
        }
        const int modes[] = {0, 5, 1};
        for (int op = kLsb; op <= kUsb; ++op) {
            tune(7000000, modes[op - kLsb]);
            out[op] = take();
        }
        radio_ptt_on();
        out[kPttOn] = take();
        radio_ptt_off();
        out[kPttOff] = take();
        // Split: scanning starts (the split-capable radios go into split),
        // then a keying's split step puts the transmit frequency in.
        g_link_state = ST_SCANNING_STOPPED;
        radio_set_link_state_source(xcheck_link_state);
        bpf_qss_intialize();
        g_link_state = ST_SCANNING;
        radio_set_tx_freq();
        out[kSplitOn] = take();
        bpf_qss_stop();
        out[kSplitOff] = take();
        radio_set_link_state_source(nullptr);
        return out;
    }
};

TEST_F(HamlibCrossCheck, EveryCommonModelAgreesOrTheDifferenceIsListed) {
    const bool have_rigctl = rigctl_present();
    const bool dump = std::getenv("HAMLIB_XCHECK_DUMP") != nullptr;
    const char* rows_file = std::getenv("HAMLIB_XCHECK_ROWS");
    const char* table_file = std::getenv("HAMLIB_XCHECK_TABLE");
    for (const auto& nc : kNotCompared) std::printf("not compared: %s: %s\n", nc[0], nc[1]);
    const std::size_t n = sizeof kPeers / sizeof kPeers[0];
    // HAMLIB_XCHECK_ONLY=<name>[,<name>...]: only these models (to examine
    // a row; the table is checked whole only without it).
    const char* only = std::getenv("HAMLIB_XCHECK_ONLY");
    auto wanted = [&](const Peer& p) {
        return only == nullptr ||
               ("," + std::string(only) + ",").find("," + std::string(p.name) + ",") != std::string::npos;
    };

    // rigctl in parallel (each waits on its own short timeouts).
    std::vector<Capture> caps(n);
    if (have_rigctl) {
        std::atomic<std::size_t> next{0};
        std::vector<std::thread> workers;
        workers.reserve(12);
        for (int w = 0; w < 12; ++w) {
            workers.emplace_back([&] {
                for (std::size_t i; (i = next++) < n;) {
                    if (wanted(kPeers[i])) caps[i] = run_rigctl(kPeers[i]);
                }
            });
        }
        for (std::thread& t : workers) t.join();
    }

    std::string proposed;
    std::string gaps_proposed;
    for (std::size_t i = 0; i < n; ++i) {
        const Peer& peer = kPeers[i];
        if (!wanted(peer)) continue;
        SCOPED_TRACE(peer.name);
        std::vector<std::string> st = station_ops(peer);
        const Capture& cap = caps[i];
        std::vector<std::string> rig(kOps);
        for (int op = 0; op < kOps; ++op) rig[op] = to_hex(cap.ops[op]);
        if (dump) {
            for (int op = 0; op < kOps; ++op) {
                std::printf("%-12s %-10s station: %s\n%-12s %-10s rigctl:  %s\n", peer.name, kOpName[op],
                            st[op].c_str(), "", "", rig[op].c_str());
            }
            if (!cap.error.empty()) std::printf("%-12s error: %s\n", peer.name, cap.error.c_str());
            for (int op = 0; op < kOps; ++op) {
                const std::string& r = cap.replies[op];
                const std::size_t at = r.find(": error = ");
                if (at == std::string::npos) continue;
                const std::size_t from = r.rfind('\n', at);
                std::printf("RIGERR %s | %s | %s\n", peer.name, kOpName[op],
                            r.substr(from == std::string::npos ? 0 : from + 1, r.find('\n', at) - from).c_str());
                for (std::size_t ret = 0; (ret = r.find("returning(", ret)) != std::string::npos; ++ret) {
                    const std::size_t b = r.rfind('\n', ret);
                    std::printf("RIGERR     %s\n", r.substr(b + 1, r.find('\n', ret) - b - 1).c_str());
                }
            }
        }
        if (have_rigctl) {
            EXPECT_EQ(cap.error, "");
        }
        for (int op = 0; op < kOps; ++op) {
            SCOPED_TRACE(kOpName[op]);
            if (have_rigctl) {
                // rigctl refusing an operation the model lacks is an answer;
                // a time-out, a protocol error or a rejection means the fake
                // radio left a read unanswered, which only a listed gap may.
                const bool fault = rigctl_fault(cap.replies[op]);
                const char* gap = unanswered(peer.name, op);
                if (fault && gap == nullptr) ADD_FAILURE() << "rigctl: " << cap.replies[op].substr(0, 2000);
                if (!fault && gap != nullptr) ADD_FAILURE() << "the fake answers now (" << gap << "): drop the gap";
            }
            const Row* row = find_row(peer.name, op);
            if (rows_file != nullptr && rigctl_fault(cap.replies[op])) {
                gaps_proposed += "    {\"" + std::string(peer.name) + "\", " + kOpIdent[op] + ", \"TODO\"},\n";
            }
            if (rows_file != nullptr) {
                // The proposal: the station's writes that no neighbouring
                // operation shares; "identical" where rigctl sends them.
                const std::vector<std::string> writes = split_writes(st[op]);
                std::size_t first = writes.size(), last = 0;
                for (std::size_t k = 0; k < writes.size(); ++k) {
                    bool shared = false;
                    for (int other = 0; other < kOps; ++other) {
                        if (other != op && op_kind(other) == op_kind(op) && holds(st[other], writes[k])) shared = true;
                    }
                    if (!shared) first = std::min(first, k), last = k;
                }
                if (first == writes.size()) first = 0, last = writes.size() - 1;  // all shared: the whole stream
                std::string mine;
                for (std::size_t k = first; k <= last && k < writes.size(); ++k) {
                    mine += (mine.empty() ? "" : " | ") + writes[k];
                }
                const bool same = holds_in_order(rig[op], mine);
                proposed += "    {\"" + std::string(peer.name) + "\", " + kOpIdent[op] + ", \"" + mine + "\", " +
                            (same ? "nullptr" : "\"" + rig[op] + "\"") + ", " +
                            (same                 ? std::string("nullptr")
                             : row && row->reason ? cpp_text(row->reason)
                                                  : "\"TODO\"") +
                            "},\n";
            }
            if (!row) {
                ADD_FAILURE() << "no row; station: " << st[op] << "\nrigctl: " << rig[op];
                continue;
            }
            const std::string hamlib = row->hamlib ? row->hamlib : row->station;
            EXPECT_TRUE(holds(st[op], row->station)) << "station sent: " << st[op];
            // The frame stands for this operation: no neighbouring
            // operation (another frequency, another mode, the other key
            // state or split state) sends it too. A listed difference says
            // itself what the frames stand for.
            for (int other = 0; other < kOps && row->reason == nullptr; ++other) {
                if (other == op || op_kind(other) != op_kind(op)) continue;
                if (row->station[0]) {
                    EXPECT_FALSE(holds(st[other], row->station)) << "the station sends it for " << kOpName[other];
                }
                // (rigctl's split frequency command turns split off and on
                // again around its write, so its split captures hold both.)
                if (have_rigctl && !hamlib.empty() && op_kind(op) != 3) {
                    EXPECT_FALSE(holds_in_order(rig[other], hamlib)) << "rigctl sends it for " << kOpName[other];
                }
            }
            if (have_rigctl) {
                if (hamlib.empty() && !row->station[0]) {
                    // neither side sends anything of its own for the operation
                } else if (hamlib.empty()) {
                    EXPECT_FALSE(holds_in_order(rig[op], row->station))
                        << "rigctl sends the station's frame now: " << rig[op];
                } else {
                    EXPECT_TRUE(holds_in_order(rig[op], hamlib)) << "rigctl sent: " << rig[op];
                }
            }
            if (hamlib == row->station) {
                EXPECT_EQ(row->reason, nullptr) << "the two agree now: drop the reason";
            } else {
                EXPECT_NE(row->reason, nullptr) << "a difference without a reason";
            }
        }
    }
    if (rows_file != nullptr) {
        std::ofstream(rows_file) << proposed;
        std::ofstream(std::string(rows_file) + ".gaps") << gaps_proposed;
    }
    if (table_file != nullptr) {
        std::vector<std::string> reasons;
        std::string md = "| model (station value, Hamlib model) |";
        for (const char* name : kOpName) md += std::string(" ") + name + " |";
        md += "\n|---|";
        for (int op = 0; op < kOps; ++op) md += "---|";
        md += "\n";
        for (const Peer& peer : kPeers) {
            md += "| " + std::string(peer.name) + " (" + std::to_string(peer.station_model) + ", " +
                  std::to_string(peer.hamlib_model) + ") |";
            for (int op = 0; op < kOps; ++op) md += " " + table_cell(find_row(peer.name, op), reasons) + " |";
            md += "\n";
        }
        for (const auto& nc : kNotCompared) {
            auto it = std::find(reasons.begin(), reasons.end(), std::string("not comparable: ") + nc[1]);
            if (it == reasons.end()) it = reasons.insert(reasons.end(), std::string("not comparable: ") + nc[1]);
            const std::string cell = " not comparable [" + std::to_string(it - reasons.begin() + 1) + "] |";
            md += "| " + std::string(nc[0]) + " |";
            for (int op = 0; op < kOps; ++op) md += cell;
            md += "\n";
        }
        md += "\n";
        for (std::size_t r = 0; r < reasons.size(); ++r) md += std::to_string(r + 1) + ". " + reasons[r] + "\n";
        std::ofstream(table_file) << md;
    }
    if (!have_rigctl) {
        GTEST_SKIP() << "rigctl (Debian package libhamlib-utils) is not installed: the station's frames were "
                        "checked, the cross-check against Hamlib did not run";
    }
}

// ---- the serial line ------------------------------------------------------------

// The line a model's set-up opens, against the settings Hamlib gives the
// same radio (rigctl --dump-caps: its speed range, data bits, parity,
// stop bits and handshake). Where the station keeps its own, the row says
// why; a reason on a model that agrees fails.
struct LinePeer {
    const char* name;
    int station_model;
    int hamlib_model;
    const char* reason;
};

constexpr const char* kOwnKenwood =
    "KENWOOD (49) is the plain 4800 baud line without RTS/CTS for radios whose cable has no flow control; "
    "KENWOOD_HS (53) is the same with RTS/CTS";
constexpr const char* kStopBits =
    "one stop bit against two: a UART reads only the first stop bit, so the radio and the station each take the "
    "other's bytes either way";
constexpr const char* kKenwood4800 =
    "KENWOOD (49) is the 4800 baud, two-stop-bit line of the older Kenwood radios, which these also run; "
    "a UART reads only the first stop bit, so the radio takes it (KENWOOD2, 3 and 4 give the faster lines)";

// Reasons for the models of the command cross-check (kPeers), by name.
const char* const kLineReasons[][2] = {
    {"TS-940S", kOwnKenwood},
    {"TS-450S", kOwnKenwood},
    {"IC-707", kStopBits},
    {"IC-728", kStopBits},
    {"IC-729", kStopBits},
    {"VR-5000", kStopBits},
    {"TS-2000", kKenwood4800},
    {"TS-480", kKenwood4800},
    {"TS-870S", kKenwood4800},
    {"TS-570D", kKenwood4800},
    {"TS-590S",
     "KENWOOD (49) is the 4800 baud, two-stop-bit line without RTS/CTS; the radio reads two stop bits as one, and "
     "the cable without flow control is what KENWOOD (against KENWOOD_HS, 53) is for"},
    {"EK-890",
     "not comparable: Hamlib's model 27004 is the EK895/896; the EK890 is another receiver with its own line"},
    {"TS-590S (KENWOOD4)",
     "KENWOOD4 (52) is the 115200 baud line without RTS/CTS; KENWOOD4_HS (56) is the same with RTS/CTS"},
    {"TS-2000 (KENWOOD3_HS)",
     "the _HS model values are the same lines with RTS/CTS, for a cable that carries them; Hamlib's TS-2000 opens "
     "without handshake"},
    {"TS-2000 (KENWOOD2_HS)",
     "the _HS model values are the same lines with RTS/CTS, for a cable that carries them; Hamlib's TS-2000 opens "
     "without handshake"},
};

// Further models and model values the command cross-check does not drive.
const LinePeer kLinePeers[] = {
    {"TS-940S (KENWOOD_HS)", 53, 2011, nullptr},
    {"R-8A", 116, 9002, nullptr},
    {"R-8B", 116, 9003, nullptr},
};

struct LineCaps {
    int min_baud = 0;
    int max_baud = 0;
    std::string frame;  // "8N1"
    bool rts_cts = false;
    bool xon_xoff = false;
};

bool parse_caps(const std::string& dump, LineCaps* caps) {
    const std::size_t at = dump.find("Serial speed: ");
    if (at == std::string::npos) return false;
    const std::string line = dump.substr(at, dump.find('\n', at) - at);
    char frame[8] = {};
    if (std::sscanf(line.c_str(), "Serial speed: %d..%d bauds, %7s", &caps->min_baud, &caps->max_baud, frame) != 3) {
        return false;
    }
    caps->frame = frame;
    caps->rts_cts = line.find("CTS/RTS") != std::string::npos;
    caps->xon_xoff = line.find("XONXOFF") != std::string::npos;
    return true;
}

TEST_F(HamlibCrossCheck, SerialLinesAreTheOnesHamlibGivesTheRadio) {
    if (!rigctl_present()) GTEST_SKIP() << "rigctl (Debian package libhamlib-utils) is not installed";
    std::vector<LinePeer> peers;
    for (const Peer& peer : kPeers) {
        const char* reason = nullptr;
        for (const auto& r : kLineReasons) {
            if (std::string(r[0]) == peer.name) reason = r[1];
        }
        peers.push_back(LinePeer{peer.name, peer.station_model, peer.hamlib_model, reason});
    }
    peers.insert(peers.end(), std::begin(kLinePeers), std::end(kLinePeers));
    const char* table_file = std::getenv("HAMLIB_XCHECK_LINES");
    std::string md =
        "| model (station value, Hamlib model) | station | Hamlib (--dump-caps) | serial line |\n|---|---|---|---|\n";
    std::vector<std::string> reasons;
    for (const LinePeer& p : peers) {
        SCOPED_TRACE(p.name);
        restart_station();
        cfg().radio_model = p.station_model;
        radio_setup();
        const std::string settings = ports.cat->settings();  // "4800,N,8,2"
        const int hs = ports.cat->handshaking();
        int baud = 0;
        char parity = 0;
        int bits = 0;
        int stops = 0;
        ASSERT_EQ(std::sscanf(settings.c_str(), "%d,%c,%d,%d", &baud, &parity, &bits, &stops), 4) << settings;
        const std::string own = std::to_string(bits) + parity + std::to_string(stops);
        LineCaps caps;
        ASSERT_TRUE(
            parse_caps(test_run_command("rigctl -m " + std::to_string(p.hamlib_model) + " --dump-caps 2>&1"), &caps));
        std::string differs;
        if (baud < caps.min_baud || baud > caps.max_baud) {
            differs += std::to_string(baud) + " baud outside " + std::to_string(caps.min_baud) + ".." +
                       std::to_string(caps.max_baud) + "; ";
        }
        if (own != caps.frame) differs += own + " against " + caps.frame + "; ";
        const bool rts_cts = hs == 2 || hs == 3;
        const bool xon_xoff = hs == 1 || hs == 3;
        if (rts_cts != caps.rts_cts) differs += std::string("RTS/CTS ") + (rts_cts ? "on" : "off") + "; ";
        if (xon_xoff != caps.xon_xoff) differs += std::string("XON/XOFF ") + (xon_xoff ? "on" : "off") + "; ";
        std::printf("%-24s station %s hs %d, Hamlib %d..%d %s%s: %s\n", p.name, settings.c_str(), hs, caps.min_baud,
                    caps.max_baud, caps.frame.c_str(), caps.rts_cts ? " CTS/RTS" : "",
                    differs.empty() ? "identical" : differs.c_str());
        std::string cell = "identical";
        if (p.reason) {
            auto it = std::find(reasons.begin(), reasons.end(), p.reason);
            if (it == reasons.end()) it = reasons.insert(reasons.end(), p.reason);
            cell = (std::strncmp(p.reason, "not comparable", 14) == 0 ? "not comparable [" : "different [") +
                   std::to_string(it - reasons.begin() + 1) + "]";
        }
        // NOLINTBEGIN(performance-inefficient-string-concatenation): the chain appends to one temporary string
        md += "| " + std::string(p.name) + " (" + std::to_string(p.station_model) + ", " +
              std::to_string(p.hamlib_model) + ") | " + settings + (rts_cts ? " RTS/CTS" : "") + " | " +
              std::to_string(caps.min_baud) + ".." + std::to_string(caps.max_baud) + " " + caps.frame +
              (caps.rts_cts ? " CTS/RTS" : "") + " | " + cell + " |\n";
        // NOLINTEND(performance-inefficient-string-concatenation)
        if (p.reason) {
            EXPECT_NE(differs, "") << "the two agree now: drop the reason";
        } else {
            EXPECT_EQ(differs, "") << "a difference without a reason";
        }
    }
    if (table_file != nullptr) {
        md += "\n";
        for (std::size_t r = 0; r < reasons.size(); ++r) md += std::to_string(r + 1) + ". " + reasons[r] + "\n";
        std::ofstream(table_file) << md;
    }
}

}  // namespace

namespace {

// The attenuator value the station sends with a channel's ATTN flag (CI-V
// 11 nn, nn the dB in BCD) is one of the steps Hamlib lists for the radio
// (rigctl --dump-caps "Attenuator:"); a radio answers any other with FA.
TEST_F(HamlibCrossCheck, AttenuatorStepsAreOnesTheRadioHas) {
    if (!rigctl_present()) GTEST_SKIP() << "rigctl (Debian package libhamlib-utils) is not installed";
    int checked = 0;
    for (const Peer& peer : kPeers) {
        if (peer.proto != Proto::kCiv || peer.station_model == 1) continue;
        SCOPED_TRACE(peer.name);
        restart_station();
        cfg().radio_model = peer.station_model;
        allow_tx();
        ChannelRecord ch = *db_channel(7);
        ch.attn = 1;
        db_put_channel(&ch, 7);
        radio_tune_channel(*db_channel(7));
        int db = -1;
        for (const std::string& w : sent()) {
            if (w.size() == 7 && static_cast<std::uint8_t>(w[4]) == 0x11) {
                const auto v = static_cast<std::uint8_t>(w[5]);
                db = (v >> 4) * 10 + (v & 15);
            }
        }
        if (db < 0) continue;  // no attenuator step for this model
        ++checked;
        const std::string caps =
            test_run_command("rigctl -m " + std::to_string(peer.hamlib_model) + " --dump-caps 2>&1");
        const std::size_t at = caps.find("\nAttenuator: ");
        ASSERT_NE(at, std::string::npos);
        const std::string steps = caps.substr(at + 13, caps.find('\n', at + 1) - at - 13) + " ";
        EXPECT_NE(steps.find(std::to_string(db) + "dB "), std::string::npos)
            << "the station sends " << db << " dB; Hamlib's steps: " << steps;
    }
    EXPECT_EQ(checked, 10);  // the models with an attenuator step
}

}  // namespace
