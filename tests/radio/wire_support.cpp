#include "radio/wire_support.h"

#include <cstdio>

#include "radio/fake_port_support.h"
#include "radio/radio.h"
#include "radio/radio_fixture_support.h"

std::string wire_hex(const std::string& bytes) {
    std::string out;
    char b[4];
    for (unsigned char c : bytes) {
        std::snprintf(b, sizeof b, "%02X", c);
        if (!out.empty()) out += ' ';
        out += b;
    }
    return out;
}

std::vector<std::string> wire_timeline() {
    std::vector<std::string> out;
    for (const std::string& e : timeline()) {
        std::size_t at = e.find(" write ");
        if (at == std::string::npos) out.push_back(e);
        else out.push_back(e.substr(0, at) + " " + wire_hex(e.substr(at + 7)));
    }
    return out;
}

void wire_drain_cat() {
    for (int i = 0; i < 500 && radio_queue_count() > 0; ++i) radio_test_run_ticks(1);
}
