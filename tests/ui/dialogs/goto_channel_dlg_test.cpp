// Goto Channel stops scanning and tunes the chosen channel; the
// confirmation dialog answers OK or Cancel.
#include "ui/dialogs/call_dlg_fixture.h"

#include <QTimer>

#include "ui/dialogs/goto_channel_dlg.h"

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

TEST_F(GotoChannelDlg, FieldsThatTuneNothing) {
    for (const char* text : {"", "300", "99999999999"}) {
        SCOPED_TRACE(text);
        start_scanning();
        CGotoChannelDlg dlg(nullptr);
        dlg.channel_box()->setEditText(text);
        press_ok(dlg);
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
        EXPECT_EQ(ale_link_state(), ST_SCANNING) << "scanning goes on";
        EXPECT_TRUE(no_sleep.pauses().empty());
    }
}

TEST_F(GotoChannelDlg, TypedNumberWithLeadingBlanks) {
    CGotoChannelDlg dlg(nullptr);
    dlg.channel_box()->setEditText("  3 whatever");
    press_ok(dlg);
    EXPECT_EQ(db_current_channel(), 3);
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
