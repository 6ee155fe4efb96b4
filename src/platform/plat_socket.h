// TCP sockets for the station's listening servers (the mail servers and the
// TCP command interface): IPv4 only, one client served at a time.
//
// Sockets are plain descriptors (kPlatNoSocket for none). Every call reports
// failure by its result and leaves the system's error number for
// plat_socket_error(); nothing throws. Descriptors are close-on-exec, so a
// program the station starts never holds a client or a listener open, and a
// send to a client that has gone never raises SIGPIPE.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

constexpr int kPlatNoSocket = -1;

// A wake-up that a server thread waits on beside its socket: once woken it
// stays woken, so one wake ends every wait on it (the stop of a server).
class PlatWaker {
public:
    PlatWaker();
    ~PlatWaker();
    PlatWaker(const PlatWaker&) = delete;
    PlatWaker& operator=(const PlatWaker&) = delete;

    bool ok() const { return read_fd_ >= 0; }
    void wake();
    int fd() const { return read_fd_; }

private:
    int read_fd_ = -1;
    int write_fd_ = -1;
};

enum class PlatWait { kReady, kWoken, kError, kTimeout };

// A new TCP socket, or kPlatNoSocket.
int plat_socket_tcp();
// Binds to an IPv4 address and port, both in network byte order as the
// station database keeps them; port 0 takes a free port. Address reuse is on
// so that a server stopped and started again can bind its port at once.
// 0 on success, -1 on failure.
int plat_socket_bind(int s, std::uint32_t address_be, std::uint16_t port_be);
int plat_socket_listen(int s, int backlog);
// The next waiting client, or kPlatNoSocket.
int plat_socket_accept(int s);
// True when a connected socket's peer has a loopback address (127.0.0.0/8).
bool plat_socket_peer_is_loopback(int s);
// Waits until s is readable (a client to accept, data or the peer's close)
// or the waker has been woken; kTimeout after timeout_ms (-1: no limit).
PlatWait plat_socket_wait(int s, const PlatWaker& waker, int timeout_ms = -1);
// Up to n bytes: the count, 0 when the peer closed, -1 on an error.
long plat_socket_recv(int s, void* buf, std::size_t n);
// Sends all n bytes: n, or -1 on an error or when a send would block for
// longer than the send timeout.
long plat_socket_send(int s, const void* data, std::size_t n);
// Longest time one send may block on a client that reads nothing (ms).
int plat_socket_set_send_timeout(int s, int ms);
void plat_socket_close(int s);
// Ends both directions of a connection; a send blocked on it returns at once.
void plat_socket_shutdown(int s);
// The error number of the calling thread's last failed call.
int plat_socket_error();
// The local port a socket is bound to (host order), or -1.
int plat_socket_local_port(int s);
// Dotted text of an IPv4 address in network byte order ("127.0.0.1").
std::string plat_ipv4_text(std::uint32_t address_be);
