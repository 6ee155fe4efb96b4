// A client on 127.0.0.1 for the station's listeners (the TCP command
// interface, SMTP, POP3), written with plain sockets so that it shares no
// code with the servers it talks to.
#pragma once

#include <string>

// A loopback port nobody listens on right now (-1 when none was found).
int loopback_free_port();

class LoopbackClient {
public:
    explicit LoopbackClient(int port);
    LoopbackClient(const LoopbackClient&) = delete;
    LoopbackClient& operator=(const LoopbackClient&) = delete;
    ~LoopbackClient();

    bool ok() const { return ok_; }
    // Sends `text` (nothing when it is empty), then reads until what came
    // since holds `until`, the other side closes or 30 s have passed;
    // returns what came.
    std::string ask(const std::string& text, const std::string& until);

private:
    int fd_ = -1;
    bool ok_ = false;
    std::string got_;
};
