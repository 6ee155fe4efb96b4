#include "platform/plat_serial.h"

#include "platform/plat_time.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

std::atomic<void (*)()> g_state_hook{nullptr};

std::mutex g_map_lock;
std::map<int, std::string> g_overrides;
std::string g_map_file = kSerialMapFile;

// Longest wait for the device to take an output string, in ms; a line held
// by flow control must not stall the caller for longer.
constexpr int kOutputWaitMs = 200;

struct BaudRow {
    int baud;
    speed_t code;
};
constexpr BaudRow kBauds[] = {
    {50, B50},         {75, B75},         {110, B110},         {134, B134},         {150, B150},
    {200, B200},       {300, B300},       {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},     {4800, B4800},     {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},   {115200, B115200}, {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000}, {921600, B921600}, {1000000, B1000000}, {1152000, B1152000},
};

bool baud_code(int baud, speed_t* code) {
    for (const BaudRow& row : kBauds) {
        if (row.baud == baud) {
            *code = row.code;
            return true;
        }
    }
    return false;
}

std::string trim(const std::string& s) {
    std::size_t a = 0;
    std::size_t b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
    return s.substr(a, b - a);
}

bool parse_int(const std::string& s, int* out) {
    if (s.empty()) return false;
    const char* end = s.data() + s.size();
    auto [p, ec] = std::from_chars(s.data(), end, *out);
    return ec == std::errc() && p == end;
}

// The map file's entry for port n, or "".
std::string map_file_entry(const std::string& file, int n) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        std::size_t hash = line.find('#');
        if (hash != std::string::npos) line.resize(hash);
        line = trim(line);
        if (line.empty()) continue;
        std::size_t gap = line.find_first_of(" \t");
        if (gap == std::string::npos) continue;
        int number = 0;
        if (!parse_int(line.substr(0, gap), &number) || number != n) continue;
        std::string path = trim(line.substr(gap));
        if (!path.empty()) return path;
    }
    return "";
}

}  // namespace

