// A pseudo-terminal has no UART behind it: Linux keeps 8 data bits and no
// parity on it whatever a program asks. This shim stands in front of the
// C library's tcsetattr and tcgetattr for the test programs: on a
// pseudo-terminal it remembers the character size, parity and stop bits
// asked for and reports them back, as a real UART keeps them, so that the
// models with 7 data bits or parity open on a test's line. The bytes on
// the line stay 8-bit; the far end sees exactly what was written.
#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>

#include <atomic>
#include <map>
#include <mutex>

#include "radio/serial_line_shim_support.h"

namespace {

constexpr tcflag_t kKept = CSIZE | PARENB | PARODD | CSTOPB | CMSPAR;
std::atomic<bool> g_on{true};

std::mutex& shim_lock() {
    static std::mutex m;
    return m;
}
std::map<int, tcflag_t>& kept_by_fd() {
    static std::map<int, tcflag_t> m;
    return m;
}

// Unix98 pseudo-terminal slaves: character devices of majors 136 to 143.
bool is_pty(int fd) {
    if (!g_on.load()) return false;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
    const unsigned maj = major(st.st_rdev);
    return maj >= 136 && maj <= 143;
}

using SetFn = int (*)(int, int, const struct termios*);
using GetFn = int (*)(int, struct termios*);

SetFn real_set() {
    static SetFn f = reinterpret_cast<SetFn>(dlsym(RTLD_NEXT, "tcsetattr"));
    return f;
}
GetFn real_get() {
    static GetFn f = reinterpret_cast<GetFn>(dlsym(RTLD_NEXT, "tcgetattr"));
    return f;
}

}  // namespace

void serial_line_shim_enable(bool on) {
    g_on.store(on);
    std::lock_guard<std::mutex> hold(shim_lock());
    kept_by_fd().clear();
}

extern "C" int tcsetattr(int fd, int action, const struct termios* t) {
    const int r = real_set()(fd, action, t);
    if (r == 0 && t != nullptr && is_pty(fd)) {
        std::lock_guard<std::mutex> hold(shim_lock());
        kept_by_fd()[fd] = t->c_cflag & kKept;
    }
    return r;
}

extern "C" int tcgetattr(int fd, struct termios* t) {
    const int r = real_get()(fd, t);
    if (r != 0 || t == nullptr || !is_pty(fd)) return r;
    std::lock_guard<std::mutex> hold(shim_lock());
    auto it = kept_by_fd().find(fd);
    if (it != kept_by_fd().end()) t->c_cflag = (t->c_cflag & ~kKept) | it->second;
    return r;
}
