// The manual radio control panel with its real buttons, offscreen: what
// each key and button does to channel 0, to the current channel, to the
// events posted and to the bytes on the radio's serial line.
#include <QButtonGroup>
#include <QGroupBox>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

#include "core/con.h"
#include "core/db.h"
#include "core/db_scan.h"
#include "core/evt.h"
#include "radio/radio.h"
#include "ui/dialogs/radio_control_panel_dlg.h"
#include "ui/dialogs/radio_dlg_test_support.h"

namespace {

constexpr int kNone = 118;
constexpr int kFt817 = 63;
constexpr int kFt817Dig = 64;
constexpr int kFt920 = 67;
constexpr int kFt1000mp = 71;
constexpr int kTt585 = 96;
constexpr int kPcr1000 = 100;
constexpr int kRx340 = 108;

class PanelTest : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        db_config()->radio_model = kNone;
        // A channel the radio stands on when the panel opens.
        ChannelRecord ch{};
        ch.rx_freq = 5000000;
        ch.tx_freq = 5000000;
        ch.rx_mode = 1;
        ch.tx_mode = 1;
        db_put_channel(&ch, 3);
        db_select_channel(3);
        // The scan position is kept apart from the database: where earlier
        // tests of this process left it, a fresh process has it at 0.
        db_reset_scan_pointer();
    }
    CRadioControlPanelDlg& open() {
        panel_ = std::make_unique<CRadioControlPanelDlg>(&record_);
        return *panel_;
    }
    // Presses the buttons named in keys, separated by blanks ("_" stands
    // for a blank inside a caption).
    void press(const QString& keys) {
        for (QString k : keys.split(' ', Qt::SkipEmptyParts)) {
            k.replace('_', ' ');
            QPushButton* b = panel_->button(k);
            ASSERT_NE(b, nullptr) << k.toStdString();
            b->click();
        }
    }

    ChannelRecord record_{};
    std::unique_ptr<CRadioControlPanelDlg> panel_;
};

TEST_F(PanelTest, OpensOnTheCurrentChannelWithOneKilohertzSteps) {
    CRadioControlPanelDlg& p = open();
    EXPECT_EQ(p.entry_text(), " 5000000");
    EXPECT_EQ(p.mode_text(), " USB ");
    EXPECT_EQ(p.panel_frequency(), 5000000);
    EXPECT_FALSE(p.typing());
    EXPECT_EQ(p.steps()->checkedButton()->text(), "1 KHz");
    press("&UP");
    EXPECT_EQ(db_channel(0)->rx_freq, 5001000);
    EXPECT_EQ(db_channel(0)->tx_freq, 5001000);
    EXPECT_EQ(db_current_channel(), 0);
}

TEST_F(PanelTest, KeypadEntriesTuneChannelZero) {
    struct Case {
        const char* keys;
        int tuned_hz;  // 0: nothing tuned
        const char* shown;
    };
    const Case cases[] = {
        {"7 * 1 Mhz", 7100000, " 7100000"},
        {"0 * 0 1 5 7 Mhz", 15699, " 15699"},  // truncated, not rounded
        {"7 1 0 0 Khz", 7100000, " 7100000"},
        {"1 4 0 7 0 0 0 0 ENT", 14070000, " 14070000"},
        {"CLR ENT", 10000, " 10000"},          // empty reads as 0, limited upward
        {"1 0 0 Mhz", 88000000, " 88000000"},  // limited downward
        {"5 DEL 9 Khz", 10000, " 10000"},      // DEL takes the last key back; 9 kHz is below the band
        {"ENT", 0, " 5000000"},                // nothing typed: nothing happens
        {"DEL 3 Mhz", 3000000, " 3000000"},    // DEL on a shown frequency starts typing
        {"7 Mhz 2 Mhz", 2000000, " 2000000"},  // after an entry the next digit starts anew
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        db_channel(0)->rx_freq = 0;
        db_select_channel(3);
        open();
        press(c.keys);
        EXPECT_EQ(db_channel(0)->rx_freq, c.tuned_hz);
        EXPECT_EQ(db_current_channel(), c.tuned_hz ? 0 : 3);
        EXPECT_EQ(panel_->entry_text(), c.shown);
        EXPECT_FALSE(panel_->typing());
    }
}

