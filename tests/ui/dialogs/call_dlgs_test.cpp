// The individual, net and group call dialogs driven as the operator would:
// what reaches the call interface (called list, termination, where the
// AMD text waits, the armed call), the log lines and the refusals.
#include "ui/dialogs/call_dlg_fixture.h"

#include <QRadioButton>
#include <QTest>

#include "ui/dialogs/call_dlgs.h"

namespace {

class CallDlgs : public DlgFixture {};

TEST_F(CallDlgs, IndividualCallTypedInLowerCaseWithTws) {
    CIndividualCallDlg dlg(nullptr);
    EXPECT_EQ(items(dlg.address_box()), (std::vector<std::string>{"ABCD", "ABCDEFGHI", "XYZ"}));
    QTest::keyClicks(dlg.address_box()->lineEdit(), "xyz");
    EXPECT_EQ(dlg.address_box()->currentText().toStdString(), "XYZ");
    dlg.parts().amd->setText("HELLO");
    dlg.parts().tws->setChecked(true);
    press_ok(dlg);

    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_TRUE(timer_running(EV_INITIATE_INDIVIDUAL_CALL));
    EXPECT_EQ(called(), (std::vector<std::string>{"XYZ"}));
    EXPECT_EQ(ale_tx_termination(), TERM_TWS);
    EXPECT_EQ(queued_texts(ale_tx_call_queue()), (std::vector<std::string>{"HELLO"}));
    EXPECT_EQ(log_lines("ALE INDIVIDUAL CALL LINK"), 1);
    EXPECT_EQ(radio_operator_call.load(), 1);
}

// An individual or net call without an address is refused in the dialog
// (it would only fail later as an unknown address): the dialog stays open
// with what was typed, nothing is called or logged.
TEST_F(CallDlgs, EmptyAddressIsRefusedWithAClearMessage) {
    for (const char* address : {"", "   "}) {
        SCOPED_TRACE(std::string("\"") + address + "\"");
        boxes.clear();
        CIndividualCallDlg dlg(nullptr);
        dlg.show();
        dlg.address_box()->setEditText(address);
        dlg.parts().amd->setText("HELLO");
        press_ok(dlg);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NE(boxes[0].text.find("Enter the address of the station to call"), std::string::npos);
        EXPECT_TRUE(dlg.isVisible());
        EXPECT_NE(dlg.result(), QDialog::Accepted);
        EXPECT_EQ(dlg.parts().amd->text().toStdString(), "HELLO");
        EXPECT_TRUE(dlg.focusWidget() == dlg.address_box() || dlg.focusWidget() == dlg.address_box()->lineEdit());

        boxes.clear();
        CNetCallDlg net(nullptr);
        net.show();
        press_ok(net);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NE(boxes[0].text.find("Enter the name of the net to call"), std::string::npos);
        EXPECT_TRUE(net.isVisible());
    }
    EXPECT_FALSE(timer_running(EV_INITIATE_INDIVIDUAL_CALL));
    EXPECT_FALSE(timer_running(EV_INITIATE_NET_CALL));
    EXPECT_EQ(log_lines("CALL LINK"), 0);
    EXPECT_TRUE(called().empty());
}

TEST_F(CallDlgs, WithTisTheTextWaitsForTheAcknowledgement) {
    CIndividualCallDlg dlg(nullptr);
    dlg.address_box()->setEditText("XYZ");
    dlg.parts().amd->setText("HELLO");
    press_ok(dlg);
    EXPECT_EQ(ale_tx_termination(), TERM_TIS);
    EXPECT_EQ(queued_texts(ale_tx_ack_queue()), (std::vector<std::string>{"HELLO"}));
    EXPECT_TRUE(queued_texts(ale_tx_call_queue()).empty());
}

TEST_F(CallDlgs, AmdTextLimitIsNinetyCharacters) {
    struct Case {
        int length;
        bool accepted;
    };
    for (const Case& c : {Case{90, true}, Case{91, false}}) {
        SCOPED_TRACE(c.length);
        boxes.clear();
        const int logged = log_lines("ALE INDIVIDUAL CALL LINK");
        CIndividualCallDlg dlg(nullptr);
        dlg.show();
        dlg.address_box()->setEditText("XYZ");
        dlg.parts().amd->setText(QString(c.length, 'A'));
        press_ok(dlg);
        EXPECT_EQ(dlg.result() == QDialog::Accepted, c.accepted);
        EXPECT_EQ(timer_running(EV_INITIATE_INDIVIDUAL_CALL), c.accepted);
        if (!c.accepted) {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, "Please enter no more than 90 characters.");
            EXPECT_TRUE(dlg.isVisible());
            EXPECT_EQ(dlg.parts().amd->text().size(), 91) << "the operator's text is kept";
            EXPECT_EQ(log_lines("ALE INDIVIDUAL CALL LINK"), logged);
        }
        timer_init_no_tick();
        ale_flush_tx_queues();
    }
}

