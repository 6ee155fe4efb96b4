// The DTM and DBM message dialogs: the destination list, the call placed
// while idle, the message queued for the bearer, the log lines, the
// AQC-ALE refusal and the limits.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "ale/aqc/aqc.h"
#include "core/ale_events.h"
#include "datalink/pid.h"
#include "dlg_fixture.h"
#include "ui/dialogs/dbm_message_dlg.h"
#include "ui/dialogs/dtm_message_dlg.h"

namespace {

constexpr int kRingDtmText = 0;
constexpr int kRingDbmText = 2;

class DataMessageTest : public DialogFixture {
protected:
    // LINKED IDLE with XYZ and MNO as the linked stations.
    void link_up() {
        ale_linked_add("XYZ");
        ale_linked_add("MNO");
        ale_force_linked();
        drain_events();
        ASSERT_TRUE(ale_is_linked());
    }
    static QStringList items(QComboBox* box) {
        QStringList out;
        for (int i = 0; i < box->count(); ++i) out << box->itemText(i);
        return out;
    }
};

TEST_F(DataMessageTest, IdleDtmTurnsTheDestinationUpperCaseCallsItAndQueuesTheText) {
    ale_set_tws_termination();
    CDtmMessageDlg d;
    d.OnInitDialog();
    EXPECT_EQ(items(d.destination_box()), (QStringList{"ABC", "MNO", "XYZ"}));
    EXPECT_TRUE(d.destination_box()->currentText().isEmpty());
    EXPECT_TRUE(d.arq_button()->isChecked());  // the stored DTM mode is ARQ
    QTest::keyClicks(d.destination_box()->lineEdit(), "xyz");
    EXPECT_EQ(d.destination_box()->currentText(), "XYZ");
    d.text_edit()->setPlainText("HELLO THERE");
    d.brd_button()->click();
    d.ok_button()->click();
    ASSERT_EQ(d.result(), QDialog::Accepted);

    EXPECT_EQ(lines_with("[DTM IMMEDIATE MODE INDIVIDUAL CALL LINK]"), 1);
    EXPECT_GT(timer_remaining(EV_INITIATE_INDIVIDUAL_CALL), 0);
    EXPECT_STREQ(ale_tx_first_called(), "XYZ");
    EXPECT_EQ(ale_tx_termination(), TERM_TIS);
    EXPECT_STREQ(ale_tx_data_source(), "XYZ");
    EXPECT_EQ(ale_data_bearer(), PID_BEARER_DTM);
    EXPECT_GT(dlg_test_data_ring_count(kRingDtmText), 0);
    EXPECT_EQ(db_get_dtm_mode(), 2);  // BROADCAST
    EXPECT_EQ(ale_clear_after_transfer(), 0);
    // The AQC-ALE flags of the message: in link, no acknowledgement asked.
    EXPECT_EQ(aqc_inlink_flag(), 1);
    EXPECT_EQ(aqc_ack_flag(), 0);
}

TEST_F(DataMessageTest, LinkedDbmOffersTheLinkedStationsAndPlacesNoCall) {
    link_up();
    CDbmMessageDlg d;
    d.OnInitDialog();
    EXPECT_EQ(d.destination_box()->currentText(), "XYZ");
    EXPECT_EQ(items(d.destination_box()), QStringList{"MNO"});
    d.text_edit()->setPlainText("LINE ONE\nLINE TWO");
    d.terminate_check()->setChecked(true);
    d.ok_button()->click();
    ASSERT_EQ(d.result(), QDialog::Accepted);

    EXPECT_EQ(lines_with("[ALE DBM MESSAGE SENDING]"), 1);
    EXPECT_EQ(lines_with("IMMEDIATE MODE"), 0);
    EXPECT_EQ(timer_remaining(EV_INITIATE_INDIVIDUAL_CALL), -1);
    EXPECT_EQ(ale_data_bearer(), PID_BEARER_DBM);
    EXPECT_GT(dlg_test_data_ring_count(kRingDbmText), 0);
    EXPECT_EQ(dlg_test_data_ring_count(kRingDtmText), 0);
    EXPECT_EQ(ale_clear_after_transfer(), 1);
    EXPECT_EQ(db_get_dbm_mode(), 1);
}

TEST_F(DataMessageTest, LinkedInAqcModeLogsTheAqcLine) {
    link_up();
    db_config()->aqc_mode = 1;
    CDtmMessageDlg d;
    d.OnInitDialog();
    EXPECT_TRUE(dlg_test_boxes().empty());
    EXPECT_TRUE(d.ok_button()->isEnabled());
    d.text_edit()->setPlainText("X");
    d.ok_button()->click();
    EXPECT_EQ(lines_with("[AQC-ALE DTM MESSAGE SENDING]"), 1);
}

TEST_F(DataMessageTest, AqcModeOutsideLinkedIdleSaysWhyAndGreysOk) {
    db_config()->aqc_mode = 1;
    CDtmMessageDlg dtm;
    dtm.OnInitDialog();
    CDbmMessageDlg dbm;
    dbm.OnInitDialog();
    ASSERT_EQ(dlg_test_boxes().size(), 2u);
    EXPECT_EQ(dlg_test_boxes()[0].text, "DTM is not supported by AQC-ALE at linking");
    EXPECT_EQ(dlg_test_boxes()[0].caption, "AQC-ALE DTM Warning");
    EXPECT_EQ(dlg_test_boxes()[1].text, "DBM is not supported by AQC-ALE at linking");
    EXPECT_EQ(dlg_test_boxes()[1].caption, "AQC-ALE DBM Warning");
    EXPECT_EQ(dlg_test_boxes()[1].icon, DLG_BOX_ERROR);
    EXPECT_FALSE(dtm.ok_button()->isEnabled());
    EXPECT_FALSE(dbm.ok_button()->isEnabled());
}

TEST_F(DataMessageTest, AnEmptyTextOrDestinationClosesWithoutSending) {
    const struct {
        const char* to;
        const char* text;
    } cases[] = {{"XYZ", ""}, {"", "SOMETHING"}};
    for (const auto& c : cases) {
        CDbmMessageDlg d;
        d.OnInitDialog();
        d.destination_box()->setEditText(c.to);
        d.text_edit()->setPlainText(c.text);
        d.ok_button()->click();
        EXPECT_EQ(d.result(), QDialog::Accepted);
    }
    EXPECT_TRUE(console_.lines().empty());
    EXPECT_EQ(timer_remaining(EV_INITIATE_INDIVIDUAL_CALL), -1);
    EXPECT_EQ(dlg_test_data_ring_count(kRingDbmText), 0);
}

TEST_F(DataMessageTest, AnOverlongTextIsRefusedAndKept) {
    CDtmMessageDlg d;
    d.OnInitDialog();
    d.destination_box()->setEditText("XYZ");
    d.text_edit()->setPlainText(QString(64001, 'A'));
    d.ok_button()->click();
    EXPECT_NE(d.result(), QDialog::Accepted);
    ASSERT_EQ(dlg_test_boxes().size(), 1u);
    EXPECT_EQ(dlg_test_boxes()[0].text, "Enter no more than 64000 characters.");
    EXPECT_EQ(d.text_edit()->toPlainText().size(), 64001);
    EXPECT_EQ(dlg_test_data_ring_count(kRingDtmText), 0);
    EXPECT_EQ(d.destination_box()->lineEdit()->maxLength(), 15);
}

TEST_F(DataMessageTest, Screenshot) {
    CDtmMessageDlg d;
    d.OnInitDialog();
    d.text_edit()->setPlainText("A message for the other station");
    screenshot(&d, "dtm_message");
}

}  // namespace
