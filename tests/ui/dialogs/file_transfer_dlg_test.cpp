// "File Transfer Dialog": the transport at its click, the file chosen,
// and the transfer requested for a known station only.
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "datalink/bridge.h"
#include "datalink/ftp.h"
#include "datalink/pid.h"
#include "dlg_fixture.h"
#include "ui/dialogs/file_transfer_dlg.h"

namespace {

QString chosen_file(QWidget*) { return "/data/outgoing/report.txt"; }
QString cancelled(QWidget*) { return QString(); }

class FileTransferTest : public DialogFixture {
protected:
    void SetUp() override {
        DialogFixture::SetUp();
        ftp_reset_for_test();
    }
    void TearDown() override {
        dlg_set_file_chooser(nullptr);
        bridge_stop();
        DialogFixture::TearDown();
    }
};

TEST_F(FileTransferTest, TheChosenFileGoesToAKnownStationByTheChosenTransport) {
    CFileTransferDlg d;
    d.OnInitDialog();
    EXPECT_TRUE(d.fs1052_button()->isChecked());
    EXPECT_EQ(d.destination_box()->lineEdit()->maxLength(), 15);
    d.dbm_button()->click();
    EXPECT_EQ(ftp_transport(), FTP_TRANSPORT_DBM);
    EXPECT_EQ(ale_data_bearer(), PID_BEARER_DBM);
    dlg_set_file_chooser(chosen_file);
    d.file_button()->click();
    EXPECT_EQ(ftp_file_path(), "/data/outgoing/report.txt");
    dlg_set_file_chooser(cancelled);
    d.file_button()->click();  // a cancelled choice keeps the last path
    EXPECT_EQ(ftp_file_path(), "/data/outgoing/report.txt");
    d.destination_box()->setEditText("MNO");
    d.ok_button()->click();
    ASSERT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(ftp_transport(), FTP_TRANSPORT_DBM);
    std::vector<ApiEvent*> evs = take_events_of(API_FILE_TRANSFER);
    ASSERT_EQ(evs.size(), 1u);
    EXPECT_STREQ(evs[0]->params[0], "MNO");
    EXPECT_STREQ(evs[0]->payload(), "/data/outgoing/report.txt");
    for (ApiEvent* ev : evs) evt_free(ev);

    // Next time: FS-1052 as it opens; the path is the one chosen before.
    CFileTransferDlg again;
    again.OnInitDialog();
    again.destination_box()->setEditText("XYZ");
    again.ok_button()->click();
    EXPECT_EQ(ftp_transport(), FTP_TRANSPORT_FS1052);
    EXPECT_EQ(ale_data_bearer(), PID_BEARER_MODEM);
    evs = take_events_of(API_FILE_TRANSFER);
    ASSERT_EQ(evs.size(), 1u);
    EXPECT_STREQ(evs[0]->payload(), "/data/outgoing/report.txt");
    for (ApiEvent* ev : evs) evt_free(ev);
}

TEST_F(FileTransferTest, NoFileChosenRequestsAnEmptyPathAndAnUnknownStationNothing) {
    CFileTransferDlg d;
    d.OnInitDialog();
    d.destination_box()->setEditText("XYZ");
    d.ok_button()->click();
    std::vector<ApiEvent*> evs = take_events_of(API_FILE_TRANSFER);
    ASSERT_EQ(evs.size(), 1u);
    EXPECT_EQ(evs[0]->payload_length, 0);
    for (ApiEvent* ev : evs) evt_free(ev);

    CFileTransferDlg unknown;
    unknown.OnInitDialog();
    unknown.destination_box()->setEditText("NOBODY");
    unknown.ok_button()->click();
    EXPECT_EQ(unknown.result(), QDialog::Accepted);
    EXPECT_TRUE(take_events_of(API_FILE_TRANSFER).empty());
}

TEST_F(FileTransferTest, AqcModeOutsideLinkedIdleSaysWhyAndGreysOk) {
    db_config()->aqc_mode = 1;
    CFileTransferDlg d;
    d.OnInitDialog();
    ASSERT_EQ(dlg_test_boxes().size(), 1u);
    EXPECT_EQ(dlg_test_boxes()[0].text, "FTP is not supported by AQC-ALE at linking");
    EXPECT_EQ(dlg_test_boxes()[0].caption, "AQC-ALE DBM FTP Warning");
    EXPECT_FALSE(d.ok_button()->isEnabled());
}

TEST_F(FileTransferTest, Screenshot) {
    CFileTransferDlg d;
    d.OnInitDialog();
    screenshot(&d, "file_transfer");
}

}  // namespace
