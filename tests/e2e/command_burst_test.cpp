// A command file of more than a thousand lines, run by the headless
// station two ways: LOAD CONFIG and the same lines on standard input. It
// fills every station table to its size (20 own addresses, 100 other
// addresses, 20 nets, 256 channels, 16 scan-group labels), changes each
// channel right after adding it (a direct table change behind a queued
// one), then sets options. The same kinds of line, a few entries of each
// table, go over the TCP command interface, whose pause after each reply
// would make the full file take minutes. The station saves its database on
// EXIT; the test reads that file back and finds every entry in its table,
// in order, and every setting taken.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/db.h"
#include "e2e/air_support.h"

namespace {

// How many entries of each table a burst fills.
struct Sizes {
    int own;
    int other;  // at least 3 * net: each net has three other members
    int net;
    int channels;
    int groups;
};
constexpr Sizes kFull{20, 100, 20, 256, 16};
constexpr Sizes kFew{2, 6, 2, 4, 2};

std::string own_name(int i) { return "S" + std::to_string(100 + i); }     // S100..S119
std::string other_name(int i) { return "O" + std::to_string(1000 + i); }  // O1000..O1099
std::string net_name(int i) { return "N" + std::to_string(100 + i); }     // N100..N119
int rx_freq(int ch) { return 2000000 + ch * 1000; }
int tx_freq(int ch) { return 5000000 + ch * 1000; }
int group_bits(int ch) { return 1 << (ch % 16); }

int my_own(const Sizes& n) { return n.own > 7 ? 7 : n.own - 1; }

std::vector<std::string> burst_lines(const Sizes& n) {
    std::vector<std::string> l;
    l.push_back("# tables filled to their sizes, then options");
    l.push_back("RESET OWN");
    l.push_back("RESET OTHER");
    l.push_back("RESET NET");
    l.push_back("RESET CHANNELS");
    for (int i = 0; i < n.own; ++i) l.push_back("ADD OWN " + own_name(i));
    for (int i = 0; i < n.other; ++i)
        l.push_back("ADD OTHER " + other_name(i) + " " + std::to_string(1000 + i) + " " + std::to_string(500 + i));
    for (int i = 0; i < n.net; ++i) {
        l.push_back("ADD NET " + net_name(i) + " " + own_name(i) + " " + other_name(i) + " " + other_name(i + n.net) +
                    " " + other_name(i + 2 * n.net));
    }
    for (int ch = 1; ch <= n.channels; ++ch) {
        const std::string n = std::to_string(ch);
        l.push_back("ADD CHANNELS " + std::to_string(rx_freq(ch)) + " USB");
        // Direct changes of the channel just added: they find it only when
        // the add has been carried out before them.
        l.push_back("SET CHANNELS TXFREQ " + n + " " + std::to_string(tx_freq(ch)));
        l.push_back("SET CHANNELS TXMODE " + n + " LSB");
        l.push_back("SET CHANNELS GROUP " + n + " " + std::to_string(group_bits(ch)));
    }
    for (int g = 1; g <= n.groups; ++g)
        l.push_back("SCANGROUP " + std::to_string(g) + " LABEL \"BAND " + std::to_string(g) + "\"");
    for (const char* s :
         {"SET PTTD 150", "SET SCL 12", "SET SOUNDING 45", "SET SERRORS 2", "SET SVOTES 30", "SET FERRORS 1",
          "SET FVOTES 20", "SET LQA TIMEOUT 90", "SET DTM RETRIES 5", "SET DBM RETRIES 4", "SET MOTD \"FIELD DAY\"",
          "ENABLE MOTD", "DISABLE LQA", "DISABLE ALLCALL", "DISABLE ANYCALL", "SET GROUP 3"}) {
        l.push_back(s);
    }
    l.push_back("SET MYADDRESS " + own_name(my_own(n)));
    return l;
}

// The lines that tell of a command not carried out.
const char* const kTroubleLines[] = {"Overflowed", "TABLE FULL", "SYNTAX ERROR", "NOT ENOUGH", "AMBIGUOUS",
                                     "NOT IN USE", "UNKNOWN",    "Missing",      "INVALID"};

class CommandBurst : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(air_program("hfstation-headless").empty()) << "run from the build directory";
        ASSERT_FALSE(dir_.path().empty());
        station_ = dir_.path() + "/station";
        ASSERT_EQ(std::system(("mkdir -p " + station_).c_str()), 0);
        std::ofstream(station_ + "/silence.raw").put('\0');
        lines_ = burst_lines(kFull);
        ASSERT_GE(lines_.size(), 1000u);
    }
    void TearDown() override { db_reset_for_test(); }

    // A database that starts the TCP interface on a loopback port.
    void write_tcp_database(int port) {
        db_set_file_name((station_ + "/ALE.DAT").c_str());
        db_reset_for_test();
        db_load();
        db_set_tcp_port(htons(static_cast<std::uint16_t>(port)));
        db_set_tcp_enabled(1);
        db_config()->tcp_address = htonl(INADDR_LOOPBACK);
        db_save();
        db_reset_for_test();
    }

    bool start() {
        return proc_.start({air_program("hfstation-headless")}, station_,
                           {"HFSTATION_AUDIO=stream", "HFSTATION_AUDIO_RX=" + station_ + "/silence.raw",
                            "HFSTATION_AUDIO_TX=/dev/null"}) &&
               !proc_.wait_for("Soundcard Input", AirMs(20000), true).empty();
    }

    // EXIT saves the database; then the saved tables are checked.
    void exit_and_check(const Sizes& n = kFull) {
        proc_.send("EXIT");
        EXPECT_NE(proc_.wait_for("Goodbye", AirMs(120000)), "") << proc_.text();
        proc_.stop();
        for (const char* bad : kTroubleLines) EXPECT_EQ(proc_.count_lines(bad), 0) << bad << "\n" << proc_.text();

        db_set_file_name((station_ + "/ALE.DAT").c_str());
        db_reset_for_test();
        db_load();
        for (int i = 0; i < n.own; ++i) {
            const OwnAddressRecord* own = db_own(i);
            ASSERT_TRUE(own->in_use) << i;
            EXPECT_EQ(std::string(own->name), own_name(i));
        }
        for (int i = 0; i < n.other; ++i) {
            const OtherAddressRecord* other = db_other(i);
            ASSERT_TRUE(other->in_use) << i;
            EXPECT_EQ(std::string(other->name), other_name(i));
            EXPECT_FALSE(other->dynamic);
            EXPECT_EQ(other->twr_ms, 1000 + i);
            EXPECT_EQ(other->tt_ms, 500 + i);
        }
        for (int i = 0; i < n.net; ++i) {
            const NetRecord* net = db_net(i);
            ASSERT_TRUE(net->in_use) << i;
            EXPECT_EQ(std::string(net->name), net_name(i));
            EXPECT_EQ(net->member_count, 4);
            EXPECT_EQ(net->self_index, i);
            EXPECT_EQ(net->members[1], i);
            EXPECT_EQ(net->members[2], i + n.net);
            EXPECT_EQ(net->members[3], i + 2 * n.net);
        }
        int wrong = 0;
        for (int ch = 1; ch <= n.channels; ++ch) {
            const ChannelRecord* c = db_channel(ch);
            const bool ok = c->in_use == 1 && c->rx_freq == rx_freq(ch) && c->tx_freq == tx_freq(ch) &&
                            c->rx_mode == 1 && c->tx_mode == 0 && c->groups == (1 | group_bits(ch));
            if (!ok && ++wrong <= 5) {
                ADD_FAILURE() << "channel " << ch << ": in use " << c->in_use << " rx " << c->rx_freq << " tx "
                              << c->tx_freq << " modes " << c->rx_mode << "/" << c->tx_mode << " groups " << c->groups;
            }
        }
        EXPECT_EQ(wrong, 0);
        const StationConfig* cfg = db_config();
        for (int g = 0; g < n.groups; ++g)
            EXPECT_EQ(std::string(cfg->groups[g].label), "BAND " + std::to_string(g + 1));
        EXPECT_EQ(db_get_pttd(), 150);
        EXPECT_EQ(db_get_sclc(), 12);
        EXPECT_EQ(db_get_sound_every(), 45);
        EXPECT_EQ(db_get_sync_errors(), 2);
        EXPECT_EQ(db_get_sync_votes(), 30);
        EXPECT_EQ(db_get_frame_errors(), 1);
        EXPECT_EQ(db_get_frame_votes(), 20);
        EXPECT_EQ(db_get_lqa_timeout(), 90);
        EXPECT_EQ(db_get_dtm_retries(), 5);
        EXPECT_EQ(db_get_dbm_retries(), 4);
        EXPECT_EQ(std::string(cfg->motd), "FIELD DAY");
        EXPECT_EQ(db_motd_enabled(), 1);
        EXPECT_EQ(db_lqa_enabled(), 0);
        EXPECT_EQ(db_allcalls_enabled(), 0);
        EXPECT_EQ(db_anycalls_enabled(), 0);
        ASSERT_NE(db_my_address(), nullptr);
        EXPECT_EQ(std::string(db_my_address()->name), own_name(my_own(n)));
        EXPECT_EQ(cfg->scan_group, 3);
    }

    AirDir dir_;
    std::string station_;
    std::vector<std::string> lines_;
    AirProcess proc_;
};

