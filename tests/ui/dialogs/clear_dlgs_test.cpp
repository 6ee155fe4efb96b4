// The clear dialogs: what each offers, whom the armed clear goes to and
// where its AMD text waits.
#include "ui/dialogs/call_dlg_fixture.h"

#include "ale/aqc/aqc.h"
#include "ui/dialogs/clear_dlgs.h"

namespace {

class ClearDlgs : public DlgFixture {};

TEST_F(ClearDlgs, IndividualClearOffersTheLinkedStations) {
    link_with({"XYZ", "ABCD"});
    CIndividualClearDlg dlg(nullptr);
    EXPECT_EQ(dlg.address_box()->currentText().toStdString(), "XYZ");
    EXPECT_EQ(items(dlg.address_box()), (std::vector<std::string>{"@?@", "ABCD", "XYZ"}));
    dlg.address_box()->setEditText("");
    press_ok(dlg);
    EXPECT_TRUE(timer_running(EV_INITIATE_CLEAR));
    EXPECT_EQ(called(), (std::vector<std::string>{"?@?"}));
    EXPECT_EQ(log_lines("ALE INDIVIUAL CLEAR LINK"), 1);
}

TEST_F(ClearDlgs, IndividualClearNotLinkedOffersOnlyTheAllcall) {
    CIndividualClearDlg dlg(nullptr);
    EXPECT_TRUE(dlg.address_box()->currentText().isEmpty());
    EXPECT_EQ(items(dlg.address_box()), (std::vector<std::string>{"@?@"}));
}

TEST_F(ClearDlgs, IndividualClearSendsItsTextThroughTheLinkQueue) {
    link_with({"XYZ"});
    CIndividualClearDlg dlg(nullptr);
    dlg.amd_edit()->setText("BYE");
    aqc_set_inlink_flag(1);
    aqc_set_orderwire_code(OW_CONTROL);
    press_ok(dlg);
    EXPECT_EQ(aqc_orderwire_code(), OW_M141);
    EXPECT_EQ(aqc_inlink_flag(), 0);
    EXPECT_EQ(queued_texts(ale_tx_linked_queue()), (std::vector<std::string>{"BYE"}));
    EXPECT_TRUE(queued_texts(ale_tx_clear_queue()).empty()) << "the clear itself carries no text";
    EXPECT_EQ(called(), (std::vector<std::string>{"XYZ"}));
    EXPECT_FALSE(ale_linked_find("XYZ"));
    EXPECT_TRUE(timer_running(EV_INITIATE_CLEAR));
}

TEST_F(ClearDlgs, AqcModeGreysTheAmdText) {
    set_aqc(1);
    CIndividualClearDlg a(nullptr);
    EXPECT_FALSE(a.amd_edit()->isEnabled());
    CClearNetDlg b(nullptr);
    EXPECT_FALSE(b.amd_edit()->isEnabled());
    CGroupClearDlg c(nullptr);
    EXPECT_TRUE(c.amd_edit()->isEnabled());
    press_ok(a);
    EXPECT_EQ(log_lines("AQC-ALE INDIVIUAL CLEAR LINK"), 1);
}

TEST_F(ClearDlgs, ClearNetWithoutANetLogsAndClearsNothing) {
    CClearNetDlg dlg(nullptr);
    press_ok(dlg);
    EXPECT_EQ(log_lines("ALE NET CLEAR LINK"), 1);
    EXPECT_FALSE(timer_running(EV_INITIATE_CLEAR));
}

TEST_F(ClearDlgs, ClearNetClearsTheNetWithItsText) {
    const char* net[] = {"NETA", "KLM", "XYZ"};
    ASSERT_EQ(db_add_net_from_names(net, 3), 1);
    link_with({"XYZ"});
    CClearNetDlg dlg(nullptr);
    EXPECT_EQ(items(dlg.net_box()), (std::vector<std::string>{"NETA"}));
    dlg.net_box()->setCurrentIndex(0);
    dlg.amd_edit()->setText("QRT");
    press_ok(dlg);
    EXPECT_TRUE(timer_running(EV_INITIATE_CLEAR));
    EXPECT_EQ(called(), (std::vector<std::string>{"NETA"}));
    EXPECT_EQ(queued_texts(ale_tx_clear_queue()), (std::vector<std::string>{"QRT"}));
}

TEST_F(ClearDlgs, GroupClearTakesTheListsInOrderAndClearsEvenWithNone) {
    {
        CGroupClearDlg dlg(nullptr);
        EXPECT_EQ(items(dlg.address_box(4)), (std::vector<std::string>{"ABCD", "ABCDEFGHI", "XYZ"}));
        dlg.address_box(3)->setEditText("ABCD");
        dlg.address_box(1)->setEditText("XYZ");
        press_ok(dlg);
        EXPECT_EQ(called(), (std::vector<std::string>{"XYZ", "ABCD"}));
        EXPECT_TRUE(timer_running(EV_INITIATE_CLEAR));
    }
    timer_init_no_tick();
    CGroupClearDlg dlg(nullptr);
    press_ok(dlg);
    EXPECT_TRUE(timer_running(EV_INITIATE_CLEAR));
    EXPECT_TRUE(console.lines().empty()) << "no log line";
}

TEST_F(ClearDlgs, ClearGlobalAllcallGoesToEveryone) {
    link_with({"XYZ", "ABCD"});
    CClearGlobalAllcallDlg dlg(nullptr);
    dlg.show();
    EXPECT_EQ(dlg.focusWidget(), dlg.amd_edit());
    dlg.amd_edit()->setText("QRT");
    press_ok(dlg);
    EXPECT_EQ(called(), (std::vector<std::string>{"@?@"}));
    EXPECT_EQ(queued_texts(ale_tx_clear_queue()), (std::vector<std::string>{"QRT"}));
    EXPECT_EQ(ale_linked_count(), 0);
    EXPECT_EQ(log_lines("ALE GLOBAL ALLCALL CLEAR LINK"), 1);
}

TEST_F(ClearDlgs, Pictures) {
    link_with({"XYZ"});
    CIndividualClearDlg a(nullptr);
    shot(a, "individual_clear");
    CGroupClearDlg b(nullptr);
    shot(b, "group_clear");
}

}  // namespace
