// "Enter MIL-STD 188-110 Message": ASYNC framing, the immediate-mode
// message of an idle station, the message over the present data link,
// and the two buttons that bring a link up without a call.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <chrono>
#include <thread>

#include "audio/m110/m110_modem.h"
#include "datalink/bridge.h"
#include "datalink/bridge_link.h"
#include "datalink/pid.h"
#include "dlg_fixture.h"
#include "ui/dialogs/modem_message_dlg.h"

namespace {

class ModemMessageTest : public DialogFixture {
protected:
    void SetUp() override {
        DialogFixture::SetUp();
        m110_carrier_hz = 1800;
        m110_sample_rate = 9600;
        bridge_link_down();
        bridge_set_remote_address("");
    }
    void TearDown() override {
        drain_modem();
        bridge_stop();
        bridge_link_down();
        DialogFixture::TearDown();
    }
    // Lets the transmit worker finish whatever it was given.
    static bool drain_modem() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (bridge_tx_pending() > 0) {
            while (M110TxBlock* b = m110_pop_tx_block()) m110_free_tx_block(b);
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::yield();
        }
        while (M110TxBlock* b = m110_pop_tx_block()) m110_free_tx_block(b);
        return true;
    }
    // The messages queued on the data link.
    static std::vector<const Fs1052MessageSlot*> link_messages() {
        std::vector<const Fs1052MessageSlot*> out;
        for (int i = 0; i < kFs1052TxSlots; ++i)
            if (bridge_link().tx_slot(i).in_use) out.push_back(&bridge_link().tx_slot(i));
        return out;
    }
    static std::vector<std::uint8_t> text_block(const std::string& text) {
        std::vector<std::uint8_t> b(text.begin(), text.end());
        b.insert(b.begin(), PID_TEXT);
        return b;
    }
};

TEST_F(ModemMessageTest, AsyncGreysTheDestinationAndOptionsAndSendsTheText) {
    db_set_data_link_protocol(PID_DLP_ASYNC);
    CModemMessageDlg d;
    d.OnInitDialog();
    EXPECT_TRUE(bridge_indication_running());
    EXPECT_FALSE(d.destination_box()->isEnabled());
    EXPECT_FALSE(d.arq_button()->isEnabled());
    EXPECT_FALSE(d.brd_button()->isEnabled());
    EXPECT_FALSE(d.terminate_check()->isEnabled());
    EXPECT_TRUE(d.brd_button()->isChecked());
    d.text_edit()->setPlainText("ASYNC TEXT");
    d.ok_button()->click();
    ASSERT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(ale_data_bearer(), PID_BEARER_MODEM);
    // The framed text went to the transmit worker; nothing to the data link.
    EXPECT_GE(bridge_tx_pending(), 1);
    EXPECT_TRUE(bridge_transfer_pending());
    EXPECT_TRUE(drain_modem());
    EXPECT_TRUE(link_messages().empty());
    EXPECT_TRUE(take_events_of(API_IMMEDIATE_MESSAGE).empty());
}

TEST_F(ModemMessageTest, IdleFs1052PostsOneImmediateMessageAndQueuesNothingElse) {
    CModemMessageDlg d;
    d.OnInitDialog();
    EXPECT_TRUE(d.mils_tx_button()->isEnabled());
    QTest::keyClicks(d.destination_box()->lineEdit(), "abc");
    d.text_edit()->setPlainText("FIRST LINE\nSECOND");
    d.terminate_check()->setChecked(true);
    d.ok_button()->click();
    ASSERT_EQ(d.result(), QDialog::Accepted);

    EXPECT_EQ(lines_with("[FS-1052 IMMEDIATE MODE INDIVIDUAL CALL LINK]"), 1);
    EXPECT_STREQ(bridge_link().remote_address(), "ABC");
    EXPECT_EQ(ale_data_bearer(), PID_BEARER_MODEM);
    EXPECT_EQ(ale_clear_after_transfer(), 1);
    // Armed: the confirmation reports the transfer (clearing every link).
    EXPECT_TRUE(bridge_transfer_pending());
    std::vector<ApiEvent*> evs = take_events_of(API_IMMEDIATE_MESSAGE);
    ASSERT_EQ(evs.size(), 1u);
    EXPECT_STREQ(evs[0]->params[0], "ABC");
    EXPECT_EQ(evs[0]->id, 0);
    const std::vector<std::uint8_t> want = text_block("FIRST LINE\nSECOND");
    ASSERT_EQ(evs[0]->payload_length, static_cast<int>(want.size()));
    EXPECT_EQ(std::vector<std::uint8_t>(evs[0]->payload(), evs[0]->payload() + want.size()), want);
    for (ApiEvent* ev : evs) evt_free(ev);
    EXPECT_TRUE(link_messages().empty());
    EXPECT_EQ(timer_remaining(EV_INITIATE_INDIVIDUAL_CALL), -1);  // the send queue calls
    bridge_stop();                                                // the test takes the indications itself
    bridge_link().fs1052_post_indication(FS_IND_MESSAGE_CONFIRM, nullptr, 0, 0, 0);
    while (bridge_indication_pass()) {}
    EXPECT_EQ(lines_with("[MSG SENT][@?@"), 1);
    EXPECT_FALSE(bridge_transfer_pending());
}