TEST_F(PanelTest, StepsStopAtTheBandEdgesWithoutTuning) {
    open();
    press("1 0 Mhz");
    panel_->steps()->button(0)->click();  // "10 Mhz"
    press("&UP");
    EXPECT_EQ(db_channel(0)->rx_freq, 20000000);
    for (int i = 0; i < 7; ++i) press("&UP");
    EXPECT_EQ(db_channel(0)->rx_freq, 80000000);
    EXPECT_EQ(panel_->entry_text(), " 88000000");  // shown, but the radio stays at 80 MHz
    EXPECT_EQ(panel_->panel_frequency(), 88000000);
    panel_->steps()->button(1)->click();  // "1 Mhz": from the shown 88 MHz
    press("&DOWN");
    EXPECT_EQ(db_channel(0)->rx_freq, 87000000);

    press("CLR 2 Khz");                   // 10 kHz, the lowest
    panel_->steps()->button(7)->click();  // "1 Hz"
    press("&DOWN");
    EXPECT_EQ(panel_->entry_text(), " 10000");
    EXPECT_EQ(db_channel(0)->rx_freq, 10000);
}

TEST_F(PanelTest, StepWhileTypingKeepsTypingSoTheNextDigitIsAppended) {
    open();
    press("7 1 0 1");
    press("&UP");  // steps the panel frequency (5,001,000), typing stays on
    EXPECT_EQ(db_channel(0)->rx_freq, 5001000);
    EXPECT_TRUE(panel_->typing());
    press("5 ENT");
    EXPECT_EQ(db_channel(0)->rx_freq, 50010005);
}

// Mode buttons by radio model: the mode text, channel 0's stored mode and
// whether the radio was tuned (the current channel becomes 0).
TEST_F(PanelTest, ModeButtonsStoreAndTuneByModel) {
    struct Case {
        int model;
        const char* button;
        const char* text;  // mode text afterwards
        int mode;          // channel 0's RX and TX mode afterwards
        bool tuned;
    };
    const Case cases[] = {
        {kNone, "LSB", " LSB ", 0, true},
        {kNone, "AM/SAM", " AM  ", 5, true},
        {kNone, "PKT-U", " PKT ", 16, true},
        {kNone, "CW-R", " CW-R  ", 8, false},
        {kFt920, "CW-R", " CW-R  ", 8, true},
        {kNone, "CW-N", " CW-N  ", 11, false},
        {kFt1000mp, "CW-N", " CW-N  ", 11, true},
        {kPcr1000, "AM-N", " AM-N  ", 13, true},
        {kFt817, "AM-N", " AM-N  ", 13, false},
        {kNone, "DIG-U", " USB ", 1, false},
        {kFt920, "DIG-U", " DIG-U ", 22, true},
        {kNone, "DIG-L", " DIG-L ", 1, false},
        {kFt920, "DIG-L", " DIG-L ", 21, true},
        {kNone, "FM-N/W", " USB ", 1, false},
        {kFt1000mp, "FM-N/W", " FM-W  ", 18, false},
        {kNone, "ISB", " USB ", 1, true},
        {kRx340, "ISB", " ISB ", 15, true},
        {kNone, "F/PSK", " USB ", 1, true},
        {kNone, "RTTY-L", " USB ", 1, false},
        {kNone, "F/PSK-R", " USB ", 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.button) + " model " + std::to_string(c.model));
        db_config()->radio_model = c.model;
        record_ = ChannelRecord{};
        record_.rx_freq = record_.tx_freq = 7000000;
        record_.rx_mode = record_.tx_mode = 1;
        db_put_channel(&record_, 0);
        db_select_channel(3);
        open();
        press(c.button);
        EXPECT_EQ(panel_->mode_text(), c.text);
        EXPECT_EQ(record_.rx_mode, c.mode);
        EXPECT_EQ(record_.tx_mode, c.mode);
        EXPECT_EQ(db_current_channel(), c.tuned ? 0 : 3);
        if (c.tuned) {
            EXPECT_EQ(db_current_record()->rx_mode, c.mode);
        }
    }
}

TEST_F(PanelTest, Ft817DigModeButtonsReachTheRadioThroughItsOwnTune) {
    db_config()->radio_model = kFt817Dig;
    TestPty& pty = cat_on_pty("38400,N,8,2");
    (void)pty;
    open();
    // Entered frequencies go through the ordinary tune: the FT817DIG
    // always gets the DIG mode there.
    press("1 4 * 0 7 Mhz");
    EXPECT_EQ(wire(), std::string("\x01\x40\x70\x00\x01"   // 14,070,000 Hz, big-endian BCD, set frequency
                                  "\x0A\x00\x00\x00\x07",  // mode DIG
                                  10));
    // The mode buttons call the FT-817 tune with the chosen mode.
    press("USB");
    EXPECT_EQ(wire(), std::string("\x01\x40\x70\x00\x01"   // the frequency again
                                  "\x01\x00\x00\x00\x07",  // mode USB
                                  10));
    EXPECT_EQ(db_channel(0)->rx_mode, 1);
}

