// "Radio 1 Custom Port Parameters": what it shows, what OK stores and
// refuses, and that the GENERIC ICOM set-up then opens its line with the
// stored settings.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

#include <gtest/gtest.h>

#include "core/db.h"
#include "radio/radio.h"
#include "ui/dialogs/custom_port_dlg.h"
#include "ui/dialogs/radio_dlg_test_support.h"

namespace {

using CustomPortTest = DialogTest;

TEST_F(CustomPortTest, ShowsTheStoredSettings) {
    StationConfig* c = db_config();
    c->custom_port = 1;
    std::snprintf(c->port_note, sizeof c->port_note, "%s", "IC-7200 on the USB cable");
    c->civ_address = 0x0A;
    c->custom_baud = 19200;
    c->custom_data_bits = '7';
    c->custom_parity = 'E';
    c->custom_stop_bits = '2';
    CCustomPortDlg d;
    EXPECT_TRUE(d.use_custom()->isChecked());
    EXPECT_EQ(d.setup_note()->text(), "IC-7200 on the USB cable");
    EXPECT_EQ(d.radio_address()->text(), "0A");
    EXPECT_EQ(d.baud_rate()->currentText(), "19200");
    EXPECT_EQ(d.baud_rate()->currentIndex(), 4);  // the baud list keeps its order
    EXPECT_EQ(d.data_bits()->currentText(), "7");
    EXPECT_EQ(d.parity()->currentText(), "E");
    EXPECT_EQ(d.parity()->itemText(0), "E");  // the other lists are sorted
    EXPECT_EQ(d.stop_bits()->currentText(), "2");
    // A baud rate the list does not hold is shown as it is.
    c->custom_baud = 300;
    CCustomPortDlg other;
    EXPECT_EQ(other.baud_rate()->currentIndex(), -1);
    EXPECT_EQ(other.baud_rate()->currentText(), "300");
}

TEST_F(CustomPortTest, OkStoresEveryFieldWhateverTheFlagSays) {
    struct Case {
        const char* address;
        int stored;
    };
    const Case cases[] = {{"FF", 255}, {"58", 0x58}, {"a", 10}, {"", 0}, {"zz", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        CCustomPortDlg d;
        d.use_custom()->setChecked(false);
        d.setup_note()->setText("spare radio");
        d.radio_address()->setText(c.address);
        d.baud_rate()->setEditText("4800");
        d.data_bits()->setEditText("8");
        d.parity()->setEditText("O");
        d.stop_bits()->setEditText("1");
        d.OnOK();
        EXPECT_EQ(d.result(), QDialog::Accepted);
        const StationConfig* s = db_config();
        EXPECT_EQ(s->civ_address, c.stored);
        EXPECT_STREQ(s->port_note, "spare radio");
        EXPECT_EQ(s->custom_baud, 4800);
        EXPECT_EQ(s->custom_data_bits, '8');
        EXPECT_EQ(s->custom_parity, 'O');
        EXPECT_EQ(s->custom_stop_bits, '1');
        EXPECT_EQ(s->custom_port, 0);
    }
}

TEST_F(CustomPortTest, OverLongTextsAreRefusedAndNothingIsStored) {
    struct Case {
        const char* field;
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"address", "1FF", "Please enter no more than 2 characters."},
        {"note", "0123456789012345678901234567890123456789", "Please enter no more than 39 characters."},
        {"baud", "12345678901", "Please enter no more than 10 characters."},
        {"parity", "NO", "Please enter no more than 1 characters."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        const StationConfig before = *db_config();
        CCustomPortDlg d;
        d.use_custom()->setChecked(true);
        if (std::string(c.field) == "address") d.radio_address()->setText(c.text);
        if (std::string(c.field) == "note") d.setup_note()->setText(c.text);
        if (std::string(c.field) == "baud") d.baud_rate()->setEditText(c.text);
        if (std::string(c.field) == "parity") d.parity()->setEditText(c.text);
        BoxSeen seen;
        answer_next_box(&seen);
        d.OnOK();
        EXPECT_EQ(seen.text.toStdString(), c.message);
        EXPECT_EQ(d.result(), 0);
        EXPECT_EQ(std::memcmp(&before, db_config(), sizeof before), 0);
    }
}

// The line-setting lists take only their own values and the baud rate
// only a number: a stray key would make a line setting no port opens.
TEST_F(CustomPortTest, ListsTakeOnlyTheirOwnValues) {
    struct Case {
        const char* field;
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"parity", "X", "\"X\" is not one of the choices: choose one from the list."},
        {"parity", "n", "\"n\" is not one of the choices: choose one from the list."},
        {"data", "9", "\"9\" is not one of the choices: choose one from the list."},
        {"stop", "3", "\"3\" is not one of the choices: choose one from the list."},
        {"baud", "fast", "\"fast\" is not a number: choose one from the list or type one."},
        {"baud", "96OO", "\"96OO\" is not a number: choose one from the list or type one."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + c.text);
        const StationConfig before = *db_config();
        CCustomPortDlg d;
        QComboBox* box = std::string(c.field) == "parity" ? d.parity()
                         : std::string(c.field) == "data" ? d.data_bits()
                         : std::string(c.field) == "stop" ? d.stop_bits()
                                                          : d.baud_rate();
        box->setEditText(c.text);
        BoxSeen seen;
        answer_next_box(&seen);
        d.OnOK();
        EXPECT_EQ(seen.text.toStdString(), c.message);
        EXPECT_EQ(d.result(), 0);
        EXPECT_EQ(box->currentText().toStdString(), c.text);
        EXPECT_EQ(std::memcmp(&before, db_config(), sizeof before), 0);
    }
    // A baud rate the list does not offer is still a number it takes.
    CCustomPortDlg d;
    d.baud_rate()->setEditText("14400");
    d.parity()->setCurrentText("E");
    d.OnOK();
    EXPECT_EQ(db_config()->custom_baud, 14400);
    EXPECT_EQ(db_config()->custom_parity, 'E');
}

TEST_F(CustomPortTest, TheNextGenericIcomSetUpOpensTheLineWithTheStoredSettings) {
    TestPty& pty = cat_on_pty();
    radio_cat_port().set_port_open(false);
    db_config()->radio_model = 1;  // GENERIC ICOM
    CCustomPortDlg d;
    // A pseudo-terminal keeps the speed and the stop bits (it refuses
    // other character sizes and parity).
    d.baud_rate()->setEditText("19200");
    d.data_bits()->setEditText("8");
    d.parity()->setEditText("N");
    d.stop_bits()->setEditText("2");
    d.OnOK();
    radio_setup();
    ASSERT_TRUE(radio_cat_port().port_open()) << radio_cat_port().last_error();
    EXPECT_EQ(radio_cat_port().settings(), "19200,N,8,2");
    std::string stty = test_run_command("stty -F " + pty.slave_path() + " -a");
    EXPECT_NE(stty.find("speed 19200 baud"), std::string::npos) << stty;
    EXPECT_NE(stty.find(" cstopb"), std::string::npos) << stty;
}

TEST_F(CustomPortTest, CancelStoresNothing) {
    const StationConfig before = *db_config();
    CCustomPortDlg d;
    d.radio_address()->setText("7F");
    d.reject();
    EXPECT_EQ(std::memcmp(&before, db_config(), sizeof before), 0);
}

TEST_F(CustomPortTest, Screenshot) {
    CCustomPortDlg d;
    EXPECT_FALSE(QImage(QString::fromStdString(save_dialog_shot(&d, "dlg-custom-port"))).isNull());
}

}  // namespace
