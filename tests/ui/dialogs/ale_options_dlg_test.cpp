// The ALE options dialog with its real controls, offscreen: OK stores what
// the operator entered, refuses what breaks a rule without storing
// anything, saves the database and sets the radio up again.
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "core/db.h"
#include "radio/radio.h"
#include "ui/dialogs/ale_options_dlg.h"
#include "ui/dialogs/custom_port_dlg.h"
#include "ui/dialogs/dll_radio_dlg.h"
#include "ui/dialogs/radio_dlg_test_support.h"

namespace {

class OptionsTest : public DialogTest {
protected:
    CAleOptionsDlg& open() {
        dlg_ = std::make_unique<CAleOptionsDlg>();
        return *dlg_;
    }
    // The whole settings block but what the save and the radio set-up
    // write themselves (trace switches, set-up flag, port in use).
    static std::vector<std::uint8_t> settings_bytes() {
        StationConfig c = *db_config();
        std::memset(c.trace, 0, sizeof c.trace);
        c.fs1052.trace = 0;
        c.radio_setup_flag = 0;
        c.cat_port_in_use = 0;
        const auto* p = reinterpret_cast<const std::uint8_t*>(&c);
        return std::vector<std::uint8_t>(p, p + sizeof c);
    }
    // Offset of the first byte that differs, -1 when none.
    static long first_difference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
        for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
            if (a[i] != b[i]) return static_cast<long>(i);
        }
        return a.size() == b.size() ? -1 : static_cast<long>(std::min(a.size(), b.size()));
    }
    std::unique_ptr<CAleOptionsDlg> dlg_;
};

