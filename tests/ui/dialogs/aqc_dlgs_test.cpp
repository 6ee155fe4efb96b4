// The AQC-ALE orderwire dialogs: the addresses offered, the exchange of
// the frequencies, slot fields and channel, and what each OK gathers.
#include "ui/dialogs/dlg_fixture.h"

#include <QCheckBox>
#include <QLabel>

#include "ui/dialogs/aqc_dlgs.h"

namespace {

class AqcDlgs : public DlgFixture {};

TEST_F(AqcDlgs, LinkAddressListsHoldTheLinkedStations) {
    {
        CTerminateOtherDlg dlg(nullptr);
        EXPECT_TRUE(items(dlg.address_box()).empty()) << "not linked";
        dlg.address_box()->setEditText("qrx");
        press_ok(dlg);
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
        EXPECT_EQ(dlg.address(), "QRX");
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
        {"0", "0", false, "Please enter an integer between 1000000 and 30000000."},
        {"999999", "5000000", false, "Please enter an integer between 1000000 and 30000000."},
        {"1000000", "30000000", true, ""},
        {"5000000", "30000001", false, "Please enter an integer between 1000000 and 30000000."},
        {" 7100000 ", "7100000", true, ""},
        {"7.1", "7100000", false, "Please enter an integer."},
        {"", "7100000", false, "Please enter an integer."},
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
    const AqcDeValues& v = dlg.values();
    EXPECT_EQ(v.targets, (std::vector<std::string>{"?@?"}));
    EXPECT_EQ(v.ack, 1);
    EXPECT_EQ(v.channel, 0);
    EXPECT_EQ(v.rx_mode, 0) << "LSB";
    EXPECT_EQ(v.tx_mode, 1) << "USB";
    EXPECT_EQ(v.rx_freq, 7100000);
    EXPECT_EQ(v.tx_freq, 7200000);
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
    EXPECT_EQ(dlg.values().targets, (std::vector<std::string>{"ABCD"}));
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
    ASSERT_TRUE(dlg.gathered());
    EXPECT_EQ(dlg.values().channel, 0) << "an empty field describes channel 0";
    EXPECT_EQ(dlg.values().rx_freq, 3000000);
    EXPECT_EQ(dlg.values().tx_freq, 3100000);

    CChannelDefinitionDlg second(nullptr);
    second.channel_box()->setCurrentIndex(1);
    press_ok(second);
    EXPECT_EQ(second.values().channel, 2);
    EXPECT_EQ(second.values().rx_mode, 5);
    EXPECT_EQ(second.values().rx_freq, 7002000);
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
    press_ok(dlg);
    EXPECT_EQ(dlg.values().channel, 3);
    EXPECT_EQ(dlg.values().rx_mode, 5);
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
