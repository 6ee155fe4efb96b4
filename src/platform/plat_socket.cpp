// TCP sockets over the POSIX socket calls.
#include "platform/plat_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace {

thread_local int t_error = 0;

int fail() {
    t_error = errno;
    return -1;
}

}  // namespace

PlatWaker::PlatWaker() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
        read_fd_ = fds[0];
        write_fd_ = fds[1];
    }
}

PlatWaker::~PlatWaker() {
    if (read_fd_ >= 0) ::close(read_fd_);
    if (write_fd_ >= 0) ::close(write_fd_);
}

void PlatWaker::wake() {
    if (write_fd_ < 0) return;
    // The byte is never read, so the pipe stays readable for every waiter;
    // a full pipe (EAGAIN) is already readable.
    const char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(write_fd_, &byte, 1);
}

int plat_socket_tcp() {
    int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return fail();
    return s;
}

int plat_socket_bind(int s, std::uint32_t address_be, std::uint16_t port_be) {
    int on = 1;
    ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = address_be;
    a.sin_port = port_be;
    if (::bind(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) return fail();
    return 0;
}

int plat_socket_listen(int s, int backlog) {
    if (::listen(s, backlog) != 0) return fail();
    return 0;
}

int plat_socket_accept(int s) {
    int c = ::accept4(s, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) return fail();
    return c;
}

bool plat_socket_peer_is_loopback(int s) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (::getpeername(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        fail();
        return false;
    }
    return a.sin_family == AF_INET && (ntohl(a.sin_addr.s_addr) >> 24) == 127;
}

PlatWait plat_socket_wait(int s, const PlatWaker& waker, int timeout_ms) {
    pollfd fds[2] = {{s, POLLIN, 0}, {waker.fd(), POLLIN, 0}};
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
    for (;;) {
        int wait_ms = -1;
        if (timeout_ms >= 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            wait_ms = left.count() > 0 ? static_cast<int>(left.count()) : 0;
        }
        int r = ::poll(fds, waker.ok() ? 2 : 1, wait_ms);
        if (r == 0) return PlatWait::kTimeout;
        if (r < 0) {
            if (errno == EINTR) continue;
            fail();
            return PlatWait::kError;
        }
        if (waker.ok() && (fds[1].revents & POLLIN)) return PlatWait::kWoken;
        if (fds[0].revents & POLLNVAL) {
            t_error = EBADF;
            return PlatWait::kError;
        }
        // Data, a hang-up or an error on s: the next receive tells which.
        if (fds[0].revents != 0) return PlatWait::kReady;
    }
}

long plat_socket_recv(int s, void* buf, std::size_t n) {
    for (;;) {
        ssize_t r = ::recv(s, buf, n, 0);
        if (r >= 0) return static_cast<long>(r);
        if (errno != EINTR) return fail();
    }
}

long plat_socket_send(int s, const void* data, std::size_t n) {
    const char* p = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < n) {
        ssize_t r = ::send(s, p + done, n - done, MSG_NOSIGNAL);
        if (r < 0) {
            if (errno == EINTR) continue;
            return fail();
        }
        done += static_cast<std::size_t>(r);
    }
    return static_cast<long>(n);
}

int plat_socket_set_send_timeout(int s, int ms) {
    timeval tv{};
    tv.tv_sec = ms / 1000;
    tv.tv_usec = (ms % 1000) * 1000;
    if (::setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) != 0) return fail();
    return 0;
}

void plat_socket_shutdown(int s) {
    if (s >= 0) ::shutdown(s, SHUT_RDWR);
}

void plat_socket_close(int s) {
    if (s >= 0) ::close(s);
}

int plat_socket_error() { return t_error; }

int plat_socket_local_port(int s) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) return fail();
    return ntohs(a.sin_port);
}

std::string plat_ipv4_text(std::uint32_t address_be) {
    char text[INET_ADDRSTRLEN] = {};
    in_addr a{};
    a.s_addr = address_be;
    if (::inet_ntop(AF_INET, &a, text, sizeof text) == nullptr) return "?";
    return text;
}
