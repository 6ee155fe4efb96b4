// Add, select and modify, delete a channel with the real widgets.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

#include "ui/dialogs/channel_dlg.h"
#include "ui/dialogs/dlg_test_support.h"

namespace {

using ChannelDlgTest = DlgTest;

std::vector<std::string> items(QComboBox* c) {
    std::vector<std::string> out;
    out.reserve(static_cast<std::size_t>(c->count()));
    for (int i = 0; i < c->count(); ++i) out.push_back(c->itemText(i).toStdString());
    return out;
}

TEST_F(ChannelDlgTest, AddStoresEveryFieldInTheFirstUnusedChannel) {
    add_own("ZULU");
    add_own("ALPHA");
    dlg_copy_field(db_config()->groups[8].label, "NIGHT");
    put_channel(1, 5000000, 5000000);
    OtherAddressRecord* other = add_other("K1ABC");
    other->cells[2].other = 5;  // an old measurement on the channel about to be taken

    CAddChannelDlg dlg;
    dlg.show();
    EXPECT_EQ(dlg.windowTitle(), "Add Channel");
    // Start: group captions from the labels, own addresses sorted, defaults.
    EXPECT_EQ(dlg.group[8]->text(), "NIGHT");
    EXPECT_EQ(dlg.group[0]->text(), "NO LABEL 0");
    EXPECT_EQ(items(dlg.own), (std::vector<std::string>{"ALPHA", "ZULU"}));
    EXPECT_EQ(dlg.own->currentText(), "");
    EXPECT_EQ(dlg.rx_mode->currentText(), "USB");
    EXPECT_EQ(dlg.usage->currentText(), "BOTH");
    EXPECT_EQ(dlg.permission->currentText(), "TXRX");
    EXPECT_EQ(dlg.tx_audio->text(), "10");
    EXPECT_EQ(dlg.focusWidget(), dlg.rx_freq);
    shoot(dlg, "add-channel");

    dlg.rx_freq->setText("7102500");
    dlg.tx_freq->setText("0");
    dlg.rx_mode->setEditText("LSB");
    dlg.usage->setEditText("DATA");
    dlg.permission->setEditText("TX");
    dlg.own->setEditText("ZULU");
    dlg.tx_audio->setText("55");
    dlg.key->setText("2");
    dlg.antenna->setText("3");
    dlg.attn->setChecked(true);
    dlg.atu->setChecked(true);
    dlg.group[0]->setChecked(true);
    dlg.group[8]->setChecked(true);
    dlg.group[15]->setChecked(true);
    press_ok(dlg);

    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.tx_freq->text(), "7102500");  // 0 took the RX frequency, also in the field
    const ChannelRecord& ch = *db_channel(2);
    EXPECT_EQ(ch.in_use, 1);
    EXPECT_EQ(ch.program, 1);
    EXPECT_EQ(ch.rx_freq, 7102500);
    EXPECT_EQ(ch.tx_freq, 7102500);
    EXPECT_EQ(ch.rx_mode, 0);
    EXPECT_EQ(ch.tx_mode, 1);
    EXPECT_EQ(ch.usage, kUsageData);
    EXPECT_EQ(ch.permission, kPermTx);
    EXPECT_EQ(ch.self_index, db_find_own("ZULU")->index);
    EXPECT_EQ(ch.tx_audio, 55);
    EXPECT_EQ(ch.key_index, 2);
    EXPECT_EQ(ch.antenna, 3);
    EXPECT_EQ(ch.attn, 1);
    EXPECT_EQ(ch.atu, 1);
    EXPECT_EQ(ch.groups, (1 << 0) | (1 << 8) | (1 << 15));
    EXPECT_EQ(ch.sound_countdown, 0);
    EXPECT_EQ(lqa_sinad(other->cells[2].other), kLqaNoSinad);
}

