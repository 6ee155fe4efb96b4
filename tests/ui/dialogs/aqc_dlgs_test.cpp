// The AQC-ALE orderwire dialogs: the addresses offered, the exchange of
// the frequencies, slot fields and channel, and what each OK hands to the
// AQC-ALE senders (called list, in-link fields, queued DE words, the
// armed call).
#include "ui/dialogs/call_dlg_fixture.h"

#include <QCheckBox>
#include <QLabel>

#include "ui/dialogs/aqc_dlgs.h"

namespace {

class AqcDlgs : public DlgFixture {
protected:
    static std::vector<std::string> request_called(const AqcDeRequest& r) {
        std::vector<std::string> out;
        out.reserve(static_cast<std::size_t>(r.count));
        for (int i = 0; i < r.count; ++i) out.emplace_back(r.called[i]);
        return out;
    }
    // Words queued for the link (the DE message), in order.
    static std::vector<AleWord> linked_words() {
        std::vector<AleWord> out;
        RingQueue* q = ale_tx_linked_queue();
        for (int i = 0; i < queue_count(q); ++i) {
            const auto* item = static_cast<const AleTxItem*>(queue_peek_at(q, i));
            if (item->type != ITEM_WORDS) continue;
            for (int k = 0; k < ale_item_int(item, 0); ++k) out.push_back(ale_item_word_list(item)[k]);
        }
        return out;
    }
};

TEST_F(AqcDlgs, LinkDialogsReachTheirSenders) {
    link_with({"XYZ"});
    {
        COperatorAckConfirmDlg dlg(nullptr);
        press_ok(dlg);
        EXPECT_EQ(queued_texts(ale_tx_linked_queue()), (std::vector<std::string>{"ACK"}));
        EXPECT_TRUE(timer_running(EV_INITIATE_INDIVIDUAL_CALL));
    }
    ale_flush_tx_queues();
    timer_init_no_tick();
    {
        COperatorAckRequestDlg dlg(nullptr);
        dlg.address_box()->setCurrentIndex(0);
        press_ok(dlg);
        EXPECT_EQ(called(), (std::vector<std::string>{"XYZ"}));
        EXPECT_EQ(queued_texts(ale_tx_linked_queue()), (std::vector<std::string>{"REQ"}));
        EXPECT_TRUE(timer_running(EV_TWACK_RESP_TIMER));
    }
    timer_init_no_tick();
    {
        CTerminateOwnDlg dlg(nullptr);
        press_ok(dlg);
        EXPECT_EQ(called(), (std::vector<std::string>{"?@?"}));
        EXPECT_EQ(aqc_orderwire_code(), OW_TERMINATE);
        EXPECT_TRUE(timer_running(EV_INITIATE_CLEAR));
    }
    {
        CTerminateOwnDlg dlg(nullptr);
        timer_init_no_tick();
        dlg.cancel_button()->click();
        EXPECT_FALSE(timer_running(EV_INITIATE_CLEAR)) << "Cancel sends nothing";
    }
}

TEST_F(AqcDlgs, LinkAddressListsHoldTheLinkedStations) {
    {
        CTerminateOtherDlg dlg(nullptr);
        EXPECT_TRUE(items(dlg.address_box()).empty()) << "not linked";
        dlg.address_box()->setEditText("qrx");
        press_ok(dlg);
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
        EXPECT_EQ(dlg.address(), "QRX");
        EXPECT_EQ(called(), (std::vector<std::string>{"QRX"}));
        EXPECT_EQ(aqc_orderwire_code(), OW_TERMINATE);
        EXPECT_TRUE(timer_running(EV_INITIATE_INDIVIDUAL_CALL));
    }
    link_with({"XYZ", "ABCD"});
    COperatorAckRequestDlg dlg(nullptr);
    EXPECT_EQ(items(dlg.address_box()), (std::vector<std::string>{"ABCD", "XYZ"}));
    EXPECT_TRUE(dlg.address_box()->currentText().isEmpty());
}

TEST_F(AqcDlgs, LinkAddressIsAtMostSixCharacters) {
    COperatorAckRequestDlg dlg(nullptr);
    dlg.show();
    dlg.address_box()->setEditText("ABCDEFG");
    press_ok(dlg);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Please enter no more than 6 characters.");
    EXPECT_TRUE(dlg.isVisible());
}

TEST_F(AqcDlgs, MeetMeFrequencies) {
    struct Case {
        const char* rx;
        const char* tx;
        bool accepted;
        const char* warning;
    };
    const Case cases[] = {
        {"0", "0", false, "Enter a whole number from 1000000 to 30000000."},
        {"999999", "5000000", false, "Enter a whole number from 1000000 to 30000000."},
        {"1000000", "30000000", true, ""},
        {"5000000", "30000001", false, "Enter a whole number from 1000000 to 30000000."},
        {" 7100000 ", "7100000", true, ""},
        {"7.1", "7100000", false, "Enter a whole number from 1000000 to 30000000."},
        {"", "7100000", false, "Enter a whole number from 1000000 to 30000000."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.rx) + "/" + c.tx);
        boxes.clear();
        CMeetMeDlg dlg(nullptr);
        dlg.rx_edit()->setText(c.rx);
        dlg.tx_edit()->setText(c.tx);
        press_ok(dlg);
        EXPECT_EQ(dlg.result() == QDialog::Accepted, c.accepted);
        if (!c.accepted) {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, c.warning);
        }
    }
}

