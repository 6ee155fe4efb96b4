// "FS-1052 Options": the controls the stored settings open with, the
// range checks that keep the dialog open with nothing stored, and what OK
// stores, hands to the data link and shows on the status bar.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "datalink/bridge.h"
#include "datalink/bridge_link.h"
#include "dlg_fixture.h"
#include "ui/dialogs/fs1052_options_dlg.h"
#include "ui/ui_status.h"

namespace {

using Dlg = CFs1052OptionsDlg;

class Fs1052OptionsTest : public DialogFixture {
protected:
    void SetUp() override {
        DialogFixture::SetUp();
        // A link holding other settings than the database, to see them arrive.
        bridge_set_parameters(0, 0, 3, 7, 200, 20, 0, 0, 9, 75);
    }
    static bool same(const Fs1052Parameters& a, const Fs1052Parameters& b) {
        return std::memcmp(&a, &b, sizeof a) == 0;
    }
};

TEST_F(Fs1052OptionsTest, ANewDatabaseIsRefusedUntilTransmissionsAreGiven) {
    const Fs1052Parameters before = db_config()->fs1052;
    Dlg d;
    d.OnInitDialog();
    EXPECT_TRUE(d.negotiate_check()->isChecked());
    EXPECT_TRUE(d.immediate_check()->isChecked());
    EXPECT_EQ(d.frame_size_edit()->text(), "100");
    EXPECT_EQ(d.retry_edit()->text(), "10");
    EXPECT_TRUE(d.arq_button(1)->isChecked());         // Variable
    EXPECT_TRUE(d.interleave_button(1)->isChecked());  // Short
    EXPECT_FALSE(d.arq_button(2)->isEnabled());        // Circuit
    EXPECT_EQ(d.broadcast_rate_box()->currentText(), "300S");
    EXPECT_EQ(d.transmissions_edit()->text(), "0");
    EXPECT_EQ(d.min_rate_box()->currentText(), "150 BPS");

    d.ok_button()->click();
    EXPECT_NE(d.result(), QDialog::Accepted);
    ASSERT_EQ(dlg_test_boxes().size(), 1u);
    EXPECT_EQ(dlg_test_boxes()[0].text, "Enter a whole number from 1 to 50.");
    EXPECT_TRUE(same(db_config()->fs1052, before));
    EXPECT_EQ(bridge_link().parameters().bytes_per_frame, 200);

    d.transmissions_edit()->setText("3");
    d.ok_button()->click();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(db_config()->fs1052.broadcast_count, 3);
}

TEST_F(Fs1052OptionsTest, NumbersOutsideTheirRangesAreRefusedAndNothingIsStored) {
    enum Field { FRAME, RETRY, TRANSMISSIONS };
    const struct {
        Field field;
        const char* text;
        bool accepted;
        const char* warning;
    } cases[] = {
        {FRAME, "55", false, "Enter a whole number from 56 to 1023."},
        {FRAME, "56", true, ""},
        {FRAME, "1023", true, ""},
        {FRAME, "1024", false, "Enter a whole number from 56 to 1023."},
        {FRAME, "abc", false, "Enter a whole number from 56 to 1023."},
        {FRAME, "", false, "Enter a whole number from 56 to 1023."},
        {RETRY, "0", false, "Enter a whole number from 1 to 100."},
        {RETRY, "1", true, ""},
        {RETRY, "100", true, ""},
        {RETRY, "101", false, "Enter a whole number from 1 to 100."},
        {TRANSMISSIONS, "1", true, ""},
        {TRANSMISSIONS, "50", true, ""},
        {TRANSMISSIONS, "51", false, "Enter a whole number from 1 to 50."},
        {TRANSMISSIONS, "-1", false, "Enter a whole number from 1 to 50."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        db_default_config();
        dlg_test_boxes().clear();
        const Fs1052Parameters before = db_config()->fs1052;
        Dlg d;
        d.OnInitDialog();
        d.transmissions_edit()->setText("2");
        QLineEdit* edit = c.field == FRAME   ? d.frame_size_edit()
                          : c.field == RETRY ? d.retry_edit()
                                             : d.transmissions_edit();
        edit->setText(c.text);
        d.ok_button()->click();
        EXPECT_EQ(d.result() == QDialog::Accepted, c.accepted);
        if (c.accepted) {
            EXPECT_TRUE(dlg_test_boxes().empty());
        } else {
            ASSERT_EQ(dlg_test_boxes().size(), 1u);
            EXPECT_EQ(dlg_test_boxes()[0].text, c.warning);
            EXPECT_TRUE(same(db_config()->fs1052, before));
        }
    }
}

TEST_F(Fs1052OptionsTest, OkStoresTheChoicesAndHandsAllTenToTheDataLink) {
    db_config()->fs1052.trace = 1;  // belongs to the tracing dialog: passed on unchanged
    Dlg d;
    d.OnInitDialog();
    d.immediate_check()->setChecked(false);
    d.negotiate_check()->setChecked(false);
    d.frame_size_edit()->setText("512");
    d.retry_edit()->setText("7");
    d.arq_button(0)->click();         // Fixed
    d.interleave_button(0)->click();  // Long
    d.broadcast_rate_box()->setCurrentText("1200L");
    d.transmissions_edit()->setText("4");
    d.min_rate_box()->setEditText("600 BPS");
    d.ok_button()->click();
    ASSERT_EQ(d.result(), QDialog::Accepted);

    const Fs1052Parameters& s = db_config()->fs1052;
    EXPECT_EQ(s.immediate_mode, 0);
    EXPECT_EQ(s.negotiate_mode, 0);
    EXPECT_EQ(s.arq_mode, 3);
    EXPECT_EQ(s.start_mode, 7);
    EXPECT_EQ(s.bytes_per_frame, 512);
    EXPECT_EQ(s.retries, 7);
    EXPECT_EQ(s.trace, 1);
    EXPECT_EQ(s.broadcast_rate, 9);
    EXPECT_EQ(s.broadcast_count, 4);
    EXPECT_EQ(s.min_arq_rate, 600);

    const Fs1052LinkSettings& l = bridge_link().parameters();
    const std::int32_t got[10] = {l.immediate_mode,          l.negotiation_mode, l.arq_mode, l.start_mode,
                                  l.bytes_per_frame,         l.retries,          l.trace,    l.broadcast_rate,
                                  l.broadcast_transmissions, l.min_arq_rate};
    const std::int32_t want[10] = {0, 0, 3, 7, 512, 7, 1, 9, 4, 600};
    EXPECT_TRUE(std::equal(got, got + 10, want));

    EXPECT_EQ(ui_status_text(PANE_BROADCAST_COUNT), "BRDT=4");
    EXPECT_EQ(ui_status_text(PANE_BROADCAST_RATE), " BRD1200L ");
    EXPECT_EQ(ui_status_text(PANE_IMMEDIATE), " ");
    EXPECT_EQ(ui_status_text(PANE_NEGOTIATE), " ");
    EXPECT_EQ(ui_status_text(PANE_ARQ_MODE), "F");
    EXPECT_EQ(ui_status_text(PANE_START_MODE), "L");
    EXPECT_EQ(ui_status_text(PANE_MIN_RATE), "MIN=600");
    EXPECT_EQ(ui_status_text(PANE_FRAME_SIZE), "FS=512");
    EXPECT_EQ(ui_status_text(PANE_RETRIES), "RC=7");
}

TEST_F(Fs1052OptionsTest, TextsThatNameNoRateLeaveTheStoredRates) {
    // 2400V is not offered: the box opens empty and OK keeps it.
    db_config()->fs1052.broadcast_rate = 12;
    db_config()->fs1052.min_arq_rate = 300;
    db_config()->fs1052.broadcast_count = 2;
    Dlg d;
    d.OnInitDialog();
    EXPECT_EQ(d.broadcast_rate_box()->currentIndex(), -1);
    // The minimum rate box takes only its own rates: a rate it does not
    // offer is refused, the dialog stays open.
    for (const char* typed : {"450 BPS", "600", "x"}) {
        SCOPED_TRACE(typed);
        dlg_test_boxes().clear();
        d.min_rate_box()->setEditText(typed);
        d.ok_button()->click();
        EXPECT_NE(d.result(), QDialog::Accepted);
        ASSERT_EQ(dlg_test_boxes().size(), 1u);
        EXPECT_EQ(dlg_test_boxes()[0].text,
                  std::string("\"") + typed + "\" is not one of the choices: choose one from the list.");
        EXPECT_EQ(db_config()->fs1052.min_arq_rate, 300);
    }
    d.min_rate_box()->setEditText("300 BPS");
    d.ok_button()->click();
    ASSERT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(db_config()->fs1052.broadcast_rate, 12);
    EXPECT_EQ(db_config()->fs1052.min_arq_rate, 300);
    EXPECT_EQ(bridge_link().parameters().min_arq_rate, 300);
    EXPECT_EQ(bridge_link().parameters().broadcast_rate, 12);
    EXPECT_EQ(bridge_link().parameters().bytes_per_frame, 100);
}

TEST_F(Fs1052OptionsTest, StoredModesWithoutAButtonOpenWithNoneAndAreKept) {
    db_config()->fs1052.arq_mode = 1;  // BROADCAST
    db_config()->fs1052.start_mode = 4;
    db_config()->fs1052.min_arq_rate = 999;
    db_config()->fs1052.broadcast_count = 1;
    Dlg d;
    d.OnInitDialog();
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(d.arq_button(i)->isChecked());
    for (int i = 0; i < 2; ++i) EXPECT_FALSE(d.interleave_button(i)->isChecked());
    EXPECT_EQ(d.min_rate_box()->currentText(), "300 BPS");
    d.ok_button()->click();
    EXPECT_EQ(db_config()->fs1052.arq_mode, 1);
    EXPECT_EQ(db_config()->fs1052.start_mode, 4);
    EXPECT_EQ(db_config()->fs1052.min_arq_rate, 300);
}

TEST_F(Fs1052OptionsTest, Screenshot) {
    Dlg d;
    d.OnInitDialog();
    screenshot(&d, "fs1052_options");
}

}  // namespace
