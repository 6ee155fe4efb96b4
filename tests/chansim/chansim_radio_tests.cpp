// The simulated transceivers: the bytes they take and answer on their
// pseudo-terminal, the state the commands leave (dial, split, keying with
// its key-up time), and the same radios driven by two independent
// controllers: Hamlib's rigctl and the station's own radio control.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "chansim_radio.h"
#include "core/ale_events.h"
#include "core/db.h"
#include "core/timer.h"
#include "platform/plat_serial.h"
#include "platform/plat_time.h"
#include "radio/cat_line_support.h"
#include "radio/radio.h"
#include "radio/radio_fixture_support.h"
#include "support/child_process.h"

namespace {

// "FE FE 56" -> bytes; text in quotes is taken as it is.
std::string hex_bytes(const std::string& hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 3) {
        out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return out;
}

std::string to_hex(const std::string& bytes) {
    std::string out;
    char b[4];
    for (unsigned char c : bytes) {
        std::snprintf(b, sizeof b, "%s%02X", out.empty() ? "" : " ", c);
        out += b;
    }
    return out;
}

// The station's end of the line: the slave side, raw, as a CAT port opens it.
class Line {
public:
    explicit Line(ChansimRadio& radio) : radio_(radio) {
        fd_ = ::open(radio.path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        termios tio{};
        if (fd_ >= 0 && tcgetattr(fd_, &tio) == 0) {
            cfmakeraw(&tio);
            tcsetattr(fd_, TCSANOW, &tio);
        }
    }
    ~Line() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool ok() const { return fd_ >= 0; }

    void write(const std::string& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t put = ::write(fd_, bytes.data() + done, bytes.size() - done);
            if (put > 0) done += static_cast<std::size_t>(put);
            else pollfd_wait(POLLOUT);
        }
    }
    // Services the radio (at sample) until it has read want bytes, and
    // collects what comes back; false after 5 s.
    bool serve_until_read(std::size_t want, long long sample) {
        std::size_t got = 0;
        const long long until = plat_monotonic_ms() + 5000;
        while (got < want && plat_monotonic_ms() < until) {
            pollfd p{radio_.fd(), POLLIN, 0};
            ::poll(&p, 1, 10);
            got += radio_.service(sample);
        }
        collect(0);
        return got >= want;
    }
    // Writes bytes and, once the radio has read them, a fence (a read whose
    // answer is known), and services the radio until the fence's answer is
    // back: what came back before it is the radio's answer to bytes, whole.
    std::string exchange(const std::string& bytes, long long sample, const std::string& fence,
                         const std::string& fence_answer) {
        write(bytes);
        if (!serve_until_read(bytes.size(), sample)) return "the radio did not read it all";
        write(fence);
        const long long until = plat_monotonic_ms() + 5000;
        while (!ends_with(back_, fence_answer) && plat_monotonic_ms() < until) {
            pollfd p{radio_.fd(), POLLIN, 0};
            ::poll(&p, 1, 5);
            radio_.service(sample);
            collect(5);
        }
        std::string out;
        out.swap(back_);
        if (!ends_with(out, fence_answer)) return "no fence answer; got " + to_hex(out);
        return out.substr(0, out.size() - fence_answer.size());
    }
    std::string take() {
        collect(0);
        std::string out;
        out.swap(back_);
        return out;
    }

private:
    static bool ends_with(const std::string& s, const std::string& end) {
        return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
    }
    void pollfd_wait(short events) {
        pollfd p{fd_, events, 0};
        ::poll(&p, 1, 10);
    }
    void collect(int wait_ms) {
        pollfd p{fd_, POLLIN, 0};
        ::poll(&p, 1, wait_ms);
        char buf[512];
        ssize_t got;
        while ((got = ::read(fd_, buf, sizeof buf)) > 0) back_.append(buf, static_cast<std::size_t>(got));
    }

