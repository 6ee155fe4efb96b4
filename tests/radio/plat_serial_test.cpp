#include "platform/plat_serial.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

#include "platform/plat_time.h"

#include "radio/pty_support.h"
#include "radio/serial_line_shim_support.h"
#include "support/scratch.h"

namespace {

struct SettingsCase {
    const char* text;
    bool ok;
    int baud;
    char parity;
    int data;
    int stop;
};

TEST(SerialSettings, ParsesAndRefusesTable) {
    const SettingsCase cases[] = {
        {"9600,N,8,1", true, 9600, 'N', 8, 1},
        {"4800,N,8,2", true, 4800, 'N', 8, 2},
        {"115200,e,7,1", true, 115200, 'E', 7, 1},
        {" 1200 , O , 8 , 1 ", true, 1200, 'O', 8, 1},
        {"38400,M,8,1", true, 38400, 'M', 8, 1},
        {"9601,N,8,1", false, 0, 0, 0, 0},    // no such speed
        {"9600,X,8,1", false, 0, 0, 0, 0},    // unknown parity
        {"9600,N,4,1", false, 0, 0, 0, 0},    // termios has no 4-bit frames
        {"9600,N,8,1.5", false, 0, 0, 0, 0},  // nor 1.5 stop bits
        {"9600,N,8", false, 0, 0, 0, 0},
        {"9600,N,8,1,1", false, 0, 0, 0, 0},
        {"", false, 0, 0, 0, 0},
        {"fast,N,8,1", false, 0, 0, 0, 0},
    };
    for (const SettingsCase& c : cases) {
        SerialSettings s;
        ASSERT_EQ(plat_serial_parse_settings(c.text, &s), c.ok) << c.text;
        if (!c.ok) continue;
        EXPECT_EQ(s.baud, c.baud) << c.text;
        EXPECT_EQ(s.parity, c.parity) << c.text;
        EXPECT_EQ(s.data_bits, c.data) << c.text;
        EXPECT_EQ(s.stop_bits, c.stop) << c.text;
    }
}

TEST(SerialDeviceMap, OverrideThenFileThenDefault) {
    std::string dir = test_scratch_path("serialmapXXXXXX");
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    std::string file = std::string(dir) + "/serial_ports.txt";
    {
        std::ofstream out(file);
        out << "# radio on a stable name\n"
               "2  /dev/serial/by-id/usb-radio  # the CAT cable\n"
               "garbage line\n"
               "x /dev/ttyUSB9\n"
               "3\n";
    }
    plat_serial_set_map_file(file);
    EXPECT_EQ(plat_serial_device_path(1), "/dev/ttyS0");
    EXPECT_EQ(plat_serial_device_path(2), "/dev/serial/by-id/usb-radio");
    EXPECT_EQ(plat_serial_device_path(3), "/dev/ttyS2");  // entry without a path
    EXPECT_EQ(plat_serial_device_path(12), "/dev/ttyS11");
    plat_serial_set_device(2, "/dev/pts/77");
    EXPECT_EQ(plat_serial_device_path(2), "/dev/pts/77");
    plat_serial_set_device(2, "");
    EXPECT_EQ(plat_serial_device_path(2), "/dev/serial/by-id/usb-radio");
    plat_serial_set_map_file("");
    std::remove(file.c_str());
    rmdir(dir.c_str());
}

TEST(SerialPortPty, SettingsAppliedAtOpenAndReadBackWithStty) {
    // The bare pseudo-terminal, without the shim that keeps 7-bit frames.
    serial_line_shim_enable(false);
    struct ShimBack {
        ~ShimBack() { serial_line_shim_enable(true); }
    } back;
    TestPty pty;
    ASSERT_TRUE(pty.ok());
    plat_serial_set_device(41, pty.slave_path());
    SerialPort port;
    ASSERT_TRUE(port.set_comm_port(41));
    ASSERT_TRUE(port.set_settings("4800,N,8,2"));  // kept while closed
    ASSERT_TRUE(port.set_port_open(true)) << port.last_error();
    std::string stty = test_run_command("stty -F " + pty.slave_path() + " -a");
    EXPECT_NE(stty.find("speed 4800 baud"), std::string::npos) << stty;
    EXPECT_NE(stty.find(" cs8"), std::string::npos) << stty;
    EXPECT_NE(stty.find(" cstopb"), std::string::npos) << stty;
    EXPECT_NE(stty.find("-parenb"), std::string::npos) << stty;
    EXPECT_NE(stty.find(" hupcl"), std::string::npos) << stty;
    EXPECT_NE(stty.find("-echo "), std::string::npos) << stty;

    // Changed while open: applied at once.
    ASSERT_TRUE(port.set_settings("19200,N,8,1")) << port.last_error();
    ASSERT_TRUE(port.set_handshaking(SERIAL_HS_XONXOFF));
    stty = test_run_command("stty -F " + pty.slave_path() + " -a");
    EXPECT_NE(stty.find("speed 19200 baud"), std::string::npos) << stty;
    EXPECT_NE(stty.find("-cstopb"), std::string::npos) << stty;
    EXPECT_NE(stty.find(" ixon"), std::string::npos) << stty;

    // A pseudo-terminal carries 8-bit frames without parity only: a frame
    // it cannot do is refused and the old settings stay, as does a speed
    // that does not exist.
    EXPECT_FALSE(port.set_settings("19200,E,7,1"));
    EXPECT_FALSE(port.set_settings("12345,N,8,1"));
    EXPECT_EQ(port.settings(), "19200,N,8,1");
    stty = test_run_command("stty -F " + pty.slave_path() + " -a");
    EXPECT_NE(stty.find("speed 19200 baud"), std::string::npos) << stty;
    EXPECT_FALSE(port.set_comm_port(3));  // not while open

    // Kept while closed, refused at the open.
    port.set_port_open(false);
    ASSERT_TRUE(port.set_settings("9600,O,8,1"));
    EXPECT_FALSE(port.set_port_open(true));
    EXPECT_FALSE(port.port_open());
    plat_serial_set_device(41, "");
}

TEST(SerialPortPty, BinarySafeBothWaysAndInputLen) {
    TestPty pty;
    ASSERT_TRUE(pty.ok());
    plat_serial_set_device(42, pty.slave_path());
    SerialPort port;
    port.set_comm_port(42);
    ASSERT_TRUE(port.set_port_open(true)) << port.last_error();

    std::vector<std::uint8_t> all(256);
    for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
    ASSERT_TRUE(port.output(all.data(), all.size()));
    EXPECT_EQ(pty.read(256), all);

    pty.write(all);
    std::vector<std::uint8_t> got;
    for (int i = 0; i < 100 && got.size() < 256; ++i) {
        if (port.in_buffer_count() > 0) ASSERT_TRUE(port.input(&got));
        else usleep(1000);
    }
    EXPECT_EQ(got, all);

    port.set_input_len(3);
    pty.write(std::string("abcdef"));
    for (int i = 0; i < 100 && port.in_buffer_count() < 6; ++i) usleep(1000);
    std::vector<std::uint8_t> three;
    ASSERT_TRUE(port.input(&three));
    EXPECT_EQ(three, (std::vector<std::uint8_t>{'a', 'b', 'c'}));
    EXPECT_EQ(port.in_buffer_count(), 3);
    plat_serial_set_device(42, "");
}

TEST(SerialPortPty, ClosedAndMissingPortsFail) {
    SerialPort port;
    std::vector<std::uint8_t> in;
    const std::uint8_t b = 'x';
    EXPECT_FALSE(port.output(&b, 1));
    EXPECT_EQ(port.in_buffer_count(), -1);
    EXPECT_FALSE(port.input(&in));
    EXPECT_FALSE(port.set_break(true));
    EXPECT_FALSE(port.set_comm_port(0));

    plat_serial_set_device(43, "/nonexistent/tty");
    port.set_comm_port(43);
    EXPECT_FALSE(port.set_port_open(true));
    EXPECT_FALSE(port.port_open());
    EXPECT_NE(port.last_error().find("/nonexistent/tty"), std::string::npos);

    plat_serial_set_device(43, "/dev/null");  // not a tty
    EXPECT_FALSE(port.set_port_open(true));
    plat_serial_set_device(43, "");
}

TEST(SerialPortPty, SecondOpenerOfOneDeviceIsRefused) {
    TestPty pty;
    ASSERT_TRUE(pty.ok());
    plat_serial_set_device(44, pty.slave_path());
    SerialPort a;
    SerialPort b;
    a.set_comm_port(44);
    b.set_comm_port(44);
    ASSERT_TRUE(a.set_port_open(true));
    EXPECT_FALSE(b.set_port_open(true));
    a.set_port_open(false);
    EXPECT_TRUE(b.set_port_open(true));
    plat_serial_set_device(44, "");
}

// Scheduler state of one of this process's threads ('S': asleep).
char thread_state(int tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t paren = stat.rfind(')');
    return paren == std::string::npos || paren + 2 >= stat.size() ? '?' : stat[paren + 2];
}

// A reader asleep in poll on the port's descriptor keeps the device itself
// open after the close until it wakes: the port is still free at once for
// the next opener, and still refused to a second one.
TEST(SerialPortPty, CloseFreesTheDeviceWhileAReaderPollsIt) {
    TestPty pty;
    ASSERT_TRUE(pty.ok());
    plat_serial_set_device(46, pty.slave_path());
    SerialPort a;
    SerialPort b;
    SerialPort c;
    for (SerialPort* p : {&a, &b, &c}) p->set_comm_port(46);
    ASSERT_TRUE(a.set_port_open(true));
    int release[2];
    ASSERT_EQ(pipe(release), 0);
    std::atomic<int> tid{0};
    std::thread reader([&] {
        pollfd p[2] = {{a.wait_fd(), POLLIN, 0}, {release[0], POLLIN, 0}};
        tid = static_cast<int>(syscall(SYS_gettid));
        poll(p, 2, 10000);
    });
    const long long deadline = plat_monotonic_ms() + 5000;
    while (plat_monotonic_ms() < deadline && (tid.load() == 0 || thread_state(tid.load()) != 'S')) usleep(1000);
    EXPECT_EQ(thread_state(tid.load()), 'S');

    a.set_port_open(false);
    EXPECT_TRUE(b.set_port_open(true)) << b.last_error();
    EXPECT_FALSE(c.set_port_open(true));
    const char one = 1;
    EXPECT_EQ(write(release[1], &one, 1), 1);
    reader.join();
    EXPECT_FALSE(c.set_port_open(true));
    close(release[0]);
    close(release[1]);
    plat_serial_set_device(46, "");
}

TEST(SerialPortPty, BreakAndLinesOnAPty) {
    TestPty pty;
    ASSERT_TRUE(pty.ok());
    plat_serial_set_device(45, pty.slave_path());
    SerialPort port;
    port.set_comm_port(45);
    port.set_dtr_enable(false);
    ASSERT_TRUE(port.set_port_open(true));
    // A pty has no modem lines: the state is kept, nothing fails.
    EXPECT_TRUE(port.set_rts_enable(true));
    EXPECT_TRUE(port.rts_enable());
    EXPECT_FALSE(port.dtr_enable());
    EXPECT_TRUE(port.set_break(true));
    EXPECT_TRUE(port.set_break(false));
    plat_serial_set_device(45, "");
}

}  // namespace
