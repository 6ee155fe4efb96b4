// The allcall and anycall dialogs: the channel list, the address each
// starts calling, the termination, the log lines and what starts nothing.
#include "ui/dialogs/call_dlg_fixture.h"

#include <QRadioButton>
#include <QTest>

#include <memory>

#include "ui/dialogs/allcall_dlgs.h"
#include "ui/ui_test_support.h"

namespace {

class AllcallDlgs : public DlgFixture {
protected:
    // Started: the starter set the called address and left SCANNING STOPPED.
    static bool started() { return ale_tx_called_count() > 0 && ale_link_state() != ST_SCANNING_STOPPED; }
};

TEST_F(AllcallDlgs, ChannelListHoldsTheCallableChannelsOfTheScanGroup) {
    ChannelRecord receive_only{};
    receive_only.in_use = 1;
    receive_only.groups = 1;
    receive_only.permission = kPermRxOnly;
    db_put_channel(&receive_only, 4);
    CSelectiveAllcallDlg dlg(nullptr);
    EXPECT_EQ(items(dlg.parts().channel),
              (std::vector<std::string>{"01  RX   7001000Hz - TX   7001000Hz", "02  RX   7002000Hz - TX   7002000Hz",
                                        "03  RX   7003000Hz - TX   7003000Hz"}));
    EXPECT_TRUE(dlg.parts().channel->currentText().isEmpty());
}

TEST_F(AllcallDlgs, FreshGlobalAllcallGoesOutWithTws) {
    CGlobalAllcallDlg dlg(nullptr);
    EXPECT_TRUE(dlg.parts().tws->isChecked());
    dlg.parts().channel->setCurrentIndex(1);
    dlg.parts().amd->setText("ALL HANDS");
    press_ok(dlg);
    EXPECT_TRUE(started());
    EXPECT_EQ(called(), (std::vector<std::string>{"@?@"}));
    EXPECT_EQ(ale_tx_termination(), TERM_TWS);
    EXPECT_EQ(db_current_channel(), 2);
    EXPECT_EQ(queued_texts(ale_tx_call_queue()), (std::vector<std::string>{"ALL HANDS"}));
    EXPECT_EQ(log_lines("ALE GLOBAL ALLCALL THIS WAS LINK"), 1);
}

TEST_F(AllcallDlgs, GlobalAllcallWithTisLogsTheThisIsLine) {
    CGlobalAllcallDlg dlg(nullptr);
    dlg.parts().tis->setChecked(true);
    dlg.parts().channel->setEditText("3");
    press_ok(dlg);
    EXPECT_TRUE(started());
    EXPECT_EQ(ale_tx_termination(), TERM_TIS);
    EXPECT_EQ(log_lines("ALE GLOBAL ALLCALL THIS IS LINK"), 1);
}

TEST_F(AllcallDlgs, SelectorsMakeTheCalledAddress) {
    struct Case {
        bool anycall;
        const char* selector;
        const char* address;
        const char* log;
    };
    const Case cases[] = {
        {false, "K", "@K@", "ALE SELECTIVE ALLCALL LINK"},
        {false, "k", "@K@", "ALE SELECTIVE ALLCALL LINK"},
        {true, "K", "@@K", "ALE ANYCALL LINK"},
        {true, "KL", "@KL", "ALE ANYCALL LINK"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selector);
        TearDown();
        SetUp();
        const int logged = log_lines(c.log);
        std::unique_ptr<CAllcallDlgBase> dlg;
        if (c.anycall) {
            dlg = std::make_unique<CSelectiveAnycallDlg>(nullptr);
        } else {
            dlg = std::make_unique<CSelectiveAllcallDlg>(nullptr);
        }
        dlg->parts().channel->setEditText("02  RX   7002000Hz - TX   7002000Hz");
        dlg->parts().selector->setText(c.selector);
        press_ok(*dlg);
        EXPECT_TRUE(started());
        EXPECT_EQ(called(), (std::vector<std::string>{c.address}));
        EXPECT_EQ(db_current_channel(), 2);
        EXPECT_EQ(log_lines(c.log), logged + 1);
        if (c.anycall) {
            EXPECT_EQ(ale_tx_termination(), TERM_TIS);
        }
    }
}

TEST_F(AllcallDlgs, ChannelOutsideTheScanGroupStartsNothing) {
    CGlobalAnycallDlg dlg(nullptr);
    dlg.parts().channel->setEditText("09");
    press_ok(dlg);
    EXPECT_FALSE(started());
    EXPECT_EQ(console.count_lines("* CHANNEL NOT IN USE\n"), 1);
    EXPECT_EQ(log_lines("ALE GLOBAL ANYCALL LINK"), 1) << "the dialog logs before the starter refuses";
}

TEST_F(AllcallDlgs, EmptyFieldsCloseWithoutACall) {
    {
        CSelectiveAnycallDlg dlg(nullptr);
        dlg.parts().channel->setEditText("02");
        press_ok(dlg);
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
    }
    {
        CGlobalAllcallDlg dlg(nullptr);
        press_ok(dlg);
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
    }
    EXPECT_FALSE(started());
    EXPECT_TRUE(console.lines().empty());
}

TEST_F(AllcallDlgs, TextsAreHeldToTheirLimitsWhileTyped) {
    CSelectiveAnycallDlg dlg(nullptr);
    dlg.parts().selector->setText("KLM");
    dlg.parts().amd->setText(QString(95, 'A'));
    EXPECT_EQ(dlg.parts().selector->text().toStdString(), "KL");
    EXPECT_EQ(dlg.parts().amd->text().size(), 90);
}

TEST_F(AllcallDlgs, AqcModeGreysAmdAndTwsAndChecksTheOwnAddress) {
    set_aqc(1);
    {
        CGlobalAllcallDlg dlg(nullptr);
        EXPECT_FALSE(dlg.parts().amd->isEnabled());
        EXPECT_FALSE(dlg.parts().tws->isEnabled());
        EXPECT_TRUE(dlg.parts().tws->isChecked());
        dlg.parts().channel->setEditText("1");
        press_ok(dlg);
        EXPECT_TRUE(started());
        EXPECT_EQ(ale_tx_termination(), TERM_TWS);
        EXPECT_EQ(log_lines("AQC-ALE GLOBAL ALLCALL LINK"), 1);
    }
    TearDown();
    SetUp();
    set_aqc(1);
    db_put_own("KLMNOPQ", 0);
    const std::size_t printed = console.lines().size();
    CSelectiveAllcallDlg dlg(nullptr);
    EXPECT_FALSE(dlg.parts().tws->isEnabled());
    dlg.parts().channel->setEditText("1");
    dlg.parts().selector->setText("K");
    press_ok(dlg);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "AQC-ALE Address Length Warning");
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_FALSE(started());
    EXPECT_EQ(console.lines().size(), printed);
}