bool plat_serial_parse_settings(const std::string& text, SerialSettings* out) {
    std::string field[4];
    std::size_t start = 0;
    for (int i = 0; i < 4; ++i) {
        std::size_t comma = text.find(',', start);
        if ((i < 3) != (comma != std::string::npos)) return false;
        field[i] = trim(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        start = comma + 1;
    }
    SerialSettings s;
    speed_t code;
    if (!parse_int(field[0], &s.baud) || !baud_code(s.baud, &code)) return false;
    if (field[1].size() != 1) return false;
    s.parity = static_cast<char>(std::toupper(static_cast<unsigned char>(field[1][0])));
    if (std::strchr("NEOMS", s.parity) == nullptr) return false;
    if (!parse_int(field[2], &s.data_bits) || s.data_bits < 5 || s.data_bits > 8) return false;
    if (!parse_int(field[3], &s.stop_bits) || (s.stop_bits != 1 && s.stop_bits != 2)) return false;
    *out = s;
    return true;
}

void plat_serial_set_state_hook(void (*hook)()) { g_state_hook.store(hook); }

std::string plat_serial_device_path(int n) {
    std::string file;
    {
        std::lock_guard<std::mutex> lock(g_map_lock);
        auto it = g_overrides.find(n);
        if (it != g_overrides.end()) return it->second;
        file = g_map_file;
    }
    std::string path = map_file_entry(file, n);
    if (!path.empty()) return path;
    return "/dev/ttyS" + std::to_string(n - 1);
}

void plat_serial_set_device(int n, const std::string& path) {
    std::lock_guard<std::mutex> lock(g_map_lock);
    if (path.empty()) {
        g_overrides.erase(n);
    } else {
        g_overrides[n] = path;
    }
}

void plat_serial_set_map_file(const std::string& path) {
    std::lock_guard<std::mutex> lock(g_map_lock);
    g_map_file = path.empty() ? std::string(kSerialMapFile) : path;
}

bool CommPort::send_break(int ms) {
    if (!set_break(true)) return false;
    plat_sleep_ms(ms);
    return set_break(false);
}

SerialPort::~SerialPort() {
    std::lock_guard<std::mutex> lock(lock_);
    close_locked();
}

bool SerialPort::fail_locked(const std::string& what) {
    error_ = what;
    return false;
}

bool SerialPort::set_comm_port(int n) {
    std::lock_guard<std::mutex> lock(lock_);
    if (fd_ >= 0) return fail_locked("port number changed while the port is open");
    if (n < 1) return fail_locked("invalid port number " + std::to_string(n));
    port_ = n;
    return true;
}

int SerialPort::comm_port() const {
    std::lock_guard<std::mutex> lock(lock_);
    return port_;
}

bool SerialPort::set_settings(const std::string& text) {
    std::lock_guard<std::mutex> lock(lock_);
    SerialSettings s;
    if (!plat_serial_parse_settings(text, &s)) return fail_locked("invalid settings \"" + text + "\"");
    if (fd_ >= 0 && !apply_termios_locked(s, handshaking_)) return false;
    settings_ = s;
    settings_text_ = text;
    return true;
}

std::string SerialPort::settings() const {
    std::lock_guard<std::mutex> lock(lock_);
    return settings_text_;
}

bool SerialPort::set_port_open(bool open) {
    bool ok = true;
    {
        std::lock_guard<std::mutex> lock(lock_);
        if (open == (fd_ >= 0)) return true;
        if (!open) close_locked();
        else ok = open_locked();
    }
    if (void (*hook)() = g_state_hook.load()) hook();
    return ok;
}

int SerialPort::wait_fd() const {
    std::lock_guard<std::mutex> lock(lock_);
    return fd_;
}

bool SerialPort::port_open() const {
    std::lock_guard<std::mutex> lock(lock_);
    return fd_ >= 0;
}

bool SerialPort::set_input_mode(int mode) {
    std::lock_guard<std::mutex> lock(lock_);
    if (mode != kSerialInputText && mode != kSerialInputBinary) return fail_locked("invalid input mode");
    input_mode_ = mode;
    return true;
}

int SerialPort::input_mode() const {
    std::lock_guard<std::mutex> lock(lock_);
    return input_mode_;
}

bool SerialPort::set_input_len(int len) {
    std::lock_guard<std::mutex> lock(lock_);
    if (len < 0) return fail_locked("invalid input length");
    input_len_ = len;
    return true;
}

int SerialPort::input_len() const {
    std::lock_guard<std::mutex> lock(lock_);
    return input_len_;
}

bool SerialPort::set_handshaking(int hs) {
    std::lock_guard<std::mutex> lock(lock_);
    if (hs < SERIAL_HS_NONE || hs > SERIAL_HS_RTS_XONXOFF) return fail_locked("invalid handshaking");
    if (fd_ >= 0 && !apply_termios_locked(settings_, hs)) return false;
    handshaking_ = hs;
    return true;
}

int SerialPort::handshaking() const {
    std::lock_guard<std::mutex> lock(lock_);
    return handshaking_;
}

bool SerialPort::set_break(bool on) {
    std::lock_guard<std::mutex> lock(lock_);
    if (fd_ < 0) return fail_locked("break on a closed port");
    if (ioctl(fd_, on ? TIOCSBRK : TIOCCBRK) != 0) return fail_locked(std::string("break: ") + std::strerror(errno));
    return true;
}

int SerialPort::in_buffer_count() {
    std::lock_guard<std::mutex> lock(lock_);
    if (fd_ < 0) {
        fail_locked("port not open");
        return -1;
    }
    int n = 0;
    if (ioctl(fd_, FIONREAD, &n) != 0) {
        fail_locked(std::string("input count: ") + std::strerror(errno));
        return -1;
    }
    return n;
}

bool SerialPort::input(std::vector<std::uint8_t>* out) {
    std::lock_guard<std::mutex> lock(lock_);
    if (fd_ < 0) return fail_locked("port not open");
    std::uint8_t buf[512];
    std::size_t taken = 0;
    for (;;) {
        std::size_t want = sizeof buf;
        if (input_len_ > 0) {
            if (taken >= static_cast<std::size_t>(input_len_)) break;
            want = std::min(want, static_cast<std::size_t>(input_len_) - taken);
        }
        ssize_t got = ::read(fd_, buf, want);
        if (got > 0) {
            out->insert(out->end(), buf, buf + got);
            taken += static_cast<std::size_t>(got);
            continue;
        }
        if (got < 0 && errno == EINTR) continue;
        // A pseudo-terminal whose other end has gone answers EIO: nothing to read.
        if (got == 0 || errno == EAGAIN || errno == EWOULDBLOCK || errno == EIO) break;
        return fail_locked(std::string("input: ") + std::strerror(errno));
    }
    return true;
}

bool SerialPort::output(const std::uint8_t* data, std::size_t n) {
    std::lock_guard<std::mutex> lock(lock_);
    if (fd_ < 0) return fail_locked("port not open");
    std::size_t done = 0;
    long long deadline = plat_monotonic_ms() + kOutputWaitMs;
    while (done < n) {
        ssize_t put = ::write(fd_, data + done, n - done);
        if (put > 0) {
            done += static_cast<std::size_t>(put);
            continue;
        }
        if (put < 0 && errno == EINTR) continue;
        if (put < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            return fail_locked(std::string("output: ") + std::strerror(errno));
        }
        long long left = deadline - plat_monotonic_ms();
        if (left <= 0) return fail_locked("output: device did not take the bytes");
        pollfd p{fd_, POLLOUT, 0};
        ::poll(&p, 1, static_cast<int>(left));
    }
    return true;
}

bool SerialPort::set_rts_enable(bool on) {
    std::lock_guard<std::mutex> lock(lock_);
    if (fd_ >= 0 && !apply_line_locked(TIOCM_RTS, on)) return false;
    rts_ = on;
    return true;
}

bool SerialPort::rts_enable() const {
    std::lock_guard<std::mutex> lock(lock_);
    return rts_;
}

bool SerialPort::set_dtr_enable(bool on) {
    std::lock_guard<std::mutex> lock(lock_);
    if (fd_ >= 0 && !apply_line_locked(TIOCM_DTR, on)) return false;
    dtr_ = on;
    return true;
}

bool SerialPort::dtr_enable() const {
    std::lock_guard<std::mutex> lock(lock_);
    return dtr_;
}

std::string SerialPort::last_error() const {
    std::lock_guard<std::mutex> lock(lock_);
    return error_;
}

std::string SerialPort::device_path() const {
    std::lock_guard<std::mutex> lock(lock_);
    return path_;
}

bool SerialPort::open_locked() {
    path_ = plat_serial_device_path(port_);
    int fd = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return fail_locked(path_ + ": " + std::strerror(errno));
    if (!isatty(fd)) {
        ::close(fd);
        return fail_locked(path_ + ": not a serial device");
    }
    // Another station process on the same device would garble both.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return fail_locked(path_ + ": in use by another program");
    }
    fd_ = fd;
    if (!apply_termios_locked(settings_, handshaking_) || !apply_line_locked(TIOCM_RTS, rts_) ||
        !apply_line_locked(TIOCM_DTR, dtr_)) {
        std::string why = error_;
        close_locked();
        error_ = why;
        return false;
    }
    tcflush(fd_, TCIOFLUSH);
    return true;
}

