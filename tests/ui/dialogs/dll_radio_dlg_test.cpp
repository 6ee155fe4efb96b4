// "DLL Radio Filename": the plug-in library's file name for the next set-up.
#include <QLineEdit>

#include <gtest/gtest.h>

#include "radio/radio.h"
#include "ui/dialogs/dll_radio_dlg.h"
#include "ui/dialogs/radio_dlg_test_support.h"

namespace {

class DllRadioTest : public DialogTest {
protected:
    void TearDown() override {
        radio_dll_reset_for_test();
        DialogTest::TearDown();
    }
};

TEST_F(DllRadioTest, ShowsAndStoresTheFileName) {
    radio_set_dll_file_name("oldradio.so");
    CDllRadioDlg d;
    EXPECT_EQ(d.file_name()->text(), "oldradio.so");
    const QString thirty(30, 'r');
    d.file_name()->setText(thirty);
    d.OnOK();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(radio_dll_file_name(), thirty.toStdString());
}

TEST_F(DllRadioTest, ALongerNameIsRefused) {
    radio_set_dll_file_name("oldradio.so");
    CDllRadioDlg d;
    d.file_name()->setText(QString(31, 'r'));
    BoxSeen seen;
    answer_next_box(&seen);
    d.OnOK();
    EXPECT_EQ(seen.text, "Please enter no more than 30 characters.");
    EXPECT_EQ(d.result(), 0);
    EXPECT_EQ(radio_dll_file_name(), "oldradio.so");
}

TEST_F(DllRadioTest, ANameThatDoesNotLoadIsReportedByTheSetUpNotHere) {
    CDllRadioDlg d;
    d.file_name()->setText("no-such-radio.so");
    d.OnOK();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(lines_with("Unable to load Radio DLL"), 0);
    db_config()->radio_model = RADIO_MODEL_DLL;
    radio_setup();
    EXPECT_EQ(lines_with("Unable to load Radio DLL"), 1);
}

TEST_F(DllRadioTest, Screenshot) {
    CDllRadioDlg d;
    EXPECT_FALSE(QImage(QString::fromStdString(save_dialog_shot(&d, "dlg-dll-radio"))).isNull());
}

}  // namespace