TEST_F(CommandBurst, LoadConfigCarriesOutEveryLine) {
    {
        std::ofstream f(station_ + "/BURST.QRG");
        for (const std::string& l : lines_) f << l << "\n";
    }
    ASSERT_TRUE(start()) << proc_.text();
    proc_.send("LOAD CONFIG BURST.QRG");
    exit_and_check();
}

TEST_F(CommandBurst, StandardInputCarriesOutEveryLine) {
    ASSERT_TRUE(start()) << proc_.text();
    // All at once: the reader is slowed by the engine, nothing is lost.
    std::string all;
    for (const std::string& l : lines_) all += l + "\n";
    all.pop_back();
    proc_.send(all);
    exit_and_check();
}

// A client that sends one command per write, without line ends, and waits
// for its "OK" before the next. Without a line end a command ends after a
// pause of 50 ms, and the interface pauses after each reply: a few entries
// of each table, each channel changed right behind its add, and the
// options.
TEST_F(CommandBurst, TcpInterfaceCarriesOutEveryLine) {
    lines_ = burst_lines(kFew);
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(probe, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    ASSERT_EQ(getsockname(probe, reinterpret_cast<sockaddr*>(&a), &len), 0);
    const int port = ntohs(a.sin_port);
    close(probe);
    write_tcp_database(port);
    ASSERT_TRUE(start()) << proc_.text();

    int s = -1;
    for (int attempt = 0; attempt < 200 && s < 0; ++attempt) {
        s = socket(AF_INET, SOCK_STREAM, 0);
        if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            close(s);
            s = -1;
            usleep(50000);
        }
    }
    ASSERT_GE(s, 0) << "no TCP interface on port " << port << "\n" << proc_.text();
    timeval tv{30, 0};
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::string pending;
    int answered = 0;
    for (const std::string& l : lines_) {
        const std::string cmd = "CMD" + l;
        ASSERT_EQ(send(s, cmd.data(), cmd.size(), MSG_NOSIGNAL), static_cast<ssize_t>(cmd.size()));
        // Echoed console text may come before the reply; "OK" ends it.
        while (pending.find("OK") == std::string::npos) {
            char buf[512];
            const ssize_t n = recv(s, buf, sizeof buf, 0);
            ASSERT_GT(n, 0) << "no reply to " << l << " (" << answered << " answered)";
            pending.append(buf, static_cast<std::size_t>(n));
        }
        pending.erase(0, pending.find("OK") + 2);
        ++answered;
    }
    close(s);
    EXPECT_EQ(answered, static_cast<int>(lines_.size()));
    exit_and_check(kFew);
}