TEST_F(PanelTest, Tt585FskGoesOutAsKeystrokes) {
    db_config()->radio_model = kTt585;
    cat_on_pty("1200,N,8,1");
    record_.rx_freq = record_.tx_freq = 7050000;
    open();
    press("F/PSK");
    EXPECT_EQ(panel_->mode_text(), " FSK ");
    EXPECT_EQ(db_channel(0)->rx_mode, 6);
    EXPECT_EQ(wire(), std::string("07W05000") + '\x40' + "XP");
}

TEST_F(PanelTest, HiddenRigExpertButtonsSendTheirBytes) {
    cat_on_pty();
    open();
    QPushButton* on = panel_->button("RigExpert PTT On");
    QPushButton* off = panel_->button("RigExpert PTT Off");
    ASSERT_NE(on, nullptr);
    ASSERT_NE(off, nullptr);
    panel_->show();
    EXPECT_FALSE(on->isVisible());
    EXPECT_FALSE(off->isVisible());
    on->click();
    off->click();
    EXPECT_EQ(wire(), "CB");
}

TEST_F(PanelTest, SaveChannelAddsAReceiveOnlyChannelInGroupOneAfterTheQuestion) {
    open();
    record_.groups = 0xFF;
    record_.permission = kPermTxRx;
    record_.antenna = 4;
    // Cancel stores nothing, but the fields are cleared anyway.
    BoxSeen seen;
    answer_next_box(&seen, QMessageBox::Cancel);
    press("SAVE_CHANNEL");
    EXPECT_TRUE(seen.shown);
    EXPECT_EQ(seen.title, "Are you sure !");
    EXPECT_FALSE(db_channel(1)->in_use);
    EXPECT_EQ(record_.groups, 1);
    EXPECT_EQ(record_.permission, kPermRxOnly);
    EXPECT_EQ(record_.antenna, 0);

    // With no frequency yet, OK stores nothing either.
    answer_next_box(&seen, QMessageBox::Ok);
    press("SAVE_CHANNEL");
    EXPECT_FALSE(db_channel(1)->in_use);

    press("9 * 1 Mhz LSB");
    answer_next_box(&seen, QMessageBox::Ok);
    press("SAVE_CHANNEL");
    const ChannelRecord* saved = db_channel(1);
    ASSERT_TRUE(saved->in_use);
    EXPECT_EQ(saved->rx_freq, 9100000);
    EXPECT_EQ(saved->tx_freq, 9100000);
    EXPECT_EQ(saved->rx_mode, 0);
    EXPECT_EQ(saved->groups, 1);
    EXPECT_EQ(saved->permission, kPermRxOnly);
    EXPECT_EQ(saved->usage, kUsageBoth);
}

TEST_F(PanelTest, ScanButtonsPostTheirEventsAndStartRestoresAZeroTwa) {
    open();
    db_set_twa(0);
    press("&START");
    EXPECT_EQ(take_events(), std::vector<int>{API_TOGGLE_SCAN});
    EXPECT_EQ(db_get_twa(), 180);
    EXPECT_EQ(lines_with("][OPTIONS: TWA RESET TO 180 FROM 0 AT SCANNING START]\n"), 1);
    press("&START");
    EXPECT_EQ(take_events(), std::vector<int>{API_TOGGLE_SCAN});
    EXPECT_EQ(lines_with("TWA RESET"), 1);  // only when it was 0
    press("S&TOP PAUSE");
    EXPECT_EQ(take_events(), (std::vector<int>{API_STOP_SCAN, API_STOP_SCAN}));
}

TEST_F(PanelTest, ChannelStepsFollowTheScanGroup) {
    ChannelRecord ch{};
    ch.rx_freq = ch.tx_freq = 6000000;
    ch.rx_mode = ch.tx_mode = 0;
    db_put_channel(&ch, 8);
    db_channel(8)->groups = 1;
    db_channel(3)->groups = 1;
    db_set_scan_group(0);
    open();
    const std::size_t posts = console->posts().size();
    press("U&P_CH");
    EXPECT_EQ(db_current_channel(), 3);
    press("U&P_CH");
    EXPECT_EQ(db_current_channel(), 8);
    press("D&N_CH");
    EXPECT_EQ(db_current_channel(), 3);
    // Each step redraws the status texts, which brings the channel into the panel.
    int status_posts = 0;
    for (std::size_t i = posts; i < console->posts().size(); ++i)
        status_posts += console->posts()[i].message == WM_ALE_STATUS;
    EXPECT_EQ(status_posts, 3);
}

