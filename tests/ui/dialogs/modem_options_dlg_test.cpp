// "MIL-STD 188-110 Options": the buttons the stored carrier and rate open
// with, the clicks that take effect at once, the data-rate menu, and what
// OK stores.
#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>

#include "audio/m110/m110_modem.h"
#include "dlg_fixture.h"
#include "ui/dialogs/modem_options_dlg.h"
#include "ui/ui_status.h"

namespace {

using Dlg = CModemOptionsDlg;

class ModemOptionsTest : public DialogFixture {};

int checked_carrier(const Dlg& d) {
    for (int i = 0; i < 3; ++i)
        if (d.carrier_button(i)->isChecked()) return i;
    return -1;
}
std::vector<int> checked_rates(const Dlg& d) {
    std::vector<int> out;
    for (int i = 0; i < 4; ++i)
        if (d.rate_button(i)->isChecked()) out.push_back(i);
    return out;
}
bool wide_rates_enabled(const Dlg& d) {
    return d.rate_button(1)->isEnabled() && d.rate_button(2)->isEnabled() && d.rate_button(3)->isEnabled();
}

TEST_F(ModemOptionsTest, OpeningShowsTheStoredCarrierAndRateAndLoadsThemIntoTheModem) {
    struct Case {
        int carrier, rate;
        int shown_carrier;  // -1 none
        std::vector<int> shown_rates;
        bool wide;
    } cases[] = {
        {1800, 9600, Dlg::CARRIER_1800, {Dlg::RATE_9600}, true},
        {1900, 8100, Dlg::CARRIER_1800, {Dlg::RATE_8000}, true},
        {1650, 7200, Dlg::CARRIER_1500, {Dlg::RATE_7200}, true},
        {1500, 6300, Dlg::CARRIER_1500, {Dlg::RATE_6400}, true},
        {1300, 8000, -1, {Dlg::RATE_8000}, true},
        {1200, 6400, Dlg::CARRIER_1200, {Dlg::RATE_6400}, false},
        {1200, 9600, -1, {Dlg::RATE_9600}, true},
        {1800, 6450, Dlg::CARRIER_1800, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.carrier << " Hz, rate " << c.rate);
        db_config()->modem_carrier_hz = c.carrier;
        db_config()->modem_rate = c.rate;
        Dlg d;
        d.OnInitDialog();
        EXPECT_EQ(checked_carrier(d), c.shown_carrier);
        EXPECT_EQ(checked_rates(d), c.shown_rates);
        EXPECT_EQ(wide_rates_enabled(d), c.wide);
        EXPECT_EQ(m110_carrier_hz.load(), c.carrier);
        EXPECT_EQ(m110_sample_rate.load(), c.rate);
    }
}

TEST_F(ModemOptionsTest, VornForcesTheNarrowRateUntilAnotherCarrierAndCancelKeepsIt) {
    db_config()->modem_carrier_hz = 1800;
    db_config()->modem_rate = 9600;
    Dlg d;
    d.OnInitDialog();
    d.carrier_button(Dlg::CARRIER_1200)->click();
    EXPECT_EQ(db_config()->modem_carrier_hz, 1200);
    EXPECT_EQ(db_config()->modem_rate, 6400);
    EXPECT_EQ(m110_carrier_hz.load(), 1200);
    EXPECT_EQ(m110_sample_rate.load(), 6400);
    EXPECT_EQ(checked_rates(d), std::vector<int>{Dlg::RATE_6400});
    EXPECT_FALSE(wide_rates_enabled(d));
    EXPECT_EQ(ui_status_text(PANE_CARRIER), "1200hz");
    EXPECT_EQ(ui_status_text(PANE_SYMBOL_RATE), "2.0Khz ");

    d.carrier_button(Dlg::CARRIER_1500)->click();
    EXPECT_TRUE(wide_rates_enabled(d));
    EXPECT_EQ(db_config()->modem_carrier_hz, 1500);
    EXPECT_EQ(m110_carrier_hz.load(), 1500);
    EXPECT_EQ(ui_status_text(PANE_CARRIER), "1500hz");
    d.rate_button(Dlg::RATE_8000)->click();
    EXPECT_EQ(db_config()->modem_rate, 8000);
    EXPECT_EQ(m110_sample_rate.load(), 8000);
    EXPECT_EQ(ui_status_text(PANE_SYMBOL_RATE), "2.5Khz ");

    d.carrier_button(Dlg::CARRIER_1200)->click();
    d.reject();
    EXPECT_EQ(db_config()->modem_carrier_hz, 1200);
    EXPECT_EQ(db_config()->modem_rate, 6400);
}

TEST_F(ModemOptionsTest, RateButtonsStoreTheirRateAndBandwidthText) {
    const struct {
        int button, rate;
        const char* text;
    } rows[] = {{Dlg::RATE_6400, 6400, "2.0Khz "},
                {Dlg::RATE_7200, 7200, "2.25Khz"},
                {Dlg::RATE_8000, 8000, "2.5Khz "},
                {Dlg::RATE_9600, 9600, "3.0Khz "}};
    db_config()->modem_carrier_hz = 1800;
    Dlg d;
    d.OnInitDialog();
    for (const auto& r : rows) {
        d.rate_button(r.button)->click();
        EXPECT_EQ(db_config()->modem_rate, r.rate);
        EXPECT_EQ(m110_sample_rate.load(), r.rate);
        EXPECT_EQ(ui_status_text(PANE_SYMBOL_RATE), r.text);
    }
}

TEST_F(ModemOptionsTest, DataRateMenuStoresTheModeNameAndShowsIt) {
    Dlg d;
    d.OnInitDialog();
    EXPECT_EQ(d.data_rate_button()->text(), "600S");
    const QList<QAction*> items = d.data_rate_menu()->actions();
    ASSERT_EQ(items.size(), 13);
    EXPECT_EQ(items.first()->text(), "75 BPS LONG");
    EXPECT_EQ(items.last()->text(), "4800 BPS NONE");
    for (QAction* a : items) {
        if (a->text() == "75 BPS LONG") a->trigger();
    }
    EXPECT_STREQ(db_data_rate_text(), "75NL");
    EXPECT_EQ(d.data_rate_button()->text(), "75NL");
    EXPECT_EQ(ui_status_text(PANE_DATA_RATE), "ARQ75NL");
    items.last()->trigger();
    EXPECT_STREQ(db_data_rate_text(), "4800S");
}

TEST_F(ModemOptionsTest, OkStoresModemUseAndProtocolWithTheirStatusTexts) {
    db_set_data_link_protocol(0);
    Dlg d;
    d.OnInitDialog();
    // The greyed ASYNC shows the stored 0; OK stores it again.
    EXPECT_TRUE(d.protocol_button(0)->isChecked());
    EXPECT_FALSE(d.protocol_button(0)->isEnabled());
    EXPECT_FALSE(d.protocol_button(2)->isEnabled());
    EXPECT_TRUE(d.use_button(0)->isChecked());
    d.use_button(2)->click();
    d.ok_button()->click();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(db_get_data_link_protocol(), 0);
    EXPECT_EQ(db_get_modem_use(), 2);
    EXPECT_EQ(ui_status_text(PANE_DATA_LINK), " ASYNC    ");
    EXPECT_EQ(ui_status_text(PANE_MODEM_USE), " ALWAYS   ");

    Dlg again;
    again.OnInitDialog();
    EXPECT_TRUE(again.use_button(2)->isChecked());
    again.protocol_button(1)->click();
    again.use_button(1)->click();
    again.ok_button()->click();
    EXPECT_EQ(db_get_data_link_protocol(), 1);
    EXPECT_EQ(db_get_modem_use(), 1);
    EXPECT_EQ(ui_status_text(PANE_DATA_LINK), " FS1052   ");
    EXPECT_EQ(ui_status_text(PANE_MODEM_USE), " LINKED   ");
}

TEST_F(ModemOptionsTest, CancelStoresNeitherUseNorProtocol) {
    Dlg d;
    d.OnInitDialog();
    d.use_button(2)->click();
    d.reject();
    EXPECT_EQ(db_get_modem_use(), 0);
    EXPECT_EQ(db_get_data_link_protocol(), 1);
}

TEST_F(ModemOptionsTest, Screenshot) {
    Dlg d;
    d.OnInitDialog();
    screenshot(&d, "modem_options");
}

}  // namespace