// A controlling program that sends a command every 30 ms and reads every
// reply, while what each command prints is echoed to it too: all 150 are
// answered, in order, and it is never cut off.
TEST_F(CommandBurst, TcpClientThatReadsEveryReplyGetsEveryOneOf150Commands) {
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(probe, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    ASSERT_EQ(getsockname(probe, reinterpret_cast<sockaddr*>(&a), &len), 0);
    close(probe);
    write_tcp_database(ntohs(a.sin_port));
    ASSERT_TRUE(start()) << proc_.text();
    int s = -1;
    for (int attempt = 0; attempt < 200 && s < 0; ++attempt) {
        s = socket(AF_INET, SOCK_STREAM, 0);
        if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            close(s);
            s = -1;
            usleep(50000);
        }
    }
    ASSERT_GE(s, 0) << proc_.text();
    timeval tv{30, 0};
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::string pending;
    int answered = 0;
    for (int i = 0; i < 150; ++i) {
        // Settings, and commands that print lines which the client is sent
        // before their OK.
        char cmd[64];
        if (i % 2) std::snprintf(cmd, sizeof cmd, "CMDMYADDRESS\r\n");
        else std::snprintf(cmd, sizeof cmd, "CMDSET MOTD \"M%03d\"\r\n", i);
        ASSERT_EQ(send(s, cmd, std::strlen(cmd), MSG_NOSIGNAL), static_cast<ssize_t>(std::strlen(cmd)));
        usleep(30000);
        while (pending.find("OK\r\n") == std::string::npos) {
            char buf[4096];
            const ssize_t n = recv(s, buf, sizeof buf, 0);
            if (n <= 0) break;
            pending.append(buf, static_cast<std::size_t>(n));
        }
        const std::size_t ok = pending.find("OK\r\n");
        if (ok == std::string::npos) break;
        if (i % 2) {
            EXPECT_NE(pending.substr(0, ok).find("MY ADDRESS"), std::string::npos) << i << ": " << pending;
        }
        pending.erase(0, ok + 4);
        ++answered;
    }
    EXPECT_EQ(answered, 150) << proc_.text();
    proc_.send("EXIT");
    EXPECT_NE(proc_.wait_for("Goodbye", AirMs(120000)), "") << proc_.text();
    close(s);
    proc_.stop();
    EXPECT_EQ(proc_.count_lines("TCP interface client"), 0) << proc_.text();
    db_set_file_name((station_ + "/ALE.DAT").c_str());
    db_reset_for_test();
    db_load();
    EXPECT_EQ(std::string(db_config()->motd), "M148");
}

}  // namespace

