// A call from a scanning station on a radio that scans in split: on the
// serial line, the transmit frequency reaches the radio before the
// command that keys it, for every family that splits while scanning.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "core/ale_events.h"
#include "platform/plat_serial.h"
#include "radio/cat_line_support.h"
#include "radio/pty_support.h"
#include "radio/radio.h"
#include "radio/radio_fixture_support.h"

namespace {

std::atomic<int> g_state{ST_SCANNING_STOPPED};
int split_link_state() { return g_state.load(); }

std::string bytes(std::initializer_list<int> b) {
    std::string s;
    for (int v : b) s.push_back(static_cast<char>(v));
    return s;
}

struct SplitFamily {
    const char* name;
    int model;
    std::string tx_set;  // what puts the transmit frequency into the radio
    std::string key;     // the key-down command
};

// The frequencies: the radio was set up on channel 1 (7.102 MHz); the
// scan then moves it to channel 2 (10.145 MHz), where the call goes out.
const SplitFamily kFamilies[] = {
    {"IC-746 (07 A0)", 19, bytes({0xFE, 0xFE, 0x56, 0xE0, 0x07, 0xA0, 0xFD}), bytes({0x1C, 0x00, 0x01, 0xFD})},
    {"IC-7000 (07 A0)", 30, bytes({0x07, 0xA0, 0xFD}), bytes({0x1C, 0x00, 0x01, 0xFD})},
    {"IC-756PROIII (07 B1)", 25, bytes({0x07, 0xB1, 0xFD}), bytes({0x1C, 0x00, 0x01, 0xFD})},
    {"TS-2000", 51, "FB00010145000;", "TX;"},
    {"FT-920", 67, bytes({0x00, 0x45, 0x01, 0x01, 0x8A}), bytes({0x00, 0x00, 0x00, 0x01, 0x0F})},
    {"FT-990", 70, bytes({0x00, 0x00, 0x00, 0x00, 0x85}), bytes({0x00, 0x00, 0x00, 0x01, 0x0F})},
    {"FT-1000MP QSS", 72, bytes({0x00, 0x45, 0x01, 0x01, 0x0A}), bytes({0x00, 0x00, 0x00, 0x01, 0x0F})},
};

class RadioSplitPty : public RadioFixture, public ::testing::WithParamInterface<SplitFamily> {
protected:
    void SetUp() override {
        RadioFixture::SetUp();
        ASSERT_TRUE(pty.ok());
        // Keyed by its command.
        cat_line_attach(62, pty.slave_path(), std::make_unique<SerialPort>(), GetParam().model);
        g_state = ST_SCANNING_STOPPED;
        radio_set_link_state_source(split_link_state);
    }
    void TearDown() override {
        radio_set_link_state_source(nullptr);
        cat_line_detach(62);
        RadioFixture::TearDown();
    }
    // Lets the paced queue empty and reads what it sent: ticks and real
    // time both pass, until the line has been quiet for a while.
    std::string flushed() {
        std::string all;
        for (int quiet = 0; quiet < 5;) {
            radio_test_run_ticks(10);
            std::vector<std::uint8_t> b = pty.read(1, 60);
            quiet = b.empty() ? quiet + 1 : 0;
            all.append(b.begin(), b.end());
        }
        return all;
    }

    TestPty pty;
};

std::string hex(const std::string& s) {
    static const char* d = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (c >= 0x20 && c < 0x7F && c != ' ') {
            out.push_back(static_cast<char>(c));
        } else {
            out += "<";
            out.push_back(d[c >> 4]);
            out.push_back(d[c & 15]);
            out += ">";
        }
    }
    return out;
}

TEST_P(RadioSplitPty, ACallFromAScanningStationSetsTheTransmitFrequencyBeforeKeying) {
    const SplitFamily& f = GetParam();
    radio_setup();
    ASSERT_TRUE(radio_cat_port().port_open()) << radio_cat_port().last_error();
    (void)flushed();
    // Scan start puts the radio in split, then the scan tunes channel 2.
    cfg().scanning = 1;
    bpf_qss_intialize();
    g_state = ST_SCANNING;
    radio_tune_channel_number(*db_channel(2), 2);
    (void)flushed();
    // The call: keyed in the state that waits for its end.
    g_state = ST_IND_WAIT_COMPLETION_OF_CALL;
    radio_ptt_on();
    const std::string call = flushed();
    const std::size_t tx = call.find(f.tx_set);
    const std::size_t key = call.find(f.key);
    ASSERT_NE(key, std::string::npos) << "not keyed by command: " << hex(call);
    ASSERT_NE(tx, std::string::npos) << "transmit frequency never set: " << hex(call);
    EXPECT_LT(tx, key) << hex(call);
    radio_ptt_off();
    (void)flushed();
    // The acknowledgement on the same channel keys again; the radio still
    // transmits where the call went out.
    g_state = ST_IND_WAIT_COMPLETION_OF_ACK;
    radio_ptt_on();
    EXPECT_NE(flushed().find(f.key), std::string::npos);
    EXPECT_EQ(radio_last_tx_hz.load(), 10145000);
}

INSTANTIATE_TEST_SUITE_P(Families, RadioSplitPty, ::testing::ValuesIn(kFamilies), [](const auto& info) {
    std::string n;
    for (const char* p = info.param.name; *p; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p))) n.push_back(*p);
    return n;
});

}  // namespace