TEST_F(ChannelDlgTest, AddWithAnUnknownOwnAddressStoresIndexZeroAndAFullTableStoresNothing) {
    add_own("ALPHA");
    add_own("BRAVO");
    {
        CAddChannelDlg dlg;
        dlg.show();
        dlg.rx_freq->setText("3000000");
        dlg.own->setEditText("NOBODY");
        press_ok(dlg);
        EXPECT_EQ(db_channel(1)->in_use, 1);
        EXPECT_EQ(db_channel(1)->self_index, 0);
    }
    for (int n = 1; n < kDbChannels; ++n) put_channel(n, 4000000, 4000000);
    CAddChannelDlg dlg;
    dlg.show();
    dlg.rx_freq->setText("9999999");
    press_ok(dlg);
    EXPECT_FALSE(dlg.isVisible());  // closes without a message
    for (int n = 1; n < kDbChannels; ++n) ASSERT_EQ(db_channel(n)->rx_freq, 4000000);
}

struct Refusal {
    const char* field;
    const char* text;
    const char* warning;
};

QWidget* field_of(ChannelDlgBase& d, const std::string& f) {
    if (f == "rx") return d.rx_freq;
    if (f == "tx") return d.tx_freq;
    if (f == "audio") return d.tx_audio;
    if (f == "key") return d.key;
    if (f == "antenna") return d.antenna;
    if (f == "rxmode") return d.rx_mode;
    if (f == "txmode") return d.tx_mode;
    if (f == "usage") return d.usage;
    if (f == "permission") return d.permission;
    return d.own;
}

void set_field(ChannelDlgBase& d, const std::string& f, const char* text) {
    QWidget* w = field_of(d, f);
    if (auto* e = qobject_cast<QLineEdit*>(w)) e->setText(text);
    if (auto* c = qobject_cast<QComboBox*>(w)) c->setEditText(text);
}

bool has_focus_in(QWidget* dialog, QWidget* field) {
    QWidget* f = dialog->focusWidget();
    return f == field || (f != nullptr && field->isAncestorOf(f));
}

TEST_F(ChannelDlgTest, AddRefusesEachFieldOutsideItsRangeAndStoresNothing) {
    const Refusal cases[] = {
        {"rx", "1499999", "Please enter an integer between 1500000 and 1000000000."},
        {"rx", "1000000001", "Please enter an integer between 1500000 and 1000000000."},
        {"rx", "7 MHz", "Please enter an integer."},
        {"rx", "", "Please enter an integer."},
        {"tx", "-1", "Please enter an integer between 0 and 1000000000."},
        {"audio", "0", "Please enter an integer between 1 and 100."},
        {"audio", "101", "Please enter an integer between 1 and 100."},
        {"key", "5", "Please enter an integer between 0 and 4."},
        {"antenna", "11", "Please enter an integer between 0 and 10."},
        {"rxmode", "USBB", "Please enter no more than 3 characters."},
        {"txmode", "CW", "Please choose one of: LSB, USB."},
        {"usage", "ALL", "Please choose one of: BOTH, DATA, VOICE."},
        {"permission", "", "Please choose one of: RX, TX, TXRX."},
        {"own", "ABCDEFGHIJKLMNOP", "Please enter no more than 15 characters."},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " = \"" + c.text + "\"");
        ModalDriver driver;
        CAddChannelDlg dlg;
        dlg.show();
        dlg.rx_freq->setText("7000000");
        set_field(dlg, c.field, c.text);
        press_ok(dlg);
        EXPECT_TRUE(dlg.isVisible());
        ASSERT_EQ(driver.warnings().size(), 1u);
        EXPECT_EQ(driver.warnings()[0], c.warning);
        EXPECT_TRUE(has_focus_in(&dlg, field_of(dlg, c.field)));
        EXPECT_EQ(db_channel(1)->in_use, 0);
    }
}

// A channel in no group is never scanned: Add Channel starts with the scan
// group in use ticked, and only that one.
TEST_F(ChannelDlgTest, AddStartsWithTheScanGroupInUseTicked) {
    for (int current : {0, 5, 15}) {
        SCOPED_TRACE(current);
        db_config()->scan_group = current;
        CAddChannelDlg dlg;
        dlg.show();
        for (int g = 0; g < 16; ++g) EXPECT_EQ(dlg.group[static_cast<std::size_t>(g)]->isChecked(), g == current) << g;
        dlg.reject();
    }
}