void SerialPort::close_locked() {
    if (fd_ < 0) return;
    // The lock belongs to the open device, not to this descriptor: a thread
    // asleep in poll on the descriptor keeps the device open after close()
    // until it wakes, and a reopen at once would find it still locked.
    flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
}

bool SerialPort::apply_termios_locked(const SerialSettings& s, int hs) {
    termios t{};
    if (tcgetattr(fd_, &t) != 0) return fail_locked(path_ + ": " + std::strerror(errno));
    cfmakeraw(&t);
    speed_t code;
    if (!baud_code(s.baud, &code)) return fail_locked("unsupported speed");
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS | CMSPAR);
    t.c_cflag |= CLOCAL | CREAD | HUPCL;
    switch (s.data_bits) {
        case 5: t.c_cflag |= CS5; break;
        case 6: t.c_cflag |= CS6; break;
        case 7: t.c_cflag |= CS7; break;
        default: t.c_cflag |= CS8; break;
    }
    switch (s.parity) {
        case 'E': t.c_cflag |= PARENB; break;
        case 'O': t.c_cflag |= PARENB | PARODD; break;
        case 'M': t.c_cflag |= PARENB | CMSPAR | PARODD; break;
        case 'S': t.c_cflag |= PARENB | CMSPAR; break;
        default: break;
    }
    if (s.stop_bits == 2) t.c_cflag |= CSTOPB;
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    if (hs == SERIAL_HS_XONXOFF || hs == SERIAL_HS_RTS_XONXOFF) t.c_iflag |= IXON | IXOFF;
    if (hs == SERIAL_HS_RTS || hs == SERIAL_HS_RTS_XONXOFF) t.c_cflag |= CRTSCTS;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    if (cfsetispeed(&t, code) != 0 || cfsetospeed(&t, code) != 0) return fail_locked("unsupported speed");
    if (tcsetattr(fd_, TCSANOW, &t) != 0) return fail_locked(path_ + ": settings refused: " + std::strerror(errno));
    // tcsetattr succeeds when any one change took; read back what the device kept.
    termios got{};
    if (tcgetattr(fd_, &got) != 0 || cfgetospeed(&got) != code ||
        (got.c_cflag & (CSIZE | PARENB | PARODD | CSTOPB)) != (t.c_cflag & (CSIZE | PARENB | PARODD | CSTOPB))) {
        return fail_locked(path_ + ": settings refused by the device");
    }
    return true;
}

bool SerialPort::apply_line_locked(int bit, bool on) {
    if (ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bit) == 0) return true;
    // Pseudo-terminals and some adapters have no modem lines; the line
    // state is kept and there is nothing to drive.
    if (errno == ENOTTY || errno == EINVAL) return true;
    return fail_locked(path_ + ": modem line: " + std::strerror(errno));
}
