// Mode table, mode selection and the display texts of the serial-tone modem.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "audio/m110/m110_modem.h"

namespace {

// MIL-STD-188-110A's modes as the standard lists them: data rate, interleave,
// D1/D2, interleaver rows × columns; bits per block follow as rows × columns
// ÷ coded bits per data bit.
struct ExpectedMode {
    const char* name;
    const char* display;
    int bits_per_block;
    int bits_per_step;
    int d1, d2;
    int rows, columns;
};
const ExpectedMode kExpected[] = {
    {"75NS", "75 BPS SHORT", 45, 15, 7, 5, 10, 9},        {"75NL", "75 BPS LONG", 360, 15, 5, 5, 20, 36},
    {"150S", "150 BPS SHORT", 90, 30, 7, 4, 40, 18},      {"150L", "150 BPS LONG", 720, 30, 5, 4, 40, 144},
    {"300S", "300 BPS SHORT", 180, 60, 6, 7, 40, 18},     {"300L", "300 BPS LONG", 1440, 60, 4, 7, 40, 144},
    {"600S", "600 BPS SHORT", 360, 120, 6, 6, 40, 18},    {"600L", "600 BPS LONG", 2880, 120, 4, 6, 40, 144},
    {"1200S", "1200 BPS SHORT", 720, 240, 6, 5, 40, 36},  {"1200L", "1200 BPS LONG", 5760, 240, 4, 5, 40, 288},
    {"2400S", "2400 BPS SHORT", 1440, 480, 6, 4, 40, 72}, {"2400L", "2400 BPS LONG", 11520, 480, 4, 4, 40, 576},
    {"2400V", "2400 BPS VOICE", 1440, 480, 7, 7, 40, 72}, {"4800S", "4800 BPS UNCODED", 2880, 960, 7, 6, 40, 72},
};

TEST(M110Modes, TableMatchesTheStandard) {
    for (int i = 0; i < 14; ++i) {
        SCOPED_TRACE(kExpected[i].name);
        const ModemModeInfo* m = m110_mode_info(i);
        ASSERT_NE(m, nullptr);
        EXPECT_STREQ(m->name, kExpected[i].name);
        EXPECT_STREQ(m->display, kExpected[i].display);
        EXPECT_EQ(m110_bits_per_block(i), kExpected[i].bits_per_block);
        EXPECT_EQ(m110_bits_per_step(i), kExpected[i].bits_per_step);
        EXPECT_EQ(m->d1, kExpected[i].d1);
        EXPECT_EQ(m->d2, kExpected[i].d2);
        EXPECT_EQ(m->rows, kExpected[i].rows);
        EXPECT_EQ(m->columns, kExpected[i].columns);
    }
}

TEST(M110Modes, QueryPairsAndIndicesOutsideTheModes) {
    EXPECT_EQ(m110_mode_info(14)->d1, 5);
    EXPECT_EQ(m110_mode_info(14)->d2, 6);
    EXPECT_EQ(m110_mode_info(15)->d1, 5);
    EXPECT_EQ(m110_mode_info(15)->d2, 7);
    for (int i : {-1, 14, 15, 16, 1000}) {
        EXPECT_EQ(m110_bits_per_block(i), 0) << i;
        EXPECT_EQ(m110_bits_per_step(i), 0) << i;
    }
}

TEST(M110Modes, DisplayNameKeepsThePreviousTextForUnknownIndices) {
    auto modem = std::make_unique<SerialToneModem>();
    EXPECT_STREQ(modem->mode_display_name(15), "QUERY LONG");
    EXPECT_STREQ(modem->mode_display_name(16), "QUERY LONG");
    EXPECT_STREQ(modem->mode_display_name(-1), "QUERY LONG");
    EXPECT_STREQ(modem->mode_display_name(14), "QUERY SHORT");
    EXPECT_STREQ(modem->mode_display_name(3), "150 BPS LONG");
    ASSERT_TRUE(modem->set_tx_mode(M110_MODE_2400S));
    EXPECT_STREQ(modem->tx_mode_name(), "2400 BPS SHORT");
}

TEST(M110Modes, SelectionByNameIsCaseSensitive) {
    auto modem = std::make_unique<SerialToneModem>();
    std::vector<int> events;
    modem->set_event_callback([&](int32_t code, const void*) { events.push_back(code); });
    for (int i = 0; i < 14; ++i) {
        EXPECT_TRUE(modem->set_mode_by_name(kExpected[i].name));
        EXPECT_EQ(modem->tx_mode(), i);
    }
    EXPECT_EQ(events, std::vector<int>(14, MODEM_EV_TX_DONE));  // each set raises TX_DONE
    ASSERT_TRUE(modem->set_mode_by_name("2400L"));
    EXPECT_EQ(modem->tx_mode(), M110_MODE_2400L);
    for (const char* bad : {"2400l", "", "600", "600SS", "QUERY SHORT"}) {
        EXPECT_FALSE(modem->set_mode_by_name(bad)) << bad;
        EXPECT_EQ(modem->tx_mode(), M110_MODE_2400L) << bad;
    }
    EXPECT_FALSE(modem->set_mode_by_name(nullptr));
    EXPECT_FALSE(modem->set_tx_mode(14));
    EXPECT_FALSE(modem->set_tx_mode(-1));
    EXPECT_EQ(modem->tx_mode(), M110_MODE_2400L);
    EXPECT_EQ(events.size(), 15u);
}

TEST(M110Modes, NominalRateWindows) {
    struct Case {
        int setting, nominal;
    } cases[] = {
        {6400, 6400}, {6300, 6400}, {6500, 6400}, {6299, 0},    {6501, 0},  {7200, 7200},
        {7100, 7200}, {7300, 7200}, {8000, 8000}, {7900, 8000}, {8101, 0},  {9600, 9600},
        {9500, 9600}, {9700, 9600}, {9701, 0},    {0, 0},       {48000, 0}, {-6400, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(m110_nominal_rate(c.setting), c.nominal) << c.setting;
}

TEST(M110Modes, ByteCallbackReceivesDeliveredBytes) {
    auto modem = std::make_unique<SerialToneModem>();
    modem->deliver_byte(0x41);  // no callback yet: nothing happens
    std::string got;
    modem->set_byte_callback([&](uint8_t b) { got.push_back(static_cast<char>(b)); });
    for (char c : std::string("OK\n")) modem->deliver_byte(static_cast<uint8_t>(c));
    EXPECT_EQ(got, "OK\n");
}

TEST(M110Modes, GlobalInterfaceActsOnTheOneModem) {
    ASSERT_TRUE(m110_set_mode_by_name("1200L"));
    EXPECT_EQ(m110_tx_mode(), M110_MODE_1200L);
    EXPECT_EQ(&m110_modem(), &m110_modem());
    EXPECT_STREQ(m110_tx_mode_name(), "1200 BPS LONG");
    EXPECT_TRUE(m110_set_block_size(4000));
    EXPECT_EQ(m110_modem().block_size(), 4000);
}

}  // namespace
