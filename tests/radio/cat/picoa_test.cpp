// Icom marine sentences, character for character. The expected sentences
// and their checksums are written out here and share nothing with the
// builders.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "radio/cat/family_fixture_support.h"
#include "radio/cat/picoa.h"
#include "radio/radio.h"

namespace {

using Picoa = FamilyFixture;

// A sentence with its NMEA checksum: the XOR of every character between
// "$" and "*", two upper-case hex digits.
std::string nmea(const std::string& body) {
    unsigned x = 0;
    for (std::size_t i = 1; i < body.size(); ++i) x ^= static_cast<unsigned char>(body[i]);
    char hh[4];
    std::snprintf(hh, sizeof hh, "%02X", x);
    return body + "*" + hh + "\r\n";
}

TEST_F(Picoa, ChecksummedSentencesPerRadioId) {
    struct Case {
        int model;
        std::function<void()> build;
        const char* expect;
    };
    const std::vector<Case> cases = {
        {40, cat_picoa_remote_on, "$PICOA,90,01,REMOTE,ON*59\r\n"},
        {39, cat_picoa_remote_on, "$PICOA,90,02,REMOTE,ON*5A\r\n"},
        {41, cat_picoa_remote_on, "$PICOA,90,03,REMOTE,ON*5B\r\n"},
        {42, cat_picoa_remote_on, "$PICOA,90,07,REMOTE,ON*5F\r\n"},
        {43, cat_picoa_remote_on, "$PICOA,90,08,REMOTE,ON*50\r\n"},
        {44, cat_picoa_remote_on, "$PICOA,90,09,REMOTE,ON*51\r\n"},
        {40, cat_picoa_remote_off, "$PICOA,90,01,REMOTE,OFF*17\r\n"},
        {44, cat_picoa_remote_off, "$PICOA,90,09,REMOTE,OFF*1F\r\n"},
        {40, cat_picoa_set_agc_on, "$PICOA,90,01,AGC,ON*18\r\n"},
        {42, cat_picoa_set_agc_on, "$PICOA,90,07,AGC,ON*1E\r\n"},
        {40, cat_picoa_set_agc_off, "$PICOA,90,01,AGC,OFF*56\r\n"},
        {43, cat_picoa_set_agc_off, "$PICOA,90,08,AGC,OFF*5F\r\n"},
        {40, cat_picoa_set_squelch_off, "$PICOA,90,01,SQLC,OFF*1E\r\n"},
        {43, cat_picoa_set_squelch_off, "$PICOA,90,08,SQLC,OFF*17\r\n"},
        {39, cat_picoa_set_squelch_off, "$PICOA,90,02,SQLC,OFF*1D\r\n"},
    };
    for (const Case& c : cases) {
        SetUp();
        cfg().radio_model = c.model;
        c.build();
        EXPECT_EQ(sent(), std::vector<std::string>{c.expect}) << "model " << c.model;
    }
}

TEST_F(Picoa, PlainSentences) {
    struct Case {
        const char* what;
        std::function<void()> build;
        std::vector<std::string> expect;
    };
    std::uint8_t b[kPicoaScratchSize];
    const std::vector<Case> cases = {
        {"RXF 14,070,500", [&] { cat_picoa_set_rx_freq(b, 14070500); }, {nmea("$PICOA,90,01,RXF,14.070500")}},
        {"RXF 7,000,000", [&] { cat_picoa_set_rx_freq(b, 7000000); }, {nmea("$PICOA,90,01,RXF,7.000000")}},
        {"RXF 123,456,789", [&] { cat_picoa_set_rx_freq(b, 123456789); }, {nmea("$PICOA,90,01,RXF,123.456789")}},
        {"TXF 0", [&] { cat_picoa_set_tx_freq(b, 0); }, {nmea("$PICOA,90,01,TXF,0.000000")}},
        {"TXF negative: nothing", [&] { cat_picoa_set_tx_freq(b, -1); }, {}},
        {"mode LSB", [&] { cat_picoa_set_mode(b, 0); }, {nmea("$PICOA,90,01,MODE,LSB")}},
        {"mode USB", [&] { cat_picoa_set_mode(b, 1); }, {nmea("$PICOA,90,01,MODE,USB")}},
        {"mode CW", [&] { cat_picoa_set_mode(b, 2); }, {nmea("$PICOA,90,01,MODE,A1A")}},
        {"mode AM", [&] { cat_picoa_set_mode(b, 5); }, {nmea("$PICOA,90,01,MODE,H3A")}},
        {"mode FSK", [&] { cat_picoa_set_mode(b, 6); }, {nmea("$PICOA,90,01,MODE,FSK")}},
        {"mode FM: nothing", [&] { cat_picoa_set_mode(b, 3); }, {}},
        {"nb off", cat_picoa_set_nb_off, {nmea("$PICOA,90,01,NB,OFF")}},
        {"nb on", cat_picoa_set_nb_on, {nmea("$PICOA,90,01,NB,ON")}},
        {"squelch on", cat_picoa_set_squelch_on, {nmea("$PICOA,90,01,SQLC,ON")}},
        {"tuner on", cat_picoa_set_atu_on, {nmea("$PICOA,90,01,TUNER,ON")}},
        {"tuner off", cat_picoa_set_atu_off, {nmea("$PICOA,90,01,TUNER,OFF")}},
        {"tuner tune", cat_picoa_atu_tune, {nmea("$PICOA,90,01,TUNER,TUNE")}},
        {"transmit", cat_picoa_ptt_on, {nmea("$PICOA,90,01,TRX,TX")}},
        {"receive", cat_picoa_ptt_off, {nmea("$PICOA,90,01,TRX,RX")}},
        {"speaker on (23 bytes)", cat_picoa_unmute, {nmea("$PICOA,90,01,SP,ON")}},
        {"speaker off (24 bytes)", cat_picoa_mute, {nmea("$PICOA,90,01,SP,OFF")}},
        {"power", [&] { cat_picoa_send_txp(b, 7); }, {nmea("$PICOA,90,01,TXP,0")}},
        {"AF gain 123: hundreds, units, 0", [&] { cat_picoa_send_afg(b, 123); }, {nmea("$PICOA,90,01,AFG,130")}},
        {"all", cat_picoa_send_all, {nmea("$PICOA,90,01,ALL")}},
    };
    for (const Case& c : cases) {
        SetUp();
        cfg().radio_model = 40;
        c.build();
        EXPECT_EQ(sent(), c.expect) << c.what;
    }
    SetUp();
    cfg().radio_model = 40;
    cat_picoa_unmute();
    cat_picoa_mute();
    auto w = sent();
    ASSERT_EQ(w.size(), 2u);
    EXPECT_EQ(w[0].size(), 23u);
    EXPECT_EQ(w[1].size(), 24u);
}

TEST_F(Picoa, TuneSendsRxTxAndBothModes) {
    cfg().radio_model = 43;
    cfg().tuner_type = TUNER_INTERNAL;
    ChannelRecord ch{};
    ch.rx_freq = 8291000;
    ch.tx_freq = 8195000;
    ch.rx_mode = 1;
    ch.tx_mode = 3;  // FM: no MODE sentence for the TX side
    ch.atu = 1;
    radio_tune_channel_number(ch, 5);
    EXPECT_EQ(sent(), (std::vector<std::string>{
                          nmea("$PICOA,90,08,TUNER,ON"),
                          nmea("$PICOA,90,08,RXF,8.291000"),
                          nmea("$PICOA,90,08,MODE,USB"),
                          nmea("$PICOA,90,08,TXF,8.195000"),
                      }));
}

TEST_F(Picoa, SetupReleaseKeyingAndMute) {
    cfg().radio_model = 40;
    cfg().radio_port = 3;
    radio_setup();
    std::vector<std::string> expect = {
        "$PICOA,90,01,REMOTE,ON*59\r\n",  // the IC-M710 first needs remote control on
        "$PICOA,90,01,SQLC,OFF*1E\r\n",  nmea("$PICOA,90,01,NB,OFF"),
        "$PICOA,90,01,AGC,ON*18\r\n",    nmea("$PICOA,90,01,TUNER,OFF"),
        nmea("$PICOA,90,01,TRX,RX"),  // the set-up's PTT off
        nmea("$PICOA,90,01,SP,ON"),   // the scan mute unmutes the speaker
    };
    EXPECT_EQ(sent(), expect);
    EXPECT_EQ(ports.cat->settings(), "4800,N,8,1");
    EXPECT_EQ(radio_reply_terminators().first, 0x0A) << "terminators left as they were";
    EXPECT_EQ(setup_lines(),
              (std::vector<std::string>{"IC-M710 being initialized]\n", "IC-M710 SQUELCH set to OFF]\n",
                                        "IC-M710 NB set to OFF]\n", "IC-M710 AGC set to ON]\n",
                                        "IC-M710 ATU set to OFF]\n", "IC-M710 has been initialized]\n"}));

    SetUp();
    cfg().radio_model = 42;
    allow_tx();
    radio_ptt_on();
    radio_ptt_off();
    radio_mute();
    radio_unmute();
    radio_release_at_exit();
    EXPECT_EQ(sent(), (std::vector<std::string>{nmea("$PICOA,90,07,TRX,TX"), nmea("$PICOA,90,07,TRX,RX"),
                                                nmea("$PICOA,90,07,SP,OFF"), nmea("$PICOA,90,07,SP,ON"),
                                                nmea("$PICOA,90,07,SP,ON"), "$PICOA,90,07,REMOTE,OFF*11\r\n"}));
}

TEST(PicoaChecksum, NmeaReference) {
    // A standard NMEA sentence and its published checksum.
    EXPECT_EQ(cat_picoa_checksum("GPGLL,5300.97914,N,00259.98174,E,125926,A*28"), 0x28);
}

}  // namespace
