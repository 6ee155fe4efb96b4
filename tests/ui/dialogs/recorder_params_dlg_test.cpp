// "Recorder Parameters": what OK does to the settings and the running
// recorder, and the periods it refuses.
#include <QCheckBox>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "audio/rec.h"
#include "core/db.h"
#include "ui/dialogs/recorder_params_dlg.h"
#include "ui/ui_test_support.h"

namespace {

class RecorderParametersDlg : public ::testing::Test {
protected:
    void SetUp() override {
        db_default_all();
        db_disable_recorder();
        db_set_recorder_path("old/");
        db_set_recorder_max(30);
        rec_init();
        CRecorderParametersDlg::set_warning_sink([this](const QString& t) { warnings.push_back(t.toStdString()); });
    }
    void TearDown() override {
        CRecorderParametersDlg::set_warning_sink(nullptr);
        rec_stop();
        rec_flush();
        rec_disable();
    }
    ScopedWorkDir dir;
    std::vector<std::string> warnings;
};

TEST_F(RecorderParametersDlg, ShowsTheStoredSettings) {
    db_enable_recorder();
    CRecorderParametersDlg dlg;
    EXPECT_TRUE(dlg.enable()->isChecked());
    EXPECT_EQ(dlg.path()->text(), "old/");
    EXPECT_EQ(dlg.period()->text(), "30");
    dlg.resize(dlg.sizeHint());
    const QString shot = "/tmp/recorder_params_dlg.png";
    EXPECT_TRUE(dlg.grab().save(shot));
}

TEST_F(RecorderParametersDlg, OkStoresAndAppliesTogether) {
    std::filesystem::create_directory("rec");
    CRecorderParametersDlg dlg;
    dlg.enable()->setChecked(true);
    dlg.path()->setText("rec/");
    dlg.period()->setText("0");
    dlg.OnOK();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_TRUE(warnings.empty());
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
    struct Case {
        const char* period;
        const char* warning;
    } cases[] = {
        {"86401", "Please enter an integer between 0 and 86400."},
        {"-1", "Please enter an integer between 0 and 86400."},
        {"ten", "Please enter an integer."},
        {"", "Please enter an integer."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.period);
        warnings.clear();
        CRecorderParametersDlg dlg;
        dlg.enable()->setChecked(true);
        dlg.path()->setText("new/");
        dlg.period()->setText(c.period);
        dlg.OnOK();
        EXPECT_NE(dlg.result(), QDialog::Accepted);
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_EQ(warnings[0], c.warning);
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

}  // namespace