// While scanning, each step hands the panel the new channel: a number being
// typed stays (it was overwritten, so 1, 4, *, 1 read "710200011"); the mode
// follows the radio.
TEST_F(PanelTest, ShowChannelKeepsTheNumberBeingTyped) {
    open();
    press("1 4");
    ChannelRecord ch{};
    ch.rx_freq = 7102000;
    ch.rx_mode = 15;
    panel_->ShowChannel(&ch);
    EXPECT_EQ(panel_->entry_text(), "14");
    EXPECT_EQ(panel_->mode_text(), " ISB ");
    EXPECT_TRUE(panel_->typing());
    press("* 1");
    panel_->ShowChannel(&ch);
    EXPECT_EQ(panel_->entry_text(), "14.1");
    press("Mhz");
    EXPECT_EQ(db_channel(0)->rx_freq, 14100000);
    EXPECT_FALSE(panel_->typing());
    ch.rx_freq = 3500000;
    ch.rx_mode = 8;  // CW-R has no text here: the mode text stays
    panel_->ShowChannel(&ch);
    EXPECT_EQ(panel_->entry_text(), " 3500000") << "not typing: the display follows the radio";
    EXPECT_EQ(panel_->mode_text(), " ISB ");
    panel_->ShowChannel(nullptr);
    EXPECT_EQ(panel_->entry_text(), " 3500000");
}

// The keyboard works the keypad, and the status bar shows what was tuned.
TEST_F(PanelTest, KeyboardTunesAndTheStatusBarFollows) {
    db_config()->freq_display = 1;
    con_update_status();
    open();
    panel_->show();
    struct Case {
        const char* keys;  // typed; "\b" is Backspace, "\r" Enter
        int tuned_hz;
        const char* status;
    };
    const Case cases[] = {
        {"14.1m", 14100000, "FRQ 14100000 LSB"},
        {"7*102M", 7102000, "FRQ 07102000 LSB"},
        {"3575k", 3575000, "FRQ 03575000 LSB"},
        {"99\b\b5000000\r", 5000000, "FRQ 05000000 LSB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        for (const char* k = c.keys; *k; ++k) {
            if (*k == '\b') QTest::keyClick(panel_.get(), Qt::Key_Backspace);
            else if (*k == '\r') QTest::keyClick(panel_.get(), Qt::Key_Return);
            else QTest::keyClicks(panel_.get(), QString(QChar::fromLatin1(*k)));
        }
        EXPECT_EQ(db_channel(0)->rx_freq, c.tuned_hz);
        EXPECT_EQ(db_current_channel(), 0);
        EXPECT_TRUE(panel_->isVisible()) << "Enter does not close the panel";
        EXPECT_EQ(con_status().channel_field, c.status);
    }
}

TEST_F(PanelTest, StatusUpdateReachesThePanelOnlyWhileItIsShown) {
    EXPECT_FALSE(dlg_radio_control_open());
    dlg_radio_control_status_update();  // nothing open: nothing happens
    bool was_open = false;
    QString shown;
    QTimer::singleShot(0, [&] {
        was_open = dlg_radio_control_open();
        db_select_channel(0);
        db_channel(0)->rx_freq = 4625000;
        dlg_radio_control_status_update();
        auto* p = qobject_cast<CRadioControlPanelDlg*>(QApplication::activeModalWidget());
        if (p) {
            shown = p->entry_text();
            p->button("QUIT")->click();
        }
    });
    dlg_open_radio_control(nullptr);
    EXPECT_TRUE(was_open);
    EXPECT_EQ(shown, " 4625000");
    EXPECT_FALSE(dlg_radio_control_open());
}

TEST_F(PanelTest, VolumeSliderOnlyForRadiosWithAVolumeCommand) {
    db_config()->radio_model = kPcr1000;
    radio_volume = 40;
    open();
    panel_->show();
    EXPECT_TRUE(panel_->volume()->isVisible());
    EXPECT_EQ(panel_->volume()->value(), 60);  // top = full volume
    EXPECT_EQ(radio_get_volume(), 40);
    panel_->volume()->setValue(25);
    EXPECT_EQ(radio_get_volume(), 75);

    db_config()->radio_model = kFt817;
    open();
    panel_->show();
    EXPECT_FALSE(panel_->volume()->isVisible());
    EXPECT_FALSE(panel_->volume_group()->isVisible());
}

TEST_F(PanelTest, WorkingRecordOutlivesTheOpening) {
    open();
    press("1 2 Mhz CW");
    open();  // a new opening shows the current channel again ...
    EXPECT_EQ(panel_->entry_text(), " 12000000");
    EXPECT_EQ(panel_->mode_text(), "");  // CW has no text at the start
    press("LSB");                        // ... and the record keeps its frequency
    EXPECT_EQ(db_channel(0)->rx_freq, 12000000);
    EXPECT_EQ(db_channel(0)->rx_mode, 0);
}

TEST_F(PanelTest, Screenshot) {
    db_config()->radio_model = kPcr1000;
    open();
    std::string file = save_dialog_shot(panel_.get(), "dlg-radio-control-panel");
    QImage shot(QString::fromStdString(file));
    EXPECT_FALSE(shot.isNull());
    EXPECT_GT(shot.width(), 300);
}

}  // namespace
