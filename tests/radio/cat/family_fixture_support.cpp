#include "radio/cat/family_fixture_support.h"

#include "core/db.h"
#include "radio/radio.h"
#include "radio/wire_support.h"

void FamilyFixture::SetUp() {
    RadioFixture::SetUp();
    ports.cat->set_port_open(true);
    ports.cat->clear_journal();
    timeline_clear();
}

std::vector<std::string> FamilyFixture::sent() {
    wire_drain_cat();
    return ports.cat->writes();
}

std::vector<std::string> FamilyFixture::sent_hex() {
    std::vector<std::string> out;
    for (const std::string& w : sent()) out.push_back(wire_hex(w));
    return out;
}

std::vector<std::string> FamilyFixture::setup_lines() {
    std::vector<std::string> out;
    for (const std::string& l : console->lines()) {
        std::size_t at = l.find("[Radio Setup: ");
        if (at != std::string::npos) out.push_back(l.substr(at + 14));
    }
    return out;
}

void FamilyFixture::allow_tx() {
    ChannelRecord ch = *db_channel(7);
    ch.in_use = 1;
    ch.permission = 1;
    ch.rx_freq = 7102000;
    ch.tx_freq = 7102000;
    db_put_channel(&ch, 7);
    db_select_channel(7);
    db_config()->rts_ptt = 0;
    db_config()->dtr_ptt = 0;
}
