#include "radio/pty_support.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "platform/plat_time.h"

TestPty::TestPty() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0) return;
    if (grantpt(master_) != 0 || unlockpt(master_) != 0) {
        ::close(master_);
        master_ = -1;
        return;
    }
    char name[128];
    if (ptsname_r(master_, name, sizeof name) != 0) {
        ::close(master_);
        master_ = -1;
        return;
    }
    slave_ = name;  // ptsname_r: pseudo-terminals are opened from several threads
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    keep_slave_ = ::open(slave_.c_str(), O_RDWR | O_NOCTTY);
}

TestPty::~TestPty() {
    if (keep_slave_ >= 0) ::close(keep_slave_);
    if (master_ >= 0) ::close(master_);
}

std::vector<std::uint8_t> TestPty::read(std::size_t min, int wait_ms) {
    std::vector<std::uint8_t> out;
    long long deadline = plat_monotonic_ms() + wait_ms;
    for (;;) {
        std::uint8_t buf[256];
        ssize_t got = ::read(master_, buf, sizeof buf);
        if (got > 0) {
            out.insert(out.end(), buf, buf + got);
            continue;
        }
        if (out.size() >= min) break;
        long long left = deadline - plat_monotonic_ms();
        if (left <= 0) break;
        pollfd p{master_, POLLIN, 0};
        ::poll(&p, 1, static_cast<int>(left));
    }
    return out;
}

void TestPty::write(const std::vector<std::uint8_t>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t put = ::write(master_, bytes.data() + done, bytes.size() - done);
        if (put > 0) done += static_cast<std::size_t>(put);
        else if (errno != EAGAIN && errno != EINTR) break;
    }
}

void TestPty::write(const std::string& text) { write(std::vector<std::uint8_t>(text.begin(), text.end())); }

std::string test_run_command(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) return out;
    char buf[256];
    std::size_t got;
    while ((got = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, got);
    pclose(p);
    return out;
}