TEST_F(AqcDlgs, MeetMeWithNoAddressGoesToEveryoneInTheLink) {
    CMeetMeDlg dlg(nullptr);
    dlg.rx_edit()->setText("7100000");
    dlg.tx_edit()->setText("7200000");
    dlg.rx_lsb()->setChecked(true);
    dlg.ack_box()->setChecked(true);
    press_ok(dlg);
    const AqcDeRequest& r = dlg.request();
    EXPECT_EQ(request_called(r), (std::vector<std::string>{"?@?"}));
    EXPECT_EQ(r.ack, 1);
    EXPECT_EQ(r.channel, 0);
    EXPECT_EQ(r.rx_mode, 0) << "LSB";
    EXPECT_EQ(r.tx_mode, 1) << "USB";
    EXPECT_EQ(r.rx_freq, 7100000);
    EXPECT_EQ(r.tx_freq, 7200000);
    EXPECT_EQ(called(), (std::vector<std::string>{"?@?"}));
    EXPECT_EQ(linked_words(), (std::vector<AleWord>{aqc_de_channel_word(0, 0, 1), aqc_de_freq_word(AQC_DAT, 7100000),
                                                    aqc_de_freq_word(AQC_RPT, 7200000)}));
    EXPECT_TRUE(timer_running(EV_INITIATE_INDIVIDUAL_CALL));
    EXPECT_EQ(db_channel(0)->rx_freq, 7100000) << "Meet Me stores its frequencies as channel 0";
    EXPECT_EQ(db_channel(0)->tx_freq, 7200000);
}

TEST_F(AqcDlgs, DeAddressesAddAndDelete) {
    CMeetMeDlg dlg(nullptr);
    EXPECT_EQ(items(dlg.add_box()), (std::vector<std::string>{"ABCD", "ABCDEFGHI", "XYZ"}));
    auto choose = [](QComboBox* box, const char* name) { emit box->activated(box->findText(name)); };
    choose(dlg.add_box(), "XYZ");
    choose(dlg.add_box(), "ABCD");
    choose(dlg.add_box(), "XYZ");
    EXPECT_EQ(dlg.addresses_label()->text().toStdString(), " XYZ ABCD XYZ");
    choose(dlg.delete_box(), "XYZ");
    EXPECT_EQ(dlg.addresses_label()->text().toStdString(), " ABCD");
    dlg.rx_edit()->setText("7100000");
    dlg.tx_edit()->setText("7100000");
    press_ok(dlg);
    EXPECT_EQ(request_called(dlg.request()), (std::vector<std::string>{"ABCD"}));
    EXPECT_EQ(called(), (std::vector<std::string>{"ABCD"}));
}