TEST_F(ModemMessageTest, LinkedFs1052GoesOverThePresentLinkWithTheBroadcastChoice) {
    ale_linked_add("XYZ");
    ale_force_linked();
    const struct {
        bool arq;
        bool broadcast;
    } cases[] = {{false, true}, {true, false}};
    for (const auto& c : cases) {
        bridge_link_down();
        bridge_link_up();
        CModemMessageDlg d;
        d.OnInitDialog();
        EXPECT_FALSE(d.mils_tx_button()->isEnabled());
        EXPECT_FALSE(d.mils_rx_button()->isEnabled());
        EXPECT_EQ(d.destination_box()->currentText(), "XYZ");
        if (c.arq) d.arq_button()->click();
        d.text_edit()->setPlainText("OVER THE LINK");
        d.ok_button()->click();
        std::vector<const Fs1052MessageSlot*> m = link_messages();
        ASSERT_EQ(m.size(), 1u);
        EXPECT_EQ(m[0]->data, text_block("OVER THE LINK"));
        EXPECT_EQ(m[0]->broadcast, c.broadcast);
    }
    EXPECT_TRUE(take_events_of(API_IMMEDIATE_MESSAGE).empty());
}

TEST_F(ModemMessageTest, AqcModeOutsideLinkedIdleGreysOkWithoutABox) {
    db_config()->aqc_mode = 1;
    CModemMessageDlg d;
    d.OnInitDialog();
    EXPECT_FALSE(d.ok_button()->isEnabled());
    EXPECT_TRUE(dlg_test_boxes().empty());
}

TEST_F(ModemMessageTest, MilsTxLinksAtOnceAndSendsOverTheDataLink) {
    CModemMessageDlg d;
    d.OnInitDialog();
    d.destination_box()->setEditText("XYZ");
    d.text_edit()->setPlainText("VORN");
    d.mils_tx_button()->click();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_TRUE(ale_is_linked());
    EXPECT_TRUE(d.terminate_check()->isChecked());
    EXPECT_EQ(ale_clear_after_transfer(), 1);
    EXPECT_EQ(lines_with("[FS-1052 VORN IMMEDIATE LINK STATE TX]"), 1);
    EXPECT_EQ(lines_with("IMMEDIATE MODE INDIVIDUAL CALL"), 0);
    EXPECT_STREQ(bridge_link().remote_address(), "XYZ");
    std::vector<const Fs1052MessageSlot*> m = link_messages();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0]->data, text_block("VORN"));
    EXPECT_TRUE(take_events_of(API_IMMEDIATE_MESSAGE).empty());
}

TEST_F(ModemMessageTest, MilsRxMakesTheTypedDestinationTheRemoteAndSendsNothing) {
    CModemMessageDlg d;
    d.OnInitDialog();
    QTest::keyClicks(d.destination_box()->lineEdit(), "mno");
    d.text_edit()->setPlainText("NOT SENT");
    d.mils_rx_button()->click();
    EXPECT_EQ(d.result(), QDialog::Rejected);
    EXPECT_TRUE(ale_is_linked());
    EXPECT_STREQ(bridge_link().remote_address(), "MNO");
    EXPECT_EQ(ale_data_bearer(), PID_BEARER_MODEM);
    EXPECT_EQ(lines_with("[FS-1052 VORN IMMEDIATE LINK STATE RX]"), 1);
    EXPECT_TRUE(link_messages().empty());
    EXPECT_TRUE(take_events_of(API_IMMEDIATE_MESSAGE).empty());
}

TEST_F(ModemMessageTest, EmptyTextOrDestinationOrAnOverlongDestinationSendsNothing) {
    const struct {
        const char* to;
        const char* text;
        bool closes;
    } cases[] = {{"XYZ", "", true}, {"", "TEXT", true}, {"ABCDEFGHIJKLMNOP", "TEXT", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.to);
        CModemMessageDlg d;
        d.OnInitDialog();
        d.destination_box()->setEditText(c.to);
        d.text_edit()->setPlainText(c.text);
        d.ok_button()->click();
        EXPECT_EQ(d.result() == QDialog::Accepted, c.closes);
    }
    EXPECT_EQ(dlg_test_boxes().size(), 1u);
    EXPECT_TRUE(take_events_of(API_IMMEDIATE_MESSAGE).empty());
    EXPECT_TRUE(link_messages().empty());
}

TEST_F(ModemMessageTest, Screenshot) {
    CModemMessageDlg d;
    d.OnInitDialog();
    d.text_edit()->setPlainText("A message over the serial-tone modem");
    screenshot(&d, "modem_message");
}

}  // namespace