TEST_F(OptionsTest, OkWithoutAChangeKeepsEverySettingAndSavesAndSetsTheRadioUp) {
    struct Case {
        int model;
        const char* shown;
    };
    // Named values, also those the list does not hold and must show typed.
    const Case cases[] = {{118, "NONE"},    {29, "IC781"},    {58, "SGC-2000"},
                          {116, "DRAKER8"}, {120, "GENERIC"}, {63, "FT817"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        std::filesystem::remove("ALE.DAT");
        StationConfig* cfg = db_config();
        cfg->radio_model = c.model;
        cfg->motd[0] = '\0';
        std::snprintf(cfg->motd, sizeof cfg->motd, "%s", "Good morning, station");
        cfg->twa_s = 300;
        cfg->tuner_choice = 1;  // "LDG AT-200PC": AT200PC
        cfg->tuner_type = 1;
        cfg->antsw_choice = 4;  // "ACOM 2000S"
        cfg->antsw_type = 4;
        cfg->radio_port = 3;
        cfg->trace[TRACE_STATES] = 1;
        const std::vector<std::uint8_t> before = settings_bytes();
        open();
        EXPECT_EQ(dlg_->radio_type()->currentText(), c.shown);
        dlg_->OnOK();
        EXPECT_EQ(dlg_->result(), QDialog::Accepted);
        EXPECT_EQ(first_difference(settings_bytes(), before), -1);
        EXPECT_EQ(db_config()->trace[TRACE_STATES], 0);
        EXPECT_TRUE(std::filesystem::exists("ALE.DAT"));
    }
}

TEST_F(OptionsTest, OkRunsTheRadioSetUpOnTheStoredPortAndModel) {
    TestPty& pty = cat_on_pty();
    radio_cat_port().set_port_open(false);
    open();
    dlg_->radio_type()->setEditText("FT817");
    dlg_->number("Radio 1 Comm Port")->setText(QString::number(kPtyPort));
    dlg_->check("Use DTR for PTT")->setChecked(true);
    dlg_->OnOK();
    EXPECT_EQ(db_get_radio_model(), 63);
    ASSERT_TRUE(radio_cat_port().port_open()) << radio_cat_port().last_error();
    EXPECT_EQ(radio_cat_port().settings(), "38400,N,8,2");
    std::string stty = test_run_command("stty -F " + pty.slave_path() + " -a");
    EXPECT_NE(stty.find("speed 38400 baud"), std::string::npos) << stty;
    // "Use DTR for PTT" leaves the DTR line to the keying.
    EXPECT_FALSE(radio_cat_port().dtr_enable());

    open();
    dlg_->check("Use DTR for PTT")->setChecked(false);
    dlg_->OnOK();
    EXPECT_TRUE(radio_cat_port().dtr_enable());
}

TEST_F(OptionsTest, RadioTypeTextsTurnIntoModels) {
    struct Case {
        const char* typed;
        int model;
        const char* shown_next;
    };
    const Case cases[] = {
        {"SGC2000", 58, "SGC-2000"}, {"R8B", 116, "DRAKER8"},         {"FT100", 118, "NONE"},
        {"K2_100", 0, "UNKNOWN"},    {"DLL-RADIO", 121, "DLL-RADIO"}, {"GENERIC ICOM", 1, "GENERIC ICOM"},
        {"UNKNOWN", 0, "UNKNOWN"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        open();
        dlg_->radio_type()->setEditText(c.typed);
        dlg_->OnOK();
        EXPECT_EQ(db_get_radio_model(), c.model);
        open();
        EXPECT_EQ(dlg_->radio_type()->currentText(), c.shown_next);
    }
    // The values without a name show as "UNKNOWN" and are stored as 0.
    db_config()->radio_model = 46;
    open();
    EXPECT_EQ(dlg_->radio_type()->currentText(), "UNKNOWN");
    dlg_->OnOK();
    EXPECT_EQ(db_get_radio_model(), 0);
}

// The box takes only its own values: a text that names no radio type (a
// stray key, the wrong case, a trailing blank, nothing) is refused with a
// warning that names it, the dialog stays open and nothing is stored.
TEST_F(OptionsTest, RadioTypeThatNamesNoModelIsRefused) {
    db_config()->radio_model = 63;  // FT817
    for (const char* typed : {"FT817x", "ft817", "FT817 ", "", "x"}) {
        SCOPED_TRACE(std::string("\"") + typed + "\"");
        open();
        dlg_->radio_type()->setEditText(typed);
        BoxSeen seen;
        answer_next_box(&seen);
        dlg_->OnOK();
        EXPECT_TRUE(seen.shown);
        EXPECT_EQ(seen.text.toStdString(),
                  std::string("\"") + typed + "\" is not one of the choices: choose one from the list.");
        EXPECT_EQ(dlg_->result(), 0);  // still open
        EXPECT_EQ(dlg_->radio_type()->currentText().toStdString(), typed);
        EXPECT_EQ(db_get_radio_model(), 63);
    }
    // A stray key pressed in the box is caught the same way.
    open();
    dlg_->show();
    QTest::keyClick(dlg_->radio_type(), Qt::Key_Q);
    BoxSeen seen;
    answer_next_box(&seen);
    dlg_->OnOK();
    EXPECT_TRUE(seen.shown);
    EXPECT_EQ(db_get_radio_model(), 63);
}

TEST_F(OptionsTest, ListHoldsItsNamesInItsOwnOrder) {
    open();
    QComboBox* box = dlg_->radio_type();
    ASSERT_EQ(box->count(), 108);
    EXPECT_EQ(box->itemText(0), "NONE");
    EXPECT_EQ(box->itemText(49), "K2_100");
    EXPECT_EQ(box->itemText(107), "WJ8711");
    // Every name the list offers stores a model whose name shows it again,
    // but for the three spellings of its own.
    for (int i = 0; i < box->count(); ++i) {
        const std::string name = box->itemText(i).toStdString();
        const int model = CAleOptionsDlg::model_from_name(name);
        if (name == "K2_100") {
            EXPECT_EQ(model, 0);
        } else if (name != "SGC2000" && name != "R8B") {
            EXPECT_NE(model, 0) << name;
        }
    }
    // A stored model the list holds is selected in it.
    db_config()->radio_model = 71;
    open();
    EXPECT_EQ(dlg_->radio_type()->currentIndex(), 14);
    EXPECT_EQ(dlg_->radio_type()->currentText(), "FT1000MP");
}

// A field that breaks its rule keeps the dialog open, stores nothing, names
// the rule and gets the focus; the first failing field in the dialog's
// order is the one reported.
TEST_F(OptionsTest, RefusedFieldsStoreNothing) {
    struct Case {
        const char* field;  // caption of a number field, or "radio type" / "MOTD"
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"DBM Retries", "31", "Please enter an integer between 0 and 30."},
        {"PTTD ms", "2", "Please enter an integer between 3 and 100000."},
        {"Sync Errors", "3", "Please enter an integer between 0 and 2."},
        {"Frame Errors", "-1", "Please enter an integer between 0 and 3."},
        {"TWA", "abc", "Please enter an integer between 0 and 1000."},
        {"TWA", "", "Please enter an integer between 0 and 1000."},
        {"TWA", "12x", "Please enter an integer between 0 and 1000."},
        {"Listen time ", "86401", "Please enter an integer between 1 and 86400."},
        {"Radio 1 Comm Port", "0", "Please enter an integer between 1 and 9."},
        {"ANT SW Comm Port", "10", "Please enter an integer between 0 and 9."},
        {"Sounding Period", "0", "Please enter an integer between 1 and 300."},
        {"Call Attempts", "99999999999999999999", "Please enter an integer between 1 and 5."},
        {"radio type", "ABCDEFGHIJKLMNOP", "Please enter no more than 15 characters."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " = " + c.text);
        std::filesystem::remove("ALE.DAT");
        const std::vector<std::uint8_t> before = settings_bytes();
        open();
        dlg_->show();
        dlg_->check("Allcalls")->setChecked(true);  // a change that must not be stored
        QWidget* control = nullptr;
        if (std::strcmp(c.field, "radio type") == 0) {
            dlg_->radio_type()->setEditText(c.text);
            control = dlg_->radio_type();
        } else {
            QLineEdit* e = dlg_->number(c.field);
            ASSERT_NE(e, nullptr);
            e->setText(c.text);
            control = e;
        }
        BoxSeen seen;
        answer_next_box(&seen);
        dlg_->OnOK();
        EXPECT_TRUE(seen.shown);
        EXPECT_EQ(seen.text.toStdString(), c.message);
        EXPECT_EQ(seen.title, "MIL-STD-188-141A Options");
        EXPECT_EQ(dlg_->result(), 0);  // still open
        QWidget* focus = dlg_->focusWidget();
        EXPECT_TRUE(focus == control || control->isAncestorOf(focus));
        EXPECT_EQ(first_difference(settings_bytes(), before), -1);
        EXPECT_FALSE(std::filesystem::exists("ALE.DAT"));
    }
    // Two bad fields: the one checked first is named.
    open();
    dlg_->number("TWA")->setText("5000");
    dlg_->number("DBM Retries")->setText("99");
    BoxSeen seen;
    answer_next_box(&seen);
    dlg_->OnOK();
    EXPECT_EQ(seen.text, "Please enter an integer between 0 and 30.");
}

TEST_F(OptionsTest, ValuesGoInAsEntered) {
    ChannelRecord ch{};
    ch.rx_freq = ch.tx_freq = 7000000;
    db_put_channel(&ch, 5);
    db_channel(5)->sound_countdown = 20;
    db_channel(6)->sound_countdown = 3;
    open();
    dlg_->number("DBM Retries")->setText("0");
    dlg_->number("Resound Period")->setText(" 0 ");
    dlg_->number("TX Audio Level")->setText("255");
    dlg_->number("PTTD ms")->setText("100000");
    dlg_->number("Sounding Period")->setText("5");
    dlg_->number("ATU Tune Words")->setText("27");
    dlg_->check("Display Bad Data ")->setChecked(true);
    dlg_->check("LQA")->setChecked(false);
    dlg_->motd()->setText("de Station 1: qrv 24h, \"ALE\" on 7 MHz");
    dlg_->scan_rate()->button(2)->click();
    dlg_->OnOK();
    const StationConfig* c = db_config();
    EXPECT_EQ(c->dbm_retries, 0);
    EXPECT_EQ(c->resound_after_min, 0);
    EXPECT_EQ(c->txal, 31) << "the stored level is 0..31";
    EXPECT_EQ(c->pttd_ms, 100000);
    EXPECT_EQ(c->sound_every_min, 5);
    EXPECT_EQ(c->atu_tune_words, 27);
    EXPECT_EQ(c->display_bad_data, 1);
    EXPECT_EQ(c->lqa, 0);
    EXPECT_STREQ(c->motd, "de Station 1: qrv 24h, \"ALE\" on 7 MHz");
    EXPECT_EQ(c->scan_rate, 2);
    // The new sounding period lowers the countdowns that are not below it.
    EXPECT_EQ(db_channel(5)->sound_countdown, 4);
    EXPECT_EQ(db_channel(6)->sound_countdown, 3);
}

TEST_F(OptionsTest, MotdStopsAtNinetyCharacters) {
    open();
    dlg_->motd()->setText(QString(100, 'M'));
    dlg_->OnOK();
    EXPECT_EQ(std::strlen(db_config()->motd), 90u);
}

TEST_F(OptionsTest, TunerAndAntennaSwitchTypesFollowTheChosenButtons) {
    struct Case {
        int atu_button;
        int tuner_type;
        int antsw_button;
        int antsw_type;
    };
    const Case cases[] = {
        {0, 0, 0, 0}, {1, 1, 3, 3}, {2, 2, 5, 5},  // "NONE" is TunerType 2
        {3, 3, 6, 6}, {4, 4, 7, 0}, {8, 0, 1, 1},  // hidden buttons keep their index
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.atu_button);
        db_config()->tuner_choice = c.atu_button;
        db_config()->antsw_choice = c.antsw_button;
        open();
        EXPECT_EQ(dlg_->atu_type()->checkedId(), c.atu_button);
        EXPECT_EQ(dlg_->antenna_switch()->checkedId(), c.antsw_button);
        dlg_->OnOK();
        EXPECT_EQ(db_config()->tuner_choice, c.atu_button);
        EXPECT_EQ(db_get_tuner_type(), c.tuner_type);
        EXPECT_EQ(db_config()->antsw_choice, c.antsw_button);
        EXPECT_EQ(db_get_antenna_switch_type(), c.antsw_type);
    }
    // A stored index no button has: nothing is chosen, OK stores -1.
    db_config()->tuner_choice = 12;
    open();
    EXPECT_EQ(dlg_->atu_type()->checkedId(), -1);
    dlg_->OnOK();
    EXPECT_EQ(db_config()->tuner_choice, -1);
    EXPECT_EQ(db_get_tuner_type(), 0);
}