TEST_F(ChannelDlgTest, ModifyLoadsTheRecordAndStoresTheEditedOne) {
    add_own("ALPHA");
    ChannelRecord r{};
    r.rx_freq = 40000000;  // added above HF by a command file
    r.tx_freq = 40000000;
    r.rx_mode = 2;  // CW: neither list entry
    r.tx_mode = 2;
    r.usage = kUsageVoice;
    r.permission = kPermRxOnly;
    r.self_index = 7;  // a slot not in use, holding an old name
    r.groups = (1 << 3) | (1 << 12);
    r.tx_audio = 0;
    r.key_index = 4;
    r.antenna = 9;
    r.atu = 1;
    db_put_channel(&r, 5);
    dlg_copy_field(db_own(7)->name, "OLDNAME");
    db_config()->sound_every_min = 45;

    CModifyChannelDlg dlg;
    dlg.m_channel = 5;
    dlg.show();
    EXPECT_EQ(dlg.rx_freq->text(), "40000000");
    EXPECT_EQ(dlg.rx_mode->currentText(), "");
    EXPECT_EQ(dlg.tx_mode->currentText(), "");
    EXPECT_EQ(dlg.usage->currentText(), "VOICE");
    EXPECT_EQ(dlg.permission->currentText(), "RX");
    EXPECT_EQ(dlg.own->currentText(), "OLDNAME");
    EXPECT_TRUE(dlg.group[3]->isChecked());
    EXPECT_TRUE(dlg.group[12]->isChecked());
    EXPECT_FALSE(dlg.group[0]->isChecked());
    EXPECT_TRUE(dlg.atu->isChecked());
    EXPECT_EQ(dlg.key->text(), "4");
    EXPECT_EQ(dlg.focusWidget(), dlg.rx_freq);

    ModalDriver driver;
    press_ok(dlg);  // 40 MHz cannot be stored from here
    EXPECT_TRUE(dlg.isVisible());
    ASSERT_EQ(driver.warnings().size(), 1u);
    EXPECT_EQ(driver.warnings()[0], "Please enter an integer between 0 and 30000000.");

    dlg.rx_freq->setText("1000000");  // below Add's lower limit: accepted here
    dlg.tx_freq->setText("0");
    dlg.tx_audio->setText("0");  // refused by Add, accepted here
    dlg.own->setEditText("ALPHA");
    dlg.usage->setEditText("DATA");
    dlg.group[3]->setChecked(false);
    dlg.group[15]->setChecked(true);
    press_ok(dlg);
    EXPECT_FALSE(dlg.isVisible());
    const ChannelRecord& ch = *db_channel(5);
    EXPECT_EQ(ch.rx_freq, 1000000);
    EXPECT_EQ(ch.tx_freq, 1000000);
    EXPECT_EQ(ch.rx_mode, 2);  // empty mode texts keep what the record holds
    EXPECT_EQ(ch.tx_mode, 2);
    EXPECT_EQ(ch.usage, kUsageData);
    EXPECT_EQ(ch.permission, kPermRxOnly);
    EXPECT_EQ(ch.self_index, db_find_own("ALPHA")->index);
    EXPECT_EQ(ch.groups, (1 << 12) | (1 << 15));
    EXPECT_EQ(ch.tx_audio, 0);
    EXPECT_EQ(ch.sound_countdown, 45);
    EXPECT_EQ(ch.in_use, 1);
}

TEST_F(ChannelDlgTest, ModifyingChannelZeroKeepsItInEveryGroupForBothUses) {
    put_channel(0, 7000000, 7000000, 0xFFFF);
    CModifyChannelDlg dlg;
    dlg.m_channel = 0;
    dlg.show();
    for (QCheckBox* g : dlg.group) g->setChecked(false);
    dlg.usage->setEditText("VOICE");
    press_ok(dlg);
    EXPECT_EQ(db_channel(0)->groups, 0xFFFF);
    EXPECT_EQ(db_channel(0)->usage, kUsageBoth);
}

