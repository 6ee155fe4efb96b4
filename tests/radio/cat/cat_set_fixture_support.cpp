#include "radio/cat/cat_set_fixture_support.h"

#include <cstdio>

#include "radio/radio.h"
#include "radio/wire_support.h"

void CatSet::SetUp() {
    RadioFixture::SetUp();
    ports.cat->set_port_open(true);
    ports.cat->clear_journal();
    radio_set_reply_handler(radio_dispatch_reply);
    seen_ = 0;
    timeline_clear();
}

void CatSet::TearDown() {
    radio_set_reply_handler(nullptr);
    RadioFixture::TearDown();
}

void CatSet::use_model(int model) { db_set_radio_model(model); }

ChannelRecord& CatSet::channel(int n, int rx_hz, int tx_hz, int rx_mode, int tx_mode) {
    ChannelRecord& ch = *db_channel(n);
    ch.number = static_cast<std::uint8_t>(n);
    ch.in_use = 1;
    ch.rx_freq = rx_hz;
    ch.tx_freq = tx_hz;
    ch.rx_mode = rx_mode;
    ch.tx_mode = tx_mode;
    ch.attn = 0;
    ch.antenna = 0;
    ch.atu = 0;
    ch.permission = 1;
    return ch;
}

std::vector<std::string> CatSet::take() {
    wire_drain_cat();
    std::vector<std::string> all = ports.cat->writes();
    std::vector<std::string> out(all.begin() + static_cast<long>(seen_ < all.size() ? seen_ : all.size()), all.end());
    seen_ = all.size();
    return out;
}

std::vector<std::string> CatSet::hex_writes() {
    std::vector<std::string> out;
    for (const std::string& w : take()) out.push_back(wire_hex(w));
    return out;
}

std::vector<std::string> CatSet::text_writes() {
    std::vector<std::string> out;
    for (const std::string& w : take()) out.push_back(shown(w));
    return out;
}

void CatSet::radio_says(const std::string& bytes) {
    ports.cat->push_input(bytes);
    radio_poll_input();
}

std::string fields(std::initializer_list<const char*> parts) {
    std::string out;
    for (const char* p : parts) {
        if (!out.empty()) out += ' ';
        out += p;
    }
    return out;
}

std::string shown(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (c == 0x0D) out += "<CR>";
        else if (c == 0x0A) out += "<LF>";
        else if (c < 0x20 || c > 0x7E) {
            char b[8];
            std::snprintf(b, sizeof b, "<%02X>", c);
            out += b;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}