TEST_F(OptionsTest, GreyedControlsCannotBeChangedButKeepTheirValues) {
    db_config()->lp = 1;
    open();
    EXPECT_FALSE(dlg_->check("LP")->isEnabled());
    EXPECT_TRUE(dlg_->check("LP")->isChecked());
    EXPECT_FALSE(dlg_->check("AQC Burst")->isEnabled());
    EXPECT_FALSE(dlg_->number("ATU Tune Level")->isEnabled());
    EXPECT_FALSE(dlg_->scan_rate()->button(3)->isEnabled());
    dlg_->OnOK();
    EXPECT_EQ(db_config()->lp, 1);
}

TEST_F(OptionsTest, ButtonsOpenTheirBoxes) {
    open();
    BoxSeen seen;
    answer_next_box(&seen);
    dlg_->at200pc_button()->click();
    EXPECT_EQ(seen.title, "AT200PC Configuration");
    EXPECT_EQ(seen.text, "AT200PC Configuration coming....");

    // "Radio 1 Comm Port" opens the custom port dialog, modally.
    QString title;
    QTimer::singleShot(0, [&] {
        if (auto* d = qobject_cast<CCustomPortDlg*>(QApplication::activeModalWidget())) {
            title = d->windowTitle();
            d->reject();
        }
    });
    dlg_->radio_port_button()->click();
    EXPECT_EQ(title, "Radio 1 Custom Port Parameters");

    // The template's hidden "DLL-RADIO" button asks for the library's name.
    QPushButton* dll = nullptr;
    for (QPushButton* b : dlg_->findChildren<QPushButton*>()) {
        if (b->text() == "DLL-RADIO") dll = b;
    }
    ASSERT_NE(dll, nullptr);
    dlg_->show();
    EXPECT_FALSE(dll->isVisible());
    title.clear();
    QTimer::singleShot(0, [&] {
        if (auto* d = qobject_cast<CDllRadioDlg*>(QApplication::activeModalWidget())) {
            title = d->windowTitle();
            d->reject();
        }
    });
    dll->click();
    EXPECT_EQ(title, "DLL Radio Filename");
}

TEST_F(OptionsTest, CancelStoresNothing) {
    const std::vector<std::uint8_t> before = settings_bytes();
    open();
    dlg_->check("Allcalls")->setChecked(true);
    dlg_->number("TWA")->setText("60");
    dlg_->reject();
    EXPECT_EQ(first_difference(settings_bytes(), before), -1);
    EXPECT_FALSE(std::filesystem::exists("ALE.DAT"));
}

TEST_F(OptionsTest, Screenshot) {
    open();
    std::string file = save_dialog_shot(dlg_.get(), "dlg-ale-options");
    EXPECT_FALSE(QImage(QString::fromStdString(file)).isNull());
}

}  // namespace
