// The AMD message dialogs: the plain text's road (in the link or as an
// individual call), the AQC-ALE refusal, and the quick message composed
// key by key and from the word lists.
#include "ui/dialogs/call_dlg_fixture.h"

#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QTest>

#include <fstream>

#include "ale/aqc/aqc.h"
#include "ale/frames/amd.h"
#include "ui/dialogs/amd_dlgs.h"
#include "ui/ui_test_support.h"

namespace {

class AmdDlgs : public DlgFixture {};

TEST_F(AmdDlgs, IdleStationSendsTheTextAsAnIndividualCall) {
    CSendAmdMessageDlg dlg(nullptr);
    EXPECT_EQ(items(dlg.address_box()), (std::vector<std::string>{"ABCD", "ABCDEFGHI", "XYZ"}));
    dlg.show();
    // The first field, the address, has the focus when the dialog opens.
    EXPECT_TRUE(dlg.focusWidget() == dlg.address_box() || dlg.focusWidget() == dlg.address_box()->lineEdit());
    dlg.address_box()->setEditText("XYZ");
    dlg.text_edit()->setText("MEET AT 1200");
    ale_set_tws_termination();
    press_ok(dlg);
    EXPECT_TRUE(timer_running(EV_INITIATE_INDIVIDUAL_CALL));
    EXPECT_EQ(called(), (std::vector<std::string>{"XYZ"}));
    EXPECT_EQ(ale_tx_termination(), TERM_TIS);
    EXPECT_EQ(queued_texts(ale_tx_ack_queue()), (std::vector<std::string>{"MEET AT 1200"}));
    EXPECT_EQ(log_lines("ALE INDIVIDUAL CALL LINK"), 1);
}

TEST_F(AmdDlgs, LinkedWithTheAddressEmptiedTheTextGoesToEveryoneInTheLink) {
    link_with({"XYZ", "ABCD"});
    CSendAmdMessageDlg dlg(nullptr);
    EXPECT_EQ(dlg.address_box()->currentText().toStdString(), "XYZ");
    EXPECT_EQ(items(dlg.address_box()), (std::vector<std::string>{"@?@", "ABCD"}));
    dlg.address_box()->setEditText("");
    dlg.text_edit()->setText("QSY");
    press_ok(dlg);
    EXPECT_TRUE(timer_running(EV_INITIATE_INLINKCALL));
    EXPECT_EQ(called(), (std::vector<std::string>{"?@?"}));
    EXPECT_EQ(queued_texts(ale_tx_clear_queue()), (std::vector<std::string>{"QSY"}));
    EXPECT_EQ(log_lines("ALE AMD MESSAGE SENDING"), 1);
}

// A text the station cannot send is caught in the dialog: the warning names
// the character, the dialog stays open with the text as typed and the
// character selected, and nothing is sent. Lower case is taken (it is sent
// in capitals).
TEST_F(AmdDlgs, TextOutsideTheAleSetIsRefusedInTheDialogNamingTheCharacter) {
    const struct {
        QString text;
        const char* named;
        int at;
    } cases[] = {
        {"MEET AT 12~00", "\"~\" (position 11)", 10},
        {QString::fromUtf8("CAF\u00c9 OPEN"), "\"\u00c9\" (position 4)", 3},
        {"QSY `7", "\"`\" (position 5)", 4},
        {"TAB\tHERE", "U+0009 (position 4)", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.named);
        boxes.clear();
        CSendAmdMessageDlg dlg(nullptr);
        dlg.show();
        dlg.address_box()->setEditText("XYZ");
        dlg.text_edit()->setText(c.text);
        press_ok(dlg);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NE(boxes[0].text.find(std::string("The character ") + c.named), std::string::npos) << boxes[0].text;
        EXPECT_TRUE(dlg.isVisible()) << "the dialog closed";
        EXPECT_NE(dlg.result(), QDialog::Accepted);
        EXPECT_EQ(dlg.text_edit()->text(), c.text) << "the typed text is kept";
        EXPECT_EQ(dlg.text_edit()->selectionStart(), c.at);
        EXPECT_EQ(dlg.text_edit()->selectedText().size(), 1);
        EXPECT_FALSE(timer_running(EV_INITIATE_INDIVIDUAL_CALL));
        EXPECT_EQ(log_lines("INDIVIDUAL CALL LINK"), 0);
    }
    // Corrected, the same dialog sends it; lower case goes in capitals.
    CSendAmdMessageDlg dlg(nullptr);
    dlg.address_box()->setEditText("XYZ");
    dlg.text_edit()->setText("meet at 12:00");
    press_ok(dlg);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(queued_texts(ale_tx_ack_queue()), (std::vector<std::string>{"MEET AT 12:00"}));
}

TEST_F(AmdDlgs, CountShowsHowManyOfTheNinetyCharactersAreUsed) {
    CSendAmdMessageDlg dlg(nullptr);
    auto* count = dlg.findChild<QLabel*>("amdCount");
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(count->text().toStdString(), "0 of 90 characters");
    dlg.show();
    dlg.text_edit()->setFocus();
    QTest::keyClicks(dlg.text_edit(), "QSY 7");
    EXPECT_EQ(count->text().toStdString(), "5 of 90 characters");
    dlg.text_edit()->setText(QString(91, 'A'));
    EXPECT_EQ(count->text().toStdString(), "91 of 90 characters");
    dlg.address_box()->setEditText("XYZ");
    press_ok(dlg);
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(dlg.text_edit()->text().size(), 91);
}

TEST_F(AmdDlgs, NothingIsSentWithoutTextOrWhenIdleWithoutAddress) {
    {
        CSendAmdMessageDlg dlg(nullptr);
        dlg.address_box()->setEditText("XYZ");
        press_ok(dlg);
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
    }
    // A text with no one to send it to stays in the dialog.
    for (const char* address : {"", "  "}) {
        boxes.clear();
        CSendAmdMessageDlg dlg(nullptr);
        dlg.show();
        dlg.address_box()->setEditText(address);
        dlg.text_edit()->setText("HELLO");
        press_ok(dlg);
        EXPECT_NE(dlg.result(), QDialog::Accepted);
        EXPECT_TRUE(dlg.isVisible());
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NE(boxes[0].text.find("Enter the address of the station to send the message to"), std::string::npos);
        EXPECT_EQ(dlg.text_edit()->text().toStdString(), "HELLO");
    }
    EXPECT_FALSE(timer_running(EV_INITIATE_INDIVIDUAL_CALL));
    EXPECT_TRUE(console.lines().empty());
}

TEST_F(AmdDlgs, AqcModeRefusesWhileNotLinked) {
    set_aqc(1);
    CSendAmdMessageDlg dlg(nullptr);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Send AMD Message is not supported by AQC-ALE at linking");
    EXPECT_EQ(boxes[0].caption, "AQC-ALE Send AMD Warning");
    EXPECT_FALSE(dlg.text_edit()->isEnabled());
    EXPECT_FALSE(dlg.ok_button()->isEnabled());
}

TEST_F(AmdDlgs, AqcModeLinkedSendsInTheLink) {
    set_aqc(1);
    link_with({"XYZ"});
    CSendAmdMessageDlg dlg(nullptr);
    EXPECT_TRUE(boxes.empty());
    dlg.text_edit()->setText("QSY");
    aqc_set_inlink_flag(0);
    press_ok(dlg);
    EXPECT_EQ(called(), (std::vector<std::string>{"XYZ"}));
    EXPECT_EQ(log_lines("AQC-ALE AMD MESSAGE SENDING"), 1);
    EXPECT_EQ(aqc_inlink_flag(), 1);
}

class QuickAmdDlg : public AmdDlgs {
protected:
    void SetUp() override {
        AmdDlgs::SetUp();
        std::ofstream(dir.path() + "/dict1.txt") << "ROGER\nWILCO\n";
        std::ofstream(dir.path() + "/dict2.txt") << "NORTH\n";
        amd_load_dictionaries_from(dir.path());
    }
    void TearDown() override {
        amd_load_dictionaries_from(dir.path() + "/none");
        AmdDlgs::TearDown();
    }
    static std::vector<int> bytes(const CQuickAmdDlg& dlg) {
        std::vector<int> out;
        for (unsigned char c : dlg.coded_message()) out.push_back(c);
        return out;
    }
    static void double_click(QListWidget* list, int row) {
        QListWidgetItem* item = list->item(row);
        list->scrollToItem(item);
        const QPoint at = list->visualItemRect(item).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    }
    ScopedWorkDir dir;
};

TEST_F(QuickAmdDlg, ListsHoldTheControlWordsAndBothDictionaries) {
    CQuickAmdDlg dlg(nullptr);
    ASSERT_EQ(dlg.dictionary_list(0)->count(), 30);
    EXPECT_EQ(dlg.dictionary_list(0)->item(0)->text().toStdString(), amd_decode_char(2, nullptr));
    ASSERT_EQ(dlg.dictionary_list(1)->count(), 32);
    EXPECT_EQ(dlg.dictionary_list(1)->item(1)->text().toStdString(), "WILCO");
    EXPECT_EQ(dlg.dictionary_list(1)->item(2)->text().toStdString(), "{1.98}");
    EXPECT_EQ(dlg.dictionary_list(2)->item(0)->text().toStdString(), "NORTH");
    EXPECT_EQ(items(dlg.add_box()), (std::vector<std::string>{"ABCD", "ABCDEFGHI", "XYZ"}));
}

TEST_F(QuickAmdDlg, TypingAndUndo) {
    CQuickAmdDlg dlg(nullptr);
    dlg.show();
    QTest::keyClick(dlg.edit(), 'a');
    QTest::keyClick(dlg.edit(), '~');  // outside the ALE set: dropped
    EXPECT_EQ(bytes(dlg), (std::vector<int>{'A', 0x80}));
    EXPECT_EQ(dlg.decoded_text().toStdString(), "A");
    dlg.OnUndo();
    EXPECT_EQ(dlg.decoded_text().toStdString(), "A") << "the mark after A goes first";
    dlg.OnUndo();
    EXPECT_EQ(dlg.decoded_text().toStdString(), "");
    dlg.OnUndo();
    EXPECT_TRUE(dlg.coded_message().empty());
    QTest::keyClicks(dlg.edit(), "hi");
    QTest::keyClick(dlg.edit(), Qt::Key_Backspace);
    EXPECT_EQ(bytes(dlg), (std::vector<int>{'H', 0x80, 'I'}));
}

TEST_F(QuickAmdDlg, WordListsAddTheirCodes) {
    CQuickAmdDlg dlg(nullptr);
    dlg.show();
    double_click(dlg.dictionary_list(1), 0);
    double_click(dlg.dictionary_list(1), 0);
    EXPECT_EQ(bytes(dlg), (std::vector<int>{0x80, 96, ' ', 0x80, 0x80, 96, ' ', 0x80}))
        << "the dictionary switch before each entry";
    EXPECT_EQ(dlg.decoded_text().toStdString(), "ROGER ROGER ");
    double_click(dlg.dictionary_list(2), 0);
    double_click(dlg.dictionary_list(0), 1);
    EXPECT_EQ(bytes(dlg),
              (std::vector<int>{0x80, 96, ' ', 0x80, 0x80, 96, ' ', 0x80, 0x81, 96, ' ', 0x80, 3, ' ', 0x80}));
    EXPECT_EQ(dlg.decoded_text().toStdString(), "ROGER ROGER NORTH " + amd_decode_char(3, nullptr) + " ");
}

TEST_F(QuickAmdDlg, DecodedTextStopsGrowingAtItsLimit) {
    CQuickAmdDlg dlg(nullptr);
    for (int i = 0; i < 1100; ++i) dlg.OnTypedChar('X');
    EXPECT_EQ(dlg.decoded_text().size(), CQuickAmdDlg::kDecodedMax);
    EXPECT_EQ(dlg.coded_message().size(), 2u * CQuickAmdDlg::kDecodedMax);
}

TEST_F(QuickAmdDlg, AddressSlots) {
    for (int i = 0; i < 20; ++i) add_other(("S" + std::to_string(10 + i)).c_str());
    CQuickAmdDlg dlg(nullptr);
    auto choose = [](QComboBox* box, const char* name) { emit box->activated(box->findText(name)); };
    choose(dlg.add_box(), "XYZ");
    choose(dlg.add_box(), "XYZ");
    choose(dlg.add_box(), "ABCD");
    EXPECT_EQ(dlg.addresses_label()->text().toStdString(), " XYZ XYZ ABCD");
    choose(dlg.delete_box(), "XYZ");
    EXPECT_EQ(dlg.addresses_label()->text().toStdString(), " ABCD");
    for (int i = 0; i < 20; ++i) choose(dlg.add_box(), ("S" + std::to_string(10 + i)).c_str());
    const auto targets = dlg.address_slots().targets();
    ASSERT_EQ(targets.size(), 17u);
    EXPECT_EQ(targets[0], "S10") << "the slots XYZ left are taken first";
    EXPECT_EQ(targets[1], "S11");
    EXPECT_EQ(targets[2], "ABCD");
    EXPECT_EQ(targets[16], "S25");
}

TEST_F(QuickAmdDlg, OkSelectsTheCountedFormEvenWithAnEmptyMessage) {
    CQuickAmdDlg dlg(nullptr);
    EXPECT_EQ(dlg.address_slots().targets(), (std::vector<std::string>{"?@?"}));
    press_ok(dlg);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(ale_counted_message(), 1);
}

TEST_F(QuickAmdDlg, OkSendsTheCodedMessageToTheChosenStations) {
    CQuickAmdDlg dlg(nullptr);
    dlg.OnTypedChar('Q');
    dlg.OnDictionary1(1);
    emit dlg.add_box()->activated(dlg.add_box()->findText("XYZ"));
    emit dlg.add_box()->activated(dlg.add_box()->findText("ABCD"));
    dlg.ack_box()->setChecked(true);
    press_ok(dlg);
    EXPECT_EQ(called(), (std::vector<std::string>{"XYZ", "ABCD"}));
    EXPECT_TRUE(timer_running(EV_INITIATE_GROUP_CALL));
    EXPECT_EQ(aqc_inlink_flag(), 1);
    EXPECT_EQ(aqc_ack_flag(), 1);
    RingQueue* q = ale_tx_linked_queue();
    ASSERT_EQ(queue_count(q), 1);
    const auto* item = static_cast<const AleTxItem*>(queue_peek(q));
    ASSERT_EQ(item->type, ITEM_AMD_CODED);
    const std::string codes(reinterpret_cast<const char*>(ale_item_codes(item)),
                            static_cast<std::size_t>(ale_item_int(item, 0)));
    EXPECT_EQ(codes, dlg.coded_message());
}

TEST_F(QuickAmdDlg, Pictures) {
    CQuickAmdDlg a(nullptr);
    a.OnDictionary1(0);
    a.OnTypedChar('Q');
    shot(a, "quick_amd");
    CSendAmdMessageDlg b(nullptr);
    shot(b, "send_amd");
}

}  // namespace