TEST_F(CallDlgs, AqcModeOffersShortAddressesAndGreysAmdAndTws) {
    set_aqc(1);
    CIndividualCallDlg dlg(nullptr);
    EXPECT_EQ(items(dlg.address_box()), (std::vector<std::string>{"ABCD", "XYZ"}));
    EXPECT_FALSE(dlg.parts().amd->isEnabled());
    EXPECT_FALSE(dlg.parts().tws->isEnabled());
    EXPECT_TRUE(dlg.parts().tis->isEnabled());
    dlg.address_box()->setEditText("XYZ");
    press_ok(dlg);
    EXPECT_EQ(log_lines("AQC-ALE INDIVIDUAL CALL LINK"), 1);
    EXPECT_TRUE(timer_running(EV_INITIATE_INDIVIDUAL_CALL));
    EXPECT_TRUE(boxes.empty());
}

TEST_F(CallDlgs, AqcModeRefusesAnOwnAddressLongerThanSix) {
    set_aqc(1);
    db_put_own("KLMNOPQ", 0);
    CIndividualCallDlg dlg(nullptr);
    dlg.address_box()->setEditText("XYZ");
    press_ok(dlg);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, kAqcOwnWarning);
    EXPECT_EQ(boxes[0].caption, "AQC-ALE Address Length Warning");
    EXPECT_EQ(dlg.result(), QDialog::Accepted) << "closes without a call";
    EXPECT_FALSE(timer_running(EV_INITIATE_INDIVIDUAL_CALL));
}

TEST_F(CallDlgs, NetCallListsEveryNetAlsoInAqcMode) {
    const char* net[] = {"LONGNETNAME", "KLM", "XYZ"};
    ASSERT_EQ(db_add_net_from_names(net, 3), 1);
    set_aqc(1);
    CNetCallDlg dlg(nullptr);
    EXPECT_EQ(items(dlg.net_box()), (std::vector<std::string>{"LONGNETNAME"}));
    EXPECT_FALSE(dlg.parts().amd->isEnabled());
    set_aqc(0);
    dlg.net_box()->setEditText("LONGNETNAME");
    press_ok(dlg);
    EXPECT_EQ(log_lines("ALE NET CALL LINK"), 1);
    EXPECT_TRUE(timer_running(EV_INITIATE_NET_CALL));
    EXPECT_EQ(called(), (std::vector<std::string>{"LONGNETNAME"}));
    EXPECT_EQ(radio_operator_call.load(), 0);
}

TEST_F(CallDlgs, GroupCallTakesTheListsInTheirOrder) {
    CGroupCallDlg dlg(nullptr);
    EXPECT_EQ(items(dlg.address_box(14)).size(), 3u);
    dlg.address_box(1110 - 1105)->setEditText("ABCD");
    dlg.address_box(1106 - 1105)->setEditText("XYZ");
    press_ok(dlg);
    EXPECT_EQ(log_lines("ALE GROUP CALL INITIATED"), 1);
    EXPECT_TRUE(timer_running(EV_INITIATE_GROUP_CALL));
    EXPECT_EQ(called(), (std::vector<std::string>{"XYZ", "ABCD"}));
}

TEST_F(CallDlgs, GroupCallWithNoAddressDoesNothing) {
    CGroupCallDlg dlg(nullptr);
    dlg.parts().amd->setText("HELLO");
    press_ok(dlg);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_FALSE(timer_running(EV_INITIATE_GROUP_CALL));
    EXPECT_EQ(log_lines("ALE GROUP CALL INITIATED"), 0);
}

TEST_F(CallDlgs, GroupCallWarnsAtTheFirstBadFieldOfTheExchange) {
    CGroupCallDlg dlg(nullptr);
    dlg.show();
    const QString too_long(16, 'A');
    dlg.address_box(0)->setEditText(too_long);  // 1105
    dlg.address_box(4)->setEditText(too_long);  // 1109, exchanged first
    press_ok(dlg);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Please enter no more than 15 characters.");
    EXPECT_TRUE(dlg.isVisible());
    QWidget* focus = dlg.focusWidget();
    EXPECT_TRUE(focus == dlg.address_box(4) || focus == dlg.address_box(4)->lineEdit());
    EXPECT_EQ(dlg.address_box(4)->lineEdit()->selectedText(), too_long);
    EXPECT_FALSE(timer_running(EV_INITIATE_GROUP_CALL));
}

TEST_F(CallDlgs, Pictures) {
    CIndividualCallDlg a(nullptr);
    shot(a, "individual_call");
    CNetCallDlg b(nullptr);
    shot(b, "net_call");
    CGroupCallDlg c(nullptr);
    shot(c, "group_call");
}

}  // namespace