TEST_F(ChannelDlgTest, SelectListsTheChannelLinesAsTextAndOpensModifyForTheTypedNumber) {
    for (int n : {2, 10, 11, 100, 105}) put_channel(n, n * 100000, n * 100000 + 1);
    ModalDriver driver;
    std::vector<std::string> lines;
    driver.then([&](QDialog* d) {
        auto* sel = static_cast<CSelectChannelDlg*>(d);
        lines = items(sel->list);
        EXPECT_EQ(sel->list->currentText(), "");
        shoot(*sel, "select-channel");
        // A text that is neither a line of the list nor a number alone
        // names no channel: refused, the dialog stays open.
        sel->list->setEditText(" 7 not in the list");
        sel->accept();
        EXPECT_TRUE(sel->isVisible());
        sel->list->setEditText(" 7 ");
        sel->accept();
    });
    driver.then([&](QDialog* d) {
        auto* mod = static_cast<CModifyChannelDlg*>(d);
        EXPECT_EQ(mod->m_channel, 7);
        mod->rx_freq->setText("3500000");
        mod->tx_freq->setText("3600000");
        mod->rx_mode->setEditText("USB");
        mod->tx_mode->setEditText("USB");
        mod->accept();
    });
    dlg_open_select_channel(nullptr);
    EXPECT_EQ(driver.dialogs(), (std::vector<std::string>{"CSelectChannelDlg", "CModifyChannelDlg"}));
    EXPECT_EQ(driver.warnings(),
              (std::vector<std::string>{"\" 7 not in the list\" is not a channel: choose one from the list or type its "
                                        "number, 0 to 256."}));
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "02  RX    200000Hz - TX    200001Hz",
                         "10  RX   1000000Hz - TX   1000001Hz",
                         "100  RX  10000000Hz - TX  10000001Hz",
                         "105  RX  10500000Hz - TX  10500001Hz",
                         "11  RX   1100000Hz - TX   1100001Hz",
                     }));
    // A channel not in use is put into use with the values entered.
    EXPECT_EQ(db_channel(7)->in_use, 1);
    EXPECT_EQ(db_channel(7)->rx_freq, 3500000);
    EXPECT_EQ(db_channel(7)->tx_freq, 3600000);
}

TEST_F(ChannelDlgTest, SelectWithAnEmptyTextOrABadNumberOpensNothing) {
    for (const char* text : {"", "999", "123456789012"}) {
        SCOPED_TRACE(text);
        ModalDriver driver;
        driver.then([&](QDialog* d) {
            static_cast<CSelectChannelDlg*>(d)->list->setEditText(text);
            d->accept();
            if (d->isVisible()) d->reject();  // refused: the operator gives up
        });
        dlg_open_select_channel(nullptr);
        EXPECT_EQ(driver.dialogs(), std::vector<std::string>{"CSelectChannelDlg"});
    }
}

TEST_F(ChannelDlgTest, DeleteTakesTheChosenChannelAtOnce) {
    put_channel(3, 3000000, 3000000);
    put_channel(4, 4000000, 4000000);
    put_channel(0, 7000000, 7000000, 0xFFFF);
    db_select_channel(3);  // the current channel too: nothing asks
    {
        CDeleteChannelDlg dlg;
        dlg.show();
        EXPECT_EQ(dlg.windowTitle(), "Delete Channel");
        dlg.list->setCurrentIndex(0);
        press_ok(dlg);
        EXPECT_FALSE(dlg.isVisible());
    }
    EXPECT_EQ(db_channel(3)->in_use, 0);
    EXPECT_EQ(db_channel(4)->in_use, 1);
    EXPECT_EQ(db_channel(0)->in_use, 1);
    ModalDriver driver;  // answers the warnings
    for (const char* text : {"", "257", "x", "4 and more"}) {
        CDeleteChannelDlg dlg;
        dlg.show();
        dlg.list->setEditText(text);
        press_ok(dlg);
    }
    EXPECT_EQ(db_channel(4)->in_use, 1);
    // A text that names no channel deletes nothing: not channel 0, the
    // default channel, nor the channel of its leading number.
    EXPECT_EQ(db_channel(0)->in_use, 1);
    EXPECT_EQ(driver.warnings().size(), 2u);
}

TEST(ChannelDlgNumbers, LeadingNumberOfALine) {
    EXPECT_EQ(dlg_leading_number("07  RX   7000000Hz - TX   7000000Hz"), 7);
    EXPECT_EQ(dlg_leading_number("   256"), 256);
    EXPECT_EQ(dlg_leading_number("abc"), 0);
    EXPECT_EQ(dlg_leading_number(""), 0);
    EXPECT_EQ(dlg_leading_number("99999999999999999999"), -1);
}

}  // namespace