    ChansimRadio& radio_;
    int fd_ = -1;
    std::string back_;
};

// ---- options and the hearing rule -------------------------------------------------

TEST(ChansimRadioOptions, BadOptionsAreRefusedWithWhatIsWrong) {
    struct Case {
        ChansimRadioOptions options;
        const char* says;  // part of the message; "" when the options are good
    };
    const Case cases[] = {
        {{"ic-746", 960, 0.0}, ""},
        {{"ic-7000", 0, -1000.0}, ""},
        {{"ts-2000", 48000, 1000.0}, ""},
        {{"ts-480", 960, 2.5}, ""},
        {{"ft-817", 960, 0.0}, "unknown radio model \"ft-817\" (known: ic-746, ic-7000, ts-2000, ts-480)"},
        {{"IC-746", 960, 0.0}, "unknown radio model"},
        {{"", 960, 0.0}, "unknown radio model"},
        {{"ic-746", -1, 0.0}, "key-up time -1 samples is outside 0 to 48000"},
        {{"ic-746", 48001, 0.0}, "key-up time"},
        {{"ts-2000", 960, 1000.5}, "radio frequency error 1000.5 ppm is outside +-1000 ppm"},
        {{"ts-2000", 960, NAN}, "radio frequency error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.model + " " + std::to_string(c.options.key_up_samples));
        const std::string why = chansim_radio_check(c.options);
        ChansimRadio radio(c.options);
        if (c.says[0] == '\0') {
            EXPECT_EQ(why, "");
            EXPECT_TRUE(radio.ok()) << radio.error();
            EXPECT_EQ(radio.path().rfind("/dev/pts/", 0), 0u) << radio.path();
        } else {
            EXPECT_NE(why.find(c.says), std::string::npos) << why;
            EXPECT_FALSE(radio.ok());
            EXPECT_EQ(radio.error(), why);
            EXPECT_EQ(radio.fd(), -1);
        }
    }
    EXPECT_EQ(chansim_radio_models(), (std::vector<std::string>{"ic-746", "ic-7000", "ts-2000", "ts-480"}));
}

TEST(ChansimRadioOptions, APseudoTerminalThatCannotBeMadeIsAnError) {
    // In a child whose descriptors are used up.
    const pid_t parent = getpid();
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        test_child_dies_with_parent(parent);
        rlimit none{0, 0};
        getrlimit(RLIMIT_NOFILE, &none);
        none.rlim_cur = 0;
        setrlimit(RLIMIT_NOFILE, &none);
        ChansimRadio radio(ChansimRadioOptions{});
        const bool said = radio.error().rfind("cannot make a pseudo-terminal: ", 0) == 0;
        _exit(!radio.ok() && radio.fd() < 0 && radio.path().empty() && said ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(ChansimRadiosHear, OnlyDialsWithin100HzHearEachOtherAndTheOffsetCarriesBothErrors) {
    struct Case {
        double tx, rx, tx_error, rx_error;
        bool heard;
        double offset;
    };
    const Case cases[] = {
        {7102000, 7102000, 0, 0, true, 0},
        {7102100, 7102000, 0, 0, true, 100},  // 100 Hz apart is still heard
        {7101900, 7102000, 0, 0, true, -100},
        {7102100.5, 7102000, 0, 0, false, 100.5},
        {7102000, 10145000, 0, 0, false, -3043000},  // another channel
        {14070500, 14070500, 7.0, 0, true, 7.0},     // the transmitter is high: heard higher
        {14070500, 14070500, 0, 7.0, true, -7.0},    // the receiver is high: heard lower
        {14070550, 14070500, -3.0, 4.0, true, 43.0},
        {14070650, 14070500, -60.0, 0, false, 90.0},  // the rule is on the dials, not where they really are
    };
    for (const Case& c : cases) {
        double offset = -1e9;
        EXPECT_EQ(chansim_radios_hear(c.tx, c.rx, &offset, c.tx_error, c.rx_error), c.heard) << c.tx << " " << c.rx;
        EXPECT_DOUBLE_EQ(offset, c.offset) << c.tx << " " << c.rx;
    }
    EXPECT_TRUE(chansim_radios_hear(7102000, 7102050, nullptr));
}

// ---- CI-V on the line ---------------------------------------------------------------

const std::string kCivFence = hex_bytes("FE FE 56 E0 19 00 FD");
const std::string kCivFenceAnswer = kCivFence + hex_bytes("FE FE E0 56 19 00 56 FD");

class CivLine : public ::testing::Test {
protected:
    std::string send(const std::string& hex, long long sample = 0) {
        return to_hex(line.exchange(hex_bytes(hex), sample, kCivFence, kCivFenceAnswer));
    }
    ChansimRadio radio{ChansimRadioOptions{"ic-746", 960, 0.0}};
    Line line{radio};
};

TEST_F(CivLine, EchoesEveryFrameAndAnswersAsTheRadioDoes) {
    ASSERT_TRUE(radio.ok()) << radio.error();
    ASSERT_TRUE(line.ok());
    struct Case {
        const char* frame;
        const char* answer;  // after the echo of the frame
    };
    const Case cases[] = {
        {"FE FE 56 E0 05 00 05 07 14 00 FD", "FE FE E0 56 FB FD"},  // 14,070,500 Hz
        {"FE FE 56 E0 03 FD", "FE FE E0 56 03 00 05 07 14 00 FD"},
        {"FE FE 56 E0 06 03 FD", "FE FE E0 56 FB FD"},     // CW
        {"FE FE 56 E0 06 01 02 FD", "FE FE E0 56 FB FD"},  // USB, filter 2
        {"FE FE 56 E0 04 FD", "FE FE E0 56 04 01 02 FD"},
        {"FE FE 56 E0 06 06 FD", "FE FE E0 56 FA FD"},              // wide FM: not this radio's
        {"FE FE 56 E0 06 01 04 FD", "FE FE E0 56 FA FD"},           // no filter 4
        {"FE FE 56 E0 05 00 0A 07 14 00 FD", "FE FE E0 56 FA FD"},  // not BCD
        {"FE FE 56 E0 05 00 00 00 00 02 FD", "FE FE E0 56 FA FD"},  // 200 MHz: outside the radio
        {"FE FE 56 E0 05 00 00 00 07 FD", "FE FE E0 56 FA FD"},     // four bytes: the IC-735's form
        {"FE FE 56 E0 0F FD", "FE FE E0 56 0F 00 FD"},
        {"FE FE 56 E0 0F 01 FD", "FE FE E0 56 FB FD"},
        {"FE FE 56 E0 0F FD", "FE FE E0 56 0F 01 FD"},
        {"FE FE 56 E0 0F 00 FD", "FE FE E0 56 FB FD"},
        {"FE FE 56 E0 07 A0 FD", "FE FE E0 56 FB FD"},
        {"FE FE 56 E0 07 B1 FD", "FE FE E0 56 FA FD"},  // main/sub: the IC-756's
        {"FE FE 56 E0 11 20 FD", "FE FE E0 56 FB FD"},
        {"FE FE 56 E0 11 12 FD", "FE FE E0 56 FA FD"},  // 12 dB: the IC-7000's
        {"FE FE 56 E0 12 01 FD", "FE FE E0 56 FB FD"},
        {"FE FE 56 E0 16 12 01 FD", "FE FE E0 56 FB FD"},  // AGC fast
        {"FE FE 56 E0 1C 00 FD", "FE FE E0 56 1C 00 00 FD"},
        {"FE FE 56 E0 1C 01 01 FD", "FE FE E0 56 FB FD"},
        {"FE FE 56 E0 1A 03 FD", "FE FE E0 56 FA FD"},
        {"FE FE 56 E0 25 00 FD", "FE FE E0 56 FA FD"},
        {"FE FE 56 E0 26 00 FD", "FE FE E0 56 FA FD"},
        {"FE FE 70 E0 05 00 00 00 07 00 FD", ""},  // another radio's: echo only
        {"FE FE 00 E0 05 00 00 50 03 00 FD", ""},  // broadcast: done, not answered
        {"FE FE 56 E0 03 FD", "FE FE E0 56 03 00 00 50 03 00 FD"},
        {"FE FE 56 E1 03 FD", "FE FE E1 56 03 00 00 50 03 00 FD"},  // answered to who asked
    };
    for (const Case& c : cases) {
        const std::string answer = c.answer[0] ? std::string(" ") + c.answer : "";
        EXPECT_EQ(send(c.frame), c.frame + answer) << c.frame;
    }
    EXPECT_EQ(radio.rx_dial_hz(), 3500000);
}

TEST_F(CivLine, SplitTransmitsOnTheOtherVfoAndTheTransmitterIsOnTheAirAfterItsKeyUpTime) {
    send("FE FE 56 E0 05 00 00 02 07 00 FD");  // 7,020,000 Hz on A
    send("FE FE 56 E0 07 A0 FD");              // B = A
    send("FE FE 56 E0 05 00 00 10 07 00 FD");  // A to 7,100,000 Hz
    send("FE FE 56 E0 0F 01 FD");              // split
    EXPECT_TRUE(radio.split());
    EXPECT_EQ(radio.rx_dial_hz(), 7100000);
    EXPECT_EQ(radio.tx_dial_hz(), 7020000);
    EXPECT_EQ(radio.dial_hz(), 7100000);
    EXPECT_FALSE(radio.ptt());

    send("FE FE 56 E0 1C 00 01 FD", 10000);
    EXPECT_TRUE(radio.ptt());
    EXPECT_EQ(radio.dial_hz(), 7020000);  // keyed: on the transmit VFO
    EXPECT_FALSE(radio.keyed_at(10000));
    EXPECT_FALSE(radio.keyed_at(10959));
    EXPECT_TRUE(radio.keyed_at(10960));
    EXPECT_TRUE(radio.keyed_at(1000000));
    EXPECT_EQ(send("FE FE 56 E0 1C 00 FD"), "FE FE 56 E0 1C 00 FD FE FE E0 56 1C 00 01 FD");
    send("FE FE 56 E0 1C 00 00 FD", 50000);
    EXPECT_FALSE(radio.ptt());
    EXPECT_EQ(radio.dial_hz(), 7100000);
    EXPECT_TRUE(radio.keyed_at(49999));  // the past is answered as it was
    EXPECT_FALSE(radio.keyed_at(50000));

    // Exchange: B is now the receive VFO, A the transmit one.
    send("FE FE 56 E0 07 B0 FD");
    EXPECT_EQ(radio.rx_dial_hz(), 7020000);
    EXPECT_EQ(radio.tx_dial_hz(), 7100000);
    send("FE FE 56 E0 0F 00 FD");
    EXPECT_EQ(radio.tx_dial_hz(), 7020000);  // simplex: transmits where it listens
}

TEST_F(CivLine, AFrameSplitAcrossReadsIsTakenOnceWhole) {
    line.write(hex_bytes("FE FE 56 E0 05 00 05"));
    ASSERT_TRUE(line.serve_until_read(7, 0));
    // Only the bus's echo so far, and nothing done.
    EXPECT_EQ(to_hex(line.take()), "FE FE 56 E0 05 00 05");
    EXPECT_EQ(radio.rx_dial_hz(), ChansimRadio::kStartHz);
    EXPECT_EQ(send("07 14 00 FD"), "07 14 00 FD FE FE E0 56 FB FD");
    EXPECT_EQ(radio.rx_dial_hz(), 14070500);

    // One byte a read.
    for (const char b : hex_bytes("FE FE 56 E0 1C 00 01")) {
        line.write(std::string(1, b));
        ASSERT_TRUE(line.serve_until_read(1, 100));
    }
    EXPECT_FALSE(radio.ptt());
    line.take();
    EXPECT_EQ(send("FD", 200), "FD FE FE E0 56 FB FD");
    EXPECT_TRUE(radio.ptt());
    EXPECT_TRUE(radio.keyed_at(200 + 960));
    EXPECT_FALSE(radio.keyed_at(100 + 960));  // keyed when the frame was whole, not when it began
}

TEST_F(CivLine, LineNoiseIsDroppedAndTheNextFrameIsTaken) {
    const char* const noise[] = {
        "00 FF 13 FD",                 // no preamble
        "FE FD",                       // half a preamble
        "FE FE FD",                    // nothing in it
        "FE FE 56 E0 FD",              // no command
        "FE FE 56 E0 05 12 FC",        // a collision breaks it off
        "FE FE 56 E0 05 00 00 FE FE",  // a new preamble breaks it off (the valid frame follows)
        "55 55 55 55 55 55 55 55 55 55 55 55 55 55 55 55 55 55 55 55 55 55 55 55 55 55 55 55 55 55 55 55 55 55 55 55",
        "FE FE 56 E0 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11",
    };
    long long hz = 7000000;
    for (const char* n : noise) {
        hz += 1000;
        char frame[64];
        std::snprintf(frame, sizeof frame, "FE FE 56 E0 05 %02lld %02lld %02lld %02lld 00 FD", hz % 100, hz / 100 % 100,
                      hz / 10000 % 100, hz / 1000000 % 100);
        const long rejected = radio.rejected();
        const std::string back = line.exchange(hex_bytes(n) + hex_bytes(frame), 0, kCivFence, kCivFenceAnswer);
        EXPECT_EQ(to_hex(back), std::string(n) + " " + frame + " FE FE E0 56 FB FD") << n;
        EXPECT_EQ(radio.rx_dial_hz(), hz) << n;
        EXPECT_GT(radio.rejected(), rejected) << n;
    }

    // A long run of preamble bytes is one preamble.
    EXPECT_EQ(to_hex(line.exchange(std::string(5000, '\xFE') + hex_bytes("56 E0 05 00 05 07 14 00 FD"), 0, kCivFence,
                                   kCivFenceAnswer))
                  .substr(3 * 5000),
              "56 E0 05 00 05 07 14 00 FD FE FE E0 56 FB FD");
    EXPECT_EQ(radio.rx_dial_hz(), 14070500);

    // Random bytes, cut into random reads, then one good frame.
    std::mt19937 rng(7);
    std::string garbage;
    for (int i = 0; i < 4000; ++i) garbage.push_back(static_cast<char>(rng() & 0xFF));
    for (std::size_t at = 0; at < garbage.size();) {
        const std::size_t n = std::min<std::size_t>(1 + rng() % 40, garbage.size() - at);
        line.write(garbage.substr(at, n));
        ASSERT_TRUE(line.serve_until_read(n, 0));
        at += n;
    }
    line.take();
    const std::string back =
        to_hex(line.exchange(hex_bytes("FD FE FE 56 E0 05 00 05 07 14 00 FD"), 0, kCivFence, kCivFenceAnswer));
    EXPECT_NE(back.find("FE FE 56 E0 05 00 05 07 14 00 FD FE FE E0 56 FB FD"), std::string::npos) << back;
    EXPECT_EQ(radio.rx_dial_hz(), 14070500);
}

// ---- Kenwood on the line ------------------------------------------------------------

class KenwoodLine : public ::testing::Test {
protected:
    std::string send(const std::string& text, long long sample = 0) {
        return line.exchange(text, sample, "ID;", "ID019;");
    }
    ChansimRadio radio{ChansimRadioOptions{"ts-2000", 960, 0.0}};
    Line line{radio};
};

TEST_F(KenwoodLine, TakesSetsSilentlyAndAnswersReadsAsTheRadioDoes) {
    ASSERT_TRUE(radio.ok()) << radio.error();
    struct Case {
        const char* command;
        const char* answer;
    };
    const Case cases[] = {
        {"FA00014070500;", ""},
        {"FA;", "FA00014070500;"},
        {"FB00007020000;", ""},
        {"FB;", "FB00007020000;"},
        {"MD3;", ""},
        {"MD;", "MD3;"},
        {"MD2;", ""},
        {"FR;", "FR0;"},
        {"FT;", "FT0;"},
        {"IF;", "IF00014070500     +000000000020000000;"},
        {"AI;", "AI0;"},
        {"AI2;", ""},
        {"AI;", "AI2;"},
        {"PS;", "PS1;"},
        {"SH08;", ""},
        {"SH;", "SH08;"},
        {"RA00;", ""},
        {"AL000;", ""},
        {"GT002;", ""},
        {"GT;", "GT002;"},
        {"FA1407;", "?;"},  // eleven digits or nothing
        {"FA0001407050X;", "?;"},
        {"FA00000010000;", "?;"},  // 10 kHz: below the radio
        {"FA01400000000;", "?;"},  // 1.4 GHz: above it
        {"MD8;", "?;"},
        {"FR2;", "?;"},
        {"SH8;", "?;"},
        {"ZZ;", "?;"},
        {"fa;", "?;"},
        {"X;", "?;"},
        {"TX3;", "?;"},
        {";", ""},  // an empty command
        {"\r\nFA;", "FA00014070500;"},
    };
    for (const Case& c : cases) EXPECT_EQ(send(c.command), c.answer) << c.command;
    EXPECT_EQ(radio.rx_dial_hz(), 14070500);
    EXPECT_EQ(radio.mode(), 2);
}

TEST_F(KenwoodLine, TheStationsSplitStepPutsTheTransmitterOnVfoBAndTheKeyingFollowsTxAndRx) {
    send("FA00010145000;MD2;");
    // The split step before keying, as the station sends it.
    send("FR1;FT0;MD2;FB00010145000;FR0;FT1;", 1000);
    EXPECT_TRUE(radio.split());
    EXPECT_EQ(send("FR;FT;"), "FR0;FT1;");
    EXPECT_EQ(send("IF;"), "IF00010145000     +000000000020010000;");
    send("FA00007102000;", 2000);  // the scan moves on; the transmitter stays
    EXPECT_EQ(radio.rx_dial_hz(), 7102000);
    EXPECT_EQ(radio.tx_dial_hz(), 10145000);

    send("TX;", 48000);
    EXPECT_TRUE(radio.ptt());
    EXPECT_EQ(radio.dial_hz(), 10145000);
    EXPECT_EQ(send("IF;"), "IF00010145000     +000000000121010000;");
    EXPECT_FALSE(radio.keyed_at(48000 + 959));
    EXPECT_TRUE(radio.keyed_at(48000 + 960));
    send("TX;", 60000);  // already keyed: the key-up time is not taken again
    EXPECT_TRUE(radio.keyed_at(50000));
    send("RX;", 96000);
    EXPECT_FALSE(radio.ptt());
    EXPECT_FALSE(radio.keyed_at(96000));
    EXPECT_TRUE(radio.keyed_at(95999));
    EXPECT_EQ(radio.dial_hz(), 7102000);

    // FR alone leaves split: receive and transmit on the VFO it chooses.
    send("FR0;");
    EXPECT_FALSE(radio.split());
    EXPECT_EQ(radio.tx_dial_hz(), 7102000);
}

TEST_F(KenwoodLine, PartialCommandsWaitAndNoiseIsAnsweredWithAnErrorAndForgotten) {
    line.write("FA000140");
    ASSERT_TRUE(line.serve_until_read(8, 0));
    EXPECT_EQ(line.take(), "");
    EXPECT_EQ(radio.rx_dial_hz(), ChansimRadio::kStartHz);
    EXPECT_EQ(send("70500;"), "");
    EXPECT_EQ(radio.rx_dial_hz(), 14070500);

    // A command broken by noise is refused as the radio refuses it.
    EXPECT_EQ(send(std::string("F\x00\xFF"
                               "A00007000000;",
                               16)),
              "?;");
    EXPECT_EQ(radio.rx_dial_hz(), 14070500);
    // Noise that never ends a command is forgotten.
    EXPECT_EQ(send(std::string(200, '\x55') + ";FA00007000000;"), "?;");
    EXPECT_EQ(radio.rx_dial_hz(), 7000000);

    std::mt19937 rng(11);
    for (int round = 0; round < 100; ++round) {
        std::string noise;
        for (int i = 0; i < 40; ++i) noise.push_back(static_cast<char>(rng() & 0xFF));
        line.write(noise);
        ASSERT_TRUE(line.serve_until_read(noise.size(), 0));
    }
    line.take();
    send(";");
    EXPECT_EQ(send("FA00014070500;FA;"), "FA00014070500;");
    EXPECT_FALSE(radio.ptt());
}

TEST(ChansimRadioError, TheFrequencyErrorIsInPpmOfTheDialInUse) {
    ChansimRadio radio(ChansimRadioOptions{"ts-480", 960, -2.5});
    ASSERT_TRUE(radio.ok()) << radio.error();
    Line line(radio);
    auto send = [&](const std::string& text) { return line.exchange(text, 0, "ID;", "ID020;"); };
    EXPECT_EQ(send("FA00014000000;FB00010000000;FR0;FT1;"), "");
    EXPECT_DOUBLE_EQ(radio.frequency_error_hz(), -35.0);
    send("TX;");
    EXPECT_DOUBLE_EQ(radio.frequency_error_hz(), -25.0);  // keyed: the transmit VFO's
    EXPECT_EQ(send("FA01400000000;"), "?;");              // the TS-480 stops at 60 MHz
}

// ---- Hamlib's rigctl as the controller ----------------------------------------------

bool rigctl_present() { return std::system("rigctl --version >/dev/null 2>&1") == 0; }

// Services the radio on a thread of its own, the sample count running on
// with the clock.
class RadioThread {
public:
    explicit RadioThread(ChansimRadio& radio) : radio_(radio), thread_([this] { run(); }) {}
    ~RadioThread() {
        stop_ = true;
        thread_.join();
    }
    long long sample() const { return sample_.load(); }

private:
    void run() {
        const long long start = plat_monotonic_ms();
        while (!stop_) {
            pollfd p{radio_.fd(), static_cast<short>(POLLIN | (radio_.wants_write() ? POLLOUT : 0)), 0};
            ::poll(&p, 1, 20);
            sample_ = (plat_monotonic_ms() - start) * 48;
            radio_.service(sample_);
        }
    }
    ChansimRadio& radio_;
    std::atomic<bool> stop_{false};
    std::atomic<long long> sample_{0};
    std::thread thread_;
};

// rigctl in interactive mode: its prompt shows that the open, or the
// command before, is done.
class Rigctl {
public:
    Rigctl(int model, const std::string& path) {
        int in[2], out[2];
        if (pipe(in) != 0) return;
        if (pipe(out) != 0) {
            ::close(in[0]);
            ::close(in[1]);
            return;
        }
        const std::string m = std::to_string(model);
        const pid_t parent = getpid();
        pid_ = fork();
        if (pid_ == 0) {
            test_child_dies_with_parent(parent);
            dup2(in[0], 0);
            dup2(out[1], 1);
            dup2(out[1], 2);
            ::close(in[1]);
            ::close(out[0]);
            execlp("rigctl", "rigctl", "-m", m.c_str(), "-r", path.c_str(), "-C", "timeout=2000,retry=2",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        to_ = in[1];
        from_ = out[0];
        fcntl(from_, F_SETFL, fcntl(from_, F_GETFL) | O_NONBLOCK);
    }
    ~Rigctl() {
        if (to_ >= 0) ::close(to_);
        int status = 0;
        for (int i = 0; i < 500 && pid_ > 0 && waitpid(pid_, &status, WNOHANG) == 0; ++i) usleep(10000);
        if (pid_ > 0 && waitpid(pid_, &status, WNOHANG) == 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
        if (from_ >= 0) ::close(from_);
    }
    // Waits for the prompt that follows the open.
    bool opened() { return wait_prompts(1); }
    // Runs one command; its output (without the prompts), or "" on a
    // timeout with the reason in error().
    std::string run(const std::string& command) {
        const std::size_t start = text_.size();
        const std::string line = command + "\n";
        if (::write(to_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return "";
        if (!wait_prompts(++prompts_wanted_)) {
            error_ = "rigctl did not finish \"" + command + "\": " + text_.substr(start);
            return "";
        }
        std::string out = text_.substr(start);
        const std::size_t prompt = out.rfind("Rig command: ");
        return out.substr(0, prompt);
    }
    const std::string& error() const { return error_; }
    const std::string& text() const { return text_; }

private:
    bool wait_prompts(int want) {
        const long long until = plat_monotonic_ms() + 30000;
        for (;;) {
            int prompts = 0;
            for (std::size_t at = 0; (at = text_.find("Rig command: ", at)) != std::string::npos; ++at) ++prompts;
            if (prompts >= want) return true;
            if (plat_monotonic_ms() > until || from_ < 0) return false;
            pollfd p{from_, POLLIN, 0};
            ::poll(&p, 1, 100);
            char buf[4096];
            ssize_t n;
            while ((n = ::read(from_, buf, sizeof buf)) > 0) text_.append(buf, static_cast<std::size_t>(n));
            if (n == 0) return false;
        }
    }
    pid_t pid_ = -1;
    int to_ = -1;
    int from_ = -1;
    int prompts_wanted_ = 1;
    std::string text_;
    std::string error_;
};

struct HamlibModel {
    const char* model;
    int hamlib;
    int cw, usb;  // the radio's own mode codes
};
const HamlibModel kHamlibModels[] = {
    {"ic-746", 3023, 0x03, 0x01},
    {"ic-7000", 3060, 0x03, 0x01},
    {"ts-2000", 2014, 3, 2},
    {"ts-480", 2028, 3, 2},
};

class RigctlDrives : public ::testing::TestWithParam<HamlibModel> {};

TEST_P(RigctlDrives, TheRadioFollowsTuningModeSplitAndKeyingAndAnswersHamlibsReads) {
    if (!rigctl_present()) GTEST_SKIP() << "rigctl (Debian package libhamlib-utils) is not installed";
    const HamlibModel& m = GetParam();
    ChansimRadio radio(ChansimRadioOptions{m.model, 960, 0.0});
    ASSERT_TRUE(radio.ok()) << radio.error();
    RadioThread serving(radio);
    {
        Rigctl rig(m.hamlib, radio.path());
        ASSERT_TRUE(rig.opened()) << rig.text();
        rig.run("F 14070500");
        EXPECT_EQ(radio.rx_dial_hz(), 14070500) << rig.error();
        rig.run("M CW 0");
        EXPECT_EQ(radio.mode(), m.cw) << rig.error();
        rig.run("M USB 0");
        EXPECT_EQ(radio.mode(), m.usb) << rig.error();
        const long long before = serving.sample();
        rig.run("T 1");
        EXPECT_TRUE(radio.ptt()) << rig.error();
        for (int i = 0; i < 500 && !radio.keyed_at(serving.sample()); ++i) usleep(10000);
        EXPECT_TRUE(radio.keyed_at(serving.sample()));
        EXPECT_FALSE(radio.keyed_at(before));
        rig.run("T 0");
        EXPECT_FALSE(radio.ptt()) << rig.error();
        EXPECT_FALSE(radio.keyed_at(serving.sample()));
        rig.run("S 1 VFOB");
        EXPECT_TRUE(radio.split()) << rig.error();
        rig.run("I 14072000");
        EXPECT_EQ(radio.tx_dial_hz(), 14072000) << rig.error();
        EXPECT_EQ(radio.rx_dial_hz(), 14070500);
        rig.run("T 1");
        EXPECT_EQ(radio.dial_hz(), 14072000) << rig.error();
        rig.run("T 0");
        EXPECT_EQ(radio.dial_hz(), 14070500) << rig.error();
        EXPECT_EQ(rig.error(), "");
    }
    // A fresh rigctl (nothing cached) reads the state back.
    Rigctl rig(m.hamlib, radio.path());
    ASSERT_TRUE(rig.opened()) << rig.text();
    EXPECT_EQ(rig.run("f"), "Frequency: 14070500\n\n") << rig.error();
    EXPECT_EQ(rig.run("m").rfind("Mode: USB\n", 0), 0u) << rig.error();
    EXPECT_EQ(rig.run("t"), "PTT: 0\n\n") << rig.error();
    EXPECT_EQ(rig.run("i"), "TX Frequency: 14072000\n\n") << rig.error();
}

INSTANTIATE_TEST_SUITE_P(Models, RigctlDrives, ::testing::ValuesIn(kHamlibModels), [](const auto& info) {
    std::string n;
    for (const char* p = info.param.model; *p; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p))) n.push_back(*p);
    return n;
});

// ---- the station's radio control as the controller ----------------------------------

// The station's CAT port on the radio's pseudo-terminal. Each write waits
// until the radio has acted on it (every whole command the station sends
// is counted by the radio), so the radio's state can be looked at between
// any two of the station's commands, as the air would see it.
class ServedPort : public SerialPort {
public:
    ServedPort(ChansimRadio& radio, const long long& sample, std::function<void()> after)
        : radio_(radio), sample_(sample), after_(std::move(after)) {}
    bool output(const std::uint8_t* data, std::size_t n) override {
        const long before = radio_.commands() + radio_.rejected();
        const bool ok = SerialPort::output(data, n);
        const long long until = plat_monotonic_ms() + 5000;
        while (radio_.commands() + radio_.rejected() == before && plat_monotonic_ms() < until) {
            pollfd p{radio_.fd(), POLLIN, 0};
            ::poll(&p, 1, 10);
            radio_.service(sample_);
        }
        if (radio_.commands() + radio_.rejected() == before) ++unanswered;
        after_();
        return ok;
    }
    int unanswered = 0;  // writes the radio never took as a command

private:
    ChansimRadio& radio_;
    const long long& sample_;
    std::function<void()> after_;
};

std::atomic<int> g_link_state{ST_SCANNING_STOPPED};
int link_state() { return g_link_state.load(); }

struct StationModel {
    const char* radio;
    int station_model;
    int kenwood_id;  // what the station must detect (0: not a Kenwood)
};
const StationModel kStationModels[] = {
    {"ic-746", 19, 0},
    {"ic-7000", 30, 0},
    {"ts-2000", 49, 19},
    {"ts-480", 49, 20},
};

ChansimRadio* g_radio = nullptr;
long long g_sample = 0;

class StationDrives : public RadioFixture, public ::testing::WithParamInterface<StationModel> {
protected:
    void SetUp() override {
        RadioFixture::SetUp();
        radio = std::make_unique<ChansimRadio>(ChansimRadioOptions{GetParam().radio, 960, 0.0});
        ASSERT_TRUE(radio->ok()) << radio->error();
        g_radio = radio.get();
        g_sample = 0;
        auto port = std::make_unique<ServedPort>(*radio, g_sample, [this] { observe(); });
        served = port.get();
        // A pseudo-terminal has no keying lines: keyed by command.
        cat_line_attach(64, radio->path(), std::move(port), GetParam().station_model);
        g_link_state = ST_SCANNING_STOPPED;
        radio_set_link_state_source(link_state);
        radio_set_reply_handler(radio_dispatch_reply);
        // A pause of the station's lets the radio read and the timers run;
        // replies wait for the engine's next input poll, as they do while
        // the engine thread sits in a pause.
        plat_set_sleeper([](int ms) {
            for (int t = 0; t < ms / kTickMs; ++t) {
                g_sample += 48 * kTickMs;
                g_radio->service(g_sample);
                radio_test_run_ticks(1);
            }
        });
    }
    void TearDown() override {
        plat_set_sleeper(nullptr);
        radio_set_reply_handler(nullptr);
        radio_set_link_state_source(nullptr);
        cat_line_detach(64);
        RadioFixture::TearDown();
        g_radio = nullptr;
    }
    // The engine's loop: input polls and timer ticks until the queue is
    // empty and the line quiet (bounded).
    void settle() {
        int quiet = 0;
        for (int i = 0; i < 3000 && quiet < 10; ++i) {
            pollfd p{radio->fd(), POLLIN, 0};
            ::poll(&p, 1, 1);
            g_sample += 48 * kTickMs;
            const std::size_t read = radio->service(g_sample);
            const bool replies = radio_poll_input();
            radio_test_run_ticks(1);
            quiet = read == 0 && !replies && radio_queue_count() == 0 ? quiet + 1 : 0;
        }
    }
    // After every command of the station's: where the transmitter was when
    // the radio was keyed.
    void observe() {
        if (radio->ptt() && !was_keyed) keyed_on_hz.push_back(radio->dial_hz());
        was_keyed = radio->ptt();
    }

    std::unique_ptr<ChansimRadio> radio;
    ServedPort* served = nullptr;
    bool was_keyed = false;
    std::vector<long long> keyed_on_hz;
};

TEST_P(StationDrives, AScanningCallIsKeyedOnTheCalledChannelAfterTheSplitStep) {
    const StationModel& m = GetParam();
    radio_setup();
    ASSERT_TRUE(radio_cat_port().port_open()) << radio_cat_port().last_error();
    settle();
    for (int i = 0; i < 200 && radio_kenwood_id.load() != m.kenwood_id; ++i) settle();
    EXPECT_EQ(radio_kenwood_id.load(), m.kenwood_id);
    EXPECT_FALSE(radio->ptt());

    // Scanning starts (the radio goes into split), the scan stands on
    // channel 1, then moves to channel 2 where the call goes out.
    cfg().scanning = 1;
    bpf_qss_intialize();
    g_link_state = ST_SCANNING;
    radio_tune_channel_number(*db_channel(1), 1);
    settle();
    EXPECT_EQ(radio->rx_dial_hz(), 7102000);
    EXPECT_TRUE(radio->split());
    radio_tune_channel_number(*db_channel(2), 2);
    settle();
    EXPECT_EQ(radio->rx_dial_hz(), 10145000);
    EXPECT_EQ(radio->mode(), m.kenwood_id ? 2 : 0x01);  // USB

    g_link_state = ST_IND_WAIT_COMPLETION_OF_CALL;
    radio_ptt_on();
    settle();
    ASSERT_TRUE(radio->ptt());
    EXPECT_EQ(keyed_on_hz, std::vector<long long>{10145000});  // the transmit VFO was set before the key
    EXPECT_EQ(radio->dial_hz(), 10145000);
    const long long keyed_at = g_sample;
    EXPECT_TRUE(radio->keyed_at(keyed_at + 960));
    radio_ptt_off();
    settle();
    EXPECT_FALSE(radio->ptt());
    EXPECT_FALSE(radio->keyed_at(g_sample));

    // The scan goes on to channel 1: the receiver moves, the transmitter
    // stays where the call went out until the next split step.
    g_link_state = ST_SCANNING;
    radio_tune_channel_number(*db_channel(1), 1);
    settle();
    EXPECT_EQ(radio->rx_dial_hz(), 7102000);
    EXPECT_EQ(radio->tx_dial_hz(), 10145000);
    EXPECT_EQ(served->unanswered, 0);
    EXPECT_EQ(radio->rejected(), 0);
}

INSTANTIATE_TEST_SUITE_P(Models, StationDrives, ::testing::ValuesIn(kStationModels), [](const auto& info) {
    std::string n;
    for (const char* p = info.param.radio; *p; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p))) n.push_back(*p);
    return n;
});

}  // namespace
