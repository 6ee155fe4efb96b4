// "Recorder Parameters": what OK does to the settings and the running
// recorder, and the periods it refuses.
#include <QCheckBox>
#include <QLineEdit>
#include <QTimer>

#include <filesystem>
#include <string>

#include "audio/rec.h"
#include "ui/dialogs/dlg_fixture.h"
#include "ui/dialogs/recorder_params_dlg.h"

namespace {

class RecorderParametersDlg : public DialogFixture {
protected:
    void SetUp() override {
        DialogFixture::SetUp();
        db_disable_recorder();
        db_set_recorder_path("old/");
        db_set_recorder_max(30);
        rec_init();
    }
    void TearDown() override {
        rec_stop();
        rec_flush();
        rec_disable();
        DialogFixture::TearDown();
    }
};

TEST_F(RecorderParametersDlg, ShowsTheStoredSettings) {
    db_enable_recorder();
    CRecorderParametersDlg dlg;
    EXPECT_TRUE(dlg.enable()->isChecked());
    EXPECT_EQ(dlg.path()->text(), "old/");
    EXPECT_EQ(dlg.period()->text(), "30");
    screenshot(&dlg, "recorder_parameters");
}

TEST_F(RecorderParametersDlg, OkStoresAndAppliesTogether) {
    std::filesystem::create_directory("rec");
    CRecorderParametersDlg dlg;
    dlg.enable()->setChecked(true);
    dlg.path()->setText("rec/");
    dlg.period()->setText("0");
    dlg.OnOK();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_TRUE(dlg_test_boxes().empty());
    EXPECT_EQ(db_recorder_enabled(), 1);
    EXPECT_STREQ(db_recorder_path(), "rec/");
    EXPECT_EQ(db_get_recorder_max(), 0);
    // The running recorder took the same settings: enabled, the new folder,
    // and a limit of 0 s, which ends a recording with its first block.
    EXPECT_TRUE(rec_is_enabled());
    rec_start_file("t.wav", "");
    ASSERT_TRUE(rec_is_recording());
    std::int16_t block[kRecBlockSamples] = {};
    rec_write_samples(block, kRecBlockSamples);
    EXPECT_FALSE(rec_is_recording());
    rec_flush();
    EXPECT_EQ(std::filesystem::file_size("rec/t.wav"), 44u + 420);

    CRecorderParametersDlg off;
    off.enable()->setChecked(false);
    off.OnOK();
    EXPECT_EQ(db_recorder_enabled(), 0);
    EXPECT_FALSE(rec_is_enabled());
}

TEST_F(RecorderParametersDlg, RefusedPeriodsKeepTheDialogOpenAndTheOldSettings) {
    for (const char* period : {"86401", "-1", "ten", ""}) {
        SCOPED_TRACE(period);
        dlg_test_boxes().clear();
        CRecorderParametersDlg dlg;
        dlg.enable()->setChecked(true);
        dlg.path()->setText("new/");
        dlg.period()->setText(period);
        dlg.OnOK();
        EXPECT_NE(dlg.result(), QDialog::Accepted);
        ASSERT_EQ(dlg_test_boxes().size(), 1u);
        EXPECT_EQ(dlg_test_boxes()[0].text, "Enter a whole number from 0 to 86400.");
        EXPECT_EQ(dlg_test_boxes()[0].caption, "Recorder Parameters");
        EXPECT_EQ(db_recorder_enabled(), 0);
        EXPECT_STREQ(db_recorder_path(), "old/");
        EXPECT_EQ(db_get_recorder_max(), 30);
        EXPECT_FALSE(rec_is_enabled());
    }
    CRecorderParametersDlg top;
    top.period()->setText("86400");
    top.OnOK();
    EXPECT_EQ(top.result(), QDialog::Accepted);
    EXPECT_EQ(db_get_recorder_max(), 86400);
}

TEST_F(RecorderParametersDlg, OpenerRunsTheDialogModallyAndCancelChangesNothing) {
    QString seen;
    QTimer::singleShot(0, [&] {
        if (auto* d = qobject_cast<CRecorderParametersDlg*>(QApplication::activeModalWidget())) {
            seen = d->windowTitle();
            d->enable()->setChecked(true);
            d->period()->setText("99");
            d->reject();
        }
    });
    dlg_open_recorder_parameters(nullptr);
    EXPECT_EQ(seen.toStdString(), "Recorder Parameters");
    EXPECT_EQ(db_recorder_enabled(), 0);
    EXPECT_EQ(db_get_recorder_max(), 30);
    EXPECT_FALSE(rec_is_enabled());
}

}  // namespace