TEST_F(AllcallDlgs, AqcGlobalAllcallWithTisStartsToo) {
    set_aqc(1);
    CGlobalAllcallDlg dlg(nullptr);
    dlg.parts().tis->setChecked(true);
    dlg.parts().channel->setEditText("1");
    press_ok(dlg);
    EXPECT_TRUE(started());
    EXPECT_EQ(ale_tx_termination(), TERM_TIS);
    EXPECT_EQ(log_lines("AQC-ALE GLOBAL ALLCALL LINK"), 1);
}

// The channel, the first field, has the focus when a dialog opens: typing
// "03" and Enter calls on channel 3 (it closed silently before).
void type_channel_and_enter(CAllcallDlgBase& dlg) {
    dlg.show();
    QApplication::setActiveWindow(&dlg);
    ASSERT_TRUE(ui_wait_for([&] { return QApplication::focusWidget() != nullptr; }));
    QWidget* focus = QApplication::focusWidget();
    EXPECT_TRUE(focus == dlg.parts().channel || dlg.parts().channel->isAncestorOf(focus));
    QTest::keyClicks(focus, "03");
    QTest::keyClick(focus, Qt::Key_Return);
    EXPECT_FALSE(dlg.isVisible()) << dlg.parts().channel->currentText().toStdString() << " focus "
                                  << (QApplication::focusWidget()
                                          ? QApplication::focusWidget()->metaObject()->className()
                                          : "none")
                                  << " popup " << (QApplication::activePopupWidget() != nullptr);
}

TEST_F(AllcallDlgs, TypingTheChannelAndEnterStartsTheAllcall) {
    CGlobalAllcallDlg dlg(nullptr);
    type_channel_and_enter(dlg);
    EXPECT_TRUE(started());
    EXPECT_EQ(db_current_channel(), 3);
    EXPECT_EQ(called(), (std::vector<std::string>{"@?@"}));
}

TEST_F(AllcallDlgs, TypingTheChannelAndEnterStartsTheAnycall) {
    CGlobalAnycallDlg dlg(nullptr);
    type_channel_and_enter(dlg);
    EXPECT_TRUE(started());
    EXPECT_EQ(db_current_channel(), 3);
    EXPECT_EQ(called(), (std::vector<std::string>{"@@?"}));
}

TEST_F(AllcallDlgs, Pictures) {
    CGlobalAllcallDlg a(nullptr);
    shot(a, "global_allcall");
    CSelectiveAnycallDlg b(nullptr);
    shot(b, "selective_anycall");
}

}  // namespace