TEST_F(AqcDlgs, MoreAddressesThanACallTakesAreRefused) {
    for (int i = 0; i < 16; ++i) add_other(("S" + std::to_string(10 + i)).c_str());
    CSlotAssignmentDlg dlg(nullptr);
    dlg.show();
    for (int i = 0; i < 16; ++i) emit dlg.add_box()->activated(dlg.add_box()->findText(QString("S%1").arg(10 + i)));
    press_ok(dlg);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "No more than 15 addresses can be called at once.");
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(queue_count(ale_tx_linked_queue()), 0);
    emit dlg.delete_box()->activated(dlg.delete_box()->findText("S10"));
    press_ok(dlg);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(called().size(), 15u);
    EXPECT_TRUE(timer_running(EV_INITIATE_GROUP_CALL));
}

TEST_F(AqcDlgs, ChannelDefinitionTakesTheChannelRecord) {
    ChannelRecord zero{};
    zero.rx_freq = 3000000;
    zero.tx_freq = 3100000;
    zero.rx_mode = 0;
    zero.tx_mode = 1;
    db_put_channel(&zero, 0);
    db_set_channel_rx_mode(2, 5);
    CChannelDefinitionDlg dlg(nullptr);
    EXPECT_EQ(items(dlg.channel_box()).size(), 4u) << "channels 1 to 3 and 9, every group";
    press_ok(dlg);
    ASSERT_TRUE(dlg.sent());
    EXPECT_EQ(dlg.request().channel, 0) << "an empty field describes channel 0";
    EXPECT_EQ(dlg.request().rx_freq, 3000000);
    EXPECT_EQ(dlg.request().tx_freq, 3100000);

    CChannelDefinitionDlg second(nullptr);
    second.channel_box()->setCurrentIndex(1);
    ale_flush_tx_queues();
    press_ok(second);
    EXPECT_EQ(second.request().channel, 2);
    EXPECT_EQ(second.request().rx_mode, 5);
    EXPECT_EQ(second.request().rx_freq, 7002000);
    EXPECT_EQ(linked_words().front(), aqc_de_channel_word(2, 5, second.request().tx_mode));
}

TEST_F(AqcDlgs, SlotAssignmentFields) {
    struct Case {
        const char* slot;
        const char* width;
        bool accepted;
    };
    for (const Case& c : {Case{"3", "5", true}, Case{"-1", "5", false}, Case{"3", "x", false},
                          Case{"4294967295", "0", true}, Case{"4294967296", "0", false}}) {
        SCOPED_TRACE(std::string(c.slot) + "/" + c.width);
        CSlotAssignmentDlg dlg(nullptr);
        dlg.slot_edit()->setText(c.slot);
        dlg.width_edit()->setText(c.width);
        press_ok(dlg);
        EXPECT_EQ(dlg.result() == QDialog::Accepted, c.accepted);
    }
    CSlotAssignmentDlg dlg(nullptr);
    dlg.slot_edit()->setText("3");
    dlg.width_edit()->setText("5");
    ale_flush_tx_queues();
    press_ok(dlg);
    EXPECT_EQ(dlg.request().slot, 3);
    EXPECT_EQ(dlg.request().slot_value, 5);
    EXPECT_EQ(linked_words(), (std::vector<AleWord>{aqc_de_slot_word(3, 5)}));
}

TEST_F(AqcDlgs, Pictures) {
    CMeetMeDlg a(nullptr);
    shot(a, "meet_me");
    CTerminateOwnDlg b(nullptr);
    shot(b, "terminate_own");
    CSlotAssignmentDlg c(nullptr);
    shot(c, "slot_assignment");
}

}  // namespace
