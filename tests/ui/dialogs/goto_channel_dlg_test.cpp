// Goto Channel stops scanning and tunes the chosen channel; the
// confirmation dialog answers OK or Cancel.
#include "ui/dialogs/call_dlg_fixture.h"

#include <QTest>
#include <QTimer>

#include "ui/dialogs/goto_channel_dlg.h"
#include "ui/ui_test_support.h"

namespace {

class GotoChannelDlg : public DlgFixture {
protected:
    void start_scanning() {
        ale_dispatch_event(EV_START_SCAN);
        ASSERT_EQ(ale_link_state(), ST_SCANNING);
    }
    NoSleep no_sleep;
};

TEST_F(GotoChannelDlg, ListsEveryChannelInUse) {
    CGotoChannelDlg dlg(nullptr);
    const auto lines = items(dlg.channel_box());
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[3], "09  RX   9100000Hz - TX   9200000Hz");
}

TEST_F(GotoChannelDlg, ChannelOutsideTheScanGroupIsTuned) {
    start_scanning();
    CGotoChannelDlg dlg(nullptr);
    dlg.channel_box()->setCurrentIndex(3);
    press_ok(dlg);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(ale_link_state(), ST_SCANNING_STOPPED);
    EXPECT_EQ(db_current_channel(), 9);
    EXPECT_EQ(db_current_rx_freq(), 9100000);
    EXPECT_EQ(no_sleep.pauses(), (std::vector<int>{CGotoChannelDlg::kSettleMs}));
}

TEST_F(GotoChannelDlg, EmptyFieldTunesNothing) {
    start_scanning();
    CGotoChannelDlg dlg(nullptr);
    dlg.channel_box()->setEditText("");
    press_ok(dlg);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(ale_link_state(), ST_SCANNING) << "scanning goes on";
    EXPECT_TRUE(no_sleep.pauses().empty());
    EXPECT_TRUE(boxes.empty());
}

// A channel that does not exist or is not in use is refused with a
// warning; the dialog stays open with the field focused, nothing is tuned.
TEST_F(GotoChannelDlg, ChannelsThatCannotBeTunedAreRefusedWithAWarning) {
    struct {
        const char* text;
        const char* warning;
    } cases[] = {
        {"300", "Please enter a channel from 0 to 256."},
        {"99999999999", "Please enter a channel from 0 to 256."},
        {"04", "Channel 4 is not in use."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        boxes.clear();
        start_scanning();
        const int before = db_current_channel();
        CGotoChannelDlg dlg(nullptr);
        dlg.show();
        dlg.channel_box()->setEditText(c.text);
        press_ok(dlg);
        EXPECT_TRUE(dlg.isVisible()) << "the dialog stays open";
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, c.warning);
        EXPECT_EQ(ale_link_state(), ST_SCANNING) << "scanning goes on";
        EXPECT_EQ(db_current_channel(), before);
        EXPECT_TRUE(no_sleep.pauses().empty());
        dlg.reject();
    }
}

// The field has the focus when the dialog opens: typing a channel number
// and Enter tunes it.
TEST_F(GotoChannelDlg, TypingANumberAndEnterTunesIt) {
    start_scanning();
    CGotoChannelDlg dlg(nullptr);
    dlg.show();
    QApplication::setActiveWindow(&dlg);
    ASSERT_TRUE(ui_wait_for([&] { return QApplication::focusWidget() != nullptr; }));
    EXPECT_TRUE(dlg.channel_box()->isAncestorOf(QApplication::focusWidget()) ||
                QApplication::focusWidget() == dlg.channel_box());
    QTest::keyClicks(QApplication::focusWidget(), "03");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(db_current_channel(), 3);
    EXPECT_EQ(ale_link_state(), ST_SCANNING_STOPPED);
}

TEST_F(GotoChannelDlg, TypedNumberWithLeadingBlanks) {
    CGotoChannelDlg dlg(nullptr);
    dlg.channel_box()->setEditText("  3 ");
    press_ok(dlg);
    EXPECT_EQ(db_current_channel(), 3);
}

// The box takes its own lines and channel numbers only: anything else
// (a stray key, a number with more after it) tunes nothing, where its
// leading number would have tuned channel 0 or another channel.
TEST_F(GotoChannelDlg, TextThatNamesNoChannelIsRefused) {
    for (const char* text : {"x9", "  3 whatever", "3x", "-"}) {
        SCOPED_TRACE(text);
        boxes.clear();
        start_scanning();
        const int before = db_current_channel();
        CGotoChannelDlg dlg(nullptr);
        dlg.show();
        dlg.channel_box()->setEditText(text);
        press_ok(dlg);
        EXPECT_TRUE(dlg.isVisible());
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, std::string("\"") + text +
                                     "\" is not a channel: choose one from the list or type its number, 0 to 256.");
        EXPECT_EQ(dlg.channel_box()->currentText().toStdString(), text);
        EXPECT_EQ(ale_link_state(), ST_SCANNING);
        EXPECT_EQ(db_current_channel(), before);
        dlg.reject();
    }
}

TEST_F(GotoChannelDlg, ConfirmAnswersOkOrCancel) {
    struct Case {
        bool ok;
        int result;
    };
    for (const Case& c : {Case{true, kIdOk}, Case{false, kIdCancel}}) {
        QTimer::singleShot(0, [&] {
            auto* dlg = dynamic_cast<CConfirmDlg*>(QApplication::activeModalWidget());
            ASSERT_NE(dlg, nullptr);
            EXPECT_EQ(dlg->windowTitle().toStdString(), "Are you sure !");
            (c.ok ? dlg->ok_button() : dlg->cancel_button())->click();
        });
        EXPECT_EQ(dlg_confirm(nullptr), c.result);
    }
}

TEST_F(GotoChannelDlg, Pictures) {
    CGotoChannelDlg a(nullptr);
    shot(a, "goto_channel");
    CConfirmDlg b(nullptr);
    shot(b, "confirm");
}

}  // namespace