namespace {

// Two hundred TCP commands, 20 ms apart and each ended by a line end, sent
// without waiting for the replies, while 5,000 lines come on standard
// input and everything the station prints for them is echoed to the same
// client: every command is answered and carried out, in the order sent.
TEST_F(CommandBurst, TcpCommandsBesideAStandardInputBurstAreAllCarriedOutInOrder) {
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(probe, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    ASSERT_EQ(getsockname(probe, reinterpret_cast<sockaddr*>(&a), &len), 0);
    close(probe);
    write_tcp_database(ntohs(a.sin_port));
    ASSERT_TRUE(start()) << proc_.text();
    int s = -1;
    for (int attempt = 0; attempt < 200 && s < 0; ++attempt) {
        s = socket(AF_INET, SOCK_STREAM, 0);
        if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            close(s);
            s = -1;
            usleep(50000);
        }
    }
    ASSERT_GE(s, 0) << proc_.text();

    // The reader counts the replies as they come.
    std::atomic<int> oks{0};
    std::atomic<bool> stop{false};
    std::string received;
    std::thread reader([&] {
        std::string pending;
        timeval tv{0, 100000};
        setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        while (!stop.load()) {
            char buf[4096];
            const ssize_t n = recv(s, buf, sizeof buf, 0);
            if (n == 0) break;
            if (n < 0) continue;
            pending.append(buf, static_cast<std::size_t>(n));
            for (std::size_t at; (at = pending.find("OK\r\n")) != std::string::npos;) {
                ++oks;
                received += pending.substr(0, at + 4);
                pending.erase(0, at + 4);
            }
        }
    });
    std::string burst;
    for (int i = 0; i < 5000; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, i % 2 ? "SET MOTD \"S%04d\"\n" : "MYADDRESS\n", i);
        burst += line;
    }
    burst.pop_back();
    proc_.send(burst);
    for (int i = 0; i < 200; ++i) {
        char cmd[64];
        if (i < 100) std::snprintf(cmd, sizeof cmd, "CMDADD OTHER T%03d\r\n", i);
        else std::snprintf(cmd, sizeof cmd, "CMDSCANGROUP %d LABEL \"T%03d\"\r\n", i % 16 + 1, i);
        ASSERT_EQ(send(s, cmd, std::strlen(cmd), MSG_NOSIGNAL), static_cast<ssize_t>(std::strlen(cmd)));
        usleep(20000);
    }
    for (int i = 0; i < 1200 && oks.load() < 200; ++i) usleep(100000);
    EXPECT_EQ(oks.load(), 200) << received.substr(0, 3000);
    proc_.send("EXIT");
    EXPECT_NE(proc_.wait_for("Goodbye", AirMs(120000)), "") << proc_.text();
    stop = true;
    reader.join();
    close(s);
    proc_.stop();
    // No command line cut off and no reply or notification dropped. (A
    // sound card overrun, a station too slow for its audio on a loaded
    // machine, is no loss of commands.)
    std::string lost;
    for (const std::string& l : proc_.lines()) {
        const bool overrun = l.find("Soundcard input overrun") != std::string::npos;
        if (l.find("cut off") != std::string::npos || (l.find("dropped") != std::string::npos && !overrun))
            lost += l + "\n";
    }
    EXPECT_EQ(lost, "");

    db_set_file_name((station_ + "/ALE.DAT").c_str());
    db_reset_for_test();
    db_load();
    // The other addresses in the order their commands were sent.
    std::vector<std::string> others;
    for (int i = 0; i < 100; ++i)
        if (db_other(i)->in_use) others.emplace_back(db_other(i)->name);
    std::vector<std::string> want;
    for (int i = 0; i < 100; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "T%03d", i);
        want.emplace_back(name);
    }
    EXPECT_EQ(others, want);
    // Each label the last one sent for its group.
    for (int g = 1; g <= 16; ++g) {
        int last = 100;
        for (int i = 100; i < 200; ++i)
            if (i % 16 + 1 == g) last = i;
        char label[16];
        std::snprintf(label, sizeof label, "T%03d", last);
        EXPECT_EQ(std::string(db_config()->groups[g - 1].label), label) << g;
    }
    EXPECT_EQ(std::string(db_config()->motd), "S4999");
}

}  // namespace
