// The address dialogs with the real widgets: what OK does to the address
// book, the refusals and the dialogs they lead into.
#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include "core/ale_chars.h"
#include "platform/plat_notice.h"
#include "ui/dialogs/address_dlg.h"
#include "ui/dialogs/dlg_test_support.h"
#include "ui/dialogs/info_dlg.h"

namespace {

class AddressDlgTest : public DlgTest {
protected:
    void SetUp() override {
        DlgTest::SetUp();
        plat_set_notice_handler([this](const std::string& text) { notices_.push_back(text); });
    }
    void TearDown() override { plat_set_notice_handler(nullptr); }
    std::vector<std::string> notices_;
};

TEST_F(AddressDlgTest, AddOtherFromTheMenuStartsWithTheDefaultTimesAndTypesUpperCase) {
    ModalDriver driver;
    driver.then([&](QDialog* d) {
        auto* dlg = static_cast<CAddOtherAddressDlg*>(d);
        EXPECT_EQ(dlg->address->text(), "");
        EXPECT_EQ(dlg->tt->text(), "1045");
        EXPECT_EQ(dlg->twr->text(), "2048");
        EXPECT_EQ(dlg->focusWidget(), dlg->address);
        shoot(*dlg, "add-other-address");
        QTest::keyClicks(dlg->address, "k1abc");
        dlg->tt->setText("500");
        dlg->twr->setText("3000");
        dlg->accept();
    });
    dlg_open_add_other_address(nullptr);
    const OtherAddressRecord* o = db_find_other("K1ABC");
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->dynamic, 0);
    EXPECT_EQ(o->tt_ms, 500);
    EXPECT_EQ(o->twr_ms, 3000);
    EXPECT_EQ(o->age, kAgeNever);
}

TEST_F(AddressDlgTest, AddOtherTakesTheDefaultsForZeroAndOnlyResetsAKnownStation) {
    OtherAddressRecord* known = add_other("DYN1", true);
    known->tt_ms = 700;
    known->twr_ms = 900;
    known->cells[3].other = 12;
    struct Case {
        const char* address;
        int tt, twr;
    } cases[] = {{"NEW1", 0, 0}, {"DYN1", 100, 200}, {"", 5, 5}};
    for (const Case& c : cases) {
        CAddOtherAddressDlg dlg;
        dlg.show();
        dlg.address->setText(c.address);
        dlg.tt->setText(QString::number(c.tt));
        dlg.twr->setText(QString::number(c.twr));
        press_ok(dlg);
        EXPECT_FALSE(dlg.isVisible());
    }
    EXPECT_EQ(db_find_other("NEW1")->tt_ms, kDefaultTtMs);
    EXPECT_EQ(db_find_other("NEW1")->twr_ms, kDefaultTwrMs);
    EXPECT_EQ(known->dynamic, 0);
    EXPECT_EQ(known->tt_ms, 700);
    EXPECT_EQ(known->twr_ms, 900);
    EXPECT_EQ(lqa_sinad(known->cells[3].other), kLqaNoSinad);
    EXPECT_EQ(dlg_other_names(), (std::vector<std::string>{"DYN1", "NEW1"}));
}

TEST_F(AddressDlgTest, AddAndModifyRefuseFieldsOutsideTheirLimits) {
    add_other("K1ABC");
    struct Case {
        bool modify;
        const char* address;
        const char* tt;
        const char* twr;
        const char* warning;  // "" accepted
    } cases[] = {
        {false, "K1ABC", "10001", "0", "Please enter an integer between 0 and 10000."},
        {false, "K1ABC", "0", "-1", "Please enter an integer between 0 and 10000."},
        {false, "ABCDEFGHIJKLMNOP", "0", "0", "Please enter no more than 15 characters."},
        {false, "AB-C", "0", "0", "An address is 1 to 15 characters of A to Z, 0 to 9, @ and ?."},
        {true, "K1ABC", "30001", "0", "Please enter an integer between 0 and 30000."},
        {true, "", "0", "0", "An address is 1 to 15 characters of A to Z, 0 to 9, @ and ?."},
        {true, "K1 ABC", "0", "0", "An address is 1 to 15 characters of A to Z, 0 to 9, @ and ?."},
        {true, "K1ABC", "30000", "abc", "Please enter an integer."},
        {true, "K1ABC", "30000", "30000", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.address) + " " + c.tt + " " + c.twr);
        ModalDriver driver;
        std::unique_ptr<ExchangeDialog> dlg;
        if (c.modify) {
            auto* m = new CModifyOtherAddressDlg;
            m->m_old_address = "K1ABC";
            dlg.reset(m);
            m->show();
            m->address->setText(c.address);
            m->tt->setText(c.tt);
            m->twr->setText(c.twr);
        } else {
            auto* a = new CAddOtherAddressDlg;
            dlg.reset(a);
            a->show();
            a->address->setText(c.address);
            a->tt->setText(c.tt);
            a->twr->setText(c.twr);
        }
        press_ok(*dlg);
        if (c.warning[0] == '\0') {
            EXPECT_FALSE(dlg->isVisible());
            EXPECT_TRUE(driver.warnings().empty());
        } else {
            EXPECT_TRUE(dlg->isVisible());
            ASSERT_EQ(driver.warnings().size(), 1u);
            EXPECT_EQ(driver.warnings()[0], c.warning);
            EXPECT_EQ(db_find_other("K1ABC")->tt_ms, kDefaultTtMs);
        }
    }
    EXPECT_EQ(db_find_other("K1ABC")->tt_ms, 30000);
}

TEST_F(AddressDlgTest, AddOwnStoresANewNameOnceAndNothingWhenFullOrEmpty) {
    for (const char* name : {"OWN1", "OWN1", ""}) {
        CAddOwnAddressDlg dlg;
        dlg.show();
        EXPECT_EQ(dlg.focusWidget(), dlg.address);
        QTest::keyClicks(dlg.address, name);
        press_ok(dlg);
        EXPECT_FALSE(dlg.isVisible());
    }
    EXPECT_EQ(dlg_own_names(), std::vector<std::string>{"OWN1"});
    for (int i = 2; i <= 20; ++i) add_own(("OWN" + std::to_string(i)).c_str());
    CAddOwnAddressDlg dlg;
    dlg.show();
    dlg.address->setText("ONEMORE");
    press_ok(dlg);
    EXPECT_EQ(db_find_own("ONEMORE"), nullptr);
    EXPECT_EQ(dlg_own_names().size(), 20u);
}

TEST_F(AddressDlgTest, DeleteRefusesAnAddressThatANetOrChannelUses) {
    add_own("SELF1");
    add_own("SELF2");
    add_own("CHAN0ONLY");
    add_other("MEMBER");
    add_other("LONER");
    const char* names[] = {"NET1", "SELF1", "MEMBER"};
    ASSERT_EQ(db_add_net_from_names(names, 3), 1);
    put_channel(4, 7000000, 7000000);
    db_channel(4)->self_index = db_find_own("SELF2")->index;
    put_channel(0, 7000000, 7000000);
    db_channel(0)->self_index = db_find_own("CHAN0ONLY")->index;

    auto delete_other = [&](const char* name) {
        CDeleteOtherAddressDlg dlg;
        dlg.show();
        dlg.list->setCurrentIndex(dlg.list->findText(name));
        press_ok(dlg);
        EXPECT_FALSE(dlg.isVisible());
    };
    auto delete_own = [&](const char* name) {
        CDeleteOwnAddressDlg dlg;
        dlg.show();
        dlg.list->setEditText(name);
        press_ok(dlg);
        EXPECT_FALSE(dlg.isVisible());
    };
    delete_other("MEMBER");
    delete_other("LONER");
    EXPECT_EQ(dlg_other_names(), std::vector<std::string>{"MEMBER"});
    EXPECT_EQ(notices_, std::vector<std::string>{"OTHER Address In Use"});

    notices_.clear();
    delete_own("SELF1");      // a net's self
    delete_own("SELF2");      // a user channel's own address
    delete_own("CHAN0ONLY");  // channel 0 does not count
    delete_own("NOBODY");
    EXPECT_EQ(dlg_own_names(), (std::vector<std::string>{"SELF1", "SELF2"}));
    EXPECT_EQ(notices_, (std::vector<std::string>{"OWN Address In Use", "OWN Address In Use"}));
}

TEST_F(AddressDlgTest, SelectOpensModifyWhichRenamesAndStoresTheTimesAsEntered) {
    add_other("OLDCALL")->tt_ms = 1234;
    add_own("MYOWN");
    ModalDriver driver;
    driver.then([&](QDialog* d) {
        auto* sel = static_cast<CSelectOtherAddressDlg*>(d);
        EXPECT_EQ(sel->windowTitle(), "Select Address");
        sel->list->setCurrentIndex(0);
        sel->accept();
    });
    driver.then([&](QDialog* d) {
        auto* mod = static_cast<CModifyOtherAddressDlg*>(d);
        EXPECT_EQ(mod->address->text(), "OLDCALL");
        EXPECT_EQ(mod->tt->text(), "1234");
        shoot(*mod, "modify-other-address");
        mod->address->setText("newcall");
        mod->tt->setText("0");
        mod->twr->setText("0");
        mod->accept();
    });
    dlg_open_select_other_address(nullptr);
    ASSERT_EQ(driver.dialogs().size(), 2u);
    const OtherAddressRecord* o = db_find_other("NEWCALL");
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->tt_ms, 0);
    EXPECT_EQ(o->twr_ms, 0);
    EXPECT_EQ(db_find_other("OLDCALL"), nullptr);

    driver.then([&](QDialog* d) {
        static_cast<CSelectOwnAddressDlg*>(d)->list->setEditText("MYOWN");
        d->accept();
    });
    driver.then([&](QDialog* d) {
        auto* mod = static_cast<CModifyOwnAddressDlg*>(d);
        EXPECT_EQ(mod->address->text(), "MYOWN");
        mod->address->setText("MYNEW");
        mod->accept();
    });
    dlg_open_select_own_address(nullptr);
    EXPECT_EQ(dlg_own_names(), std::vector<std::string>{"MYNEW"});
}

TEST_F(AddressDlgTest, ModifyOfAStationNotInTheBookStoresNothingAndStaysOpen) {
    CModifyOtherAddressDlg dlg;
    dlg.m_old_address = "GHOST";
    dlg.show();
    EXPECT_EQ(dlg.address->text(), "");
    EXPECT_EQ(dlg.tt->text(), "0");
    dlg.address->setText("GHOST");
    press_ok(dlg);
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(db_find_other("GHOST"), nullptr);
    press_cancel(dlg);
    EXPECT_FALSE(dlg.isVisible());
}

TEST_F(AddressDlgTest, ListOtherOpensTheReportForTheStationOrForAll) {
    add_other("AAA");
    add_other("BBB");
    struct Case {
        const char* address;
        const char* channel;
        int slot;  // -2: no report
        int report_channel;
    } cases[] = {{"BBB", "42", 1, 42}, {"", "0", -1, 0}, {"ZZZ", "3", -2, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        ModalDriver driver;
        int slot = -2, channel = -1;
        driver.then([&](QDialog* d) {
            auto* list = static_cast<CListOtherAddressesDlg*>(d);
            list->list->setEditText(c.address);
            list->channel->setText(c.channel);
            list->accept();
        });
        driver.then([&](QDialog* d) {
            auto* info = static_cast<CAddressInfoDlg*>(d);
            slot = info->m_slot;
            channel = info->m_channel;
            info->accept();
        });
        dlg_open_list_other_addresses(nullptr);
        EXPECT_EQ(slot, c.slot);
        if (c.slot != -2) {
            EXPECT_EQ(channel, c.report_channel);
        }
    }
    // The channel field takes digits only, 0 to 99.
    ModalDriver driver;
    CListOtherAddressesDlg dlg;
    dlg.show();
    dlg.channel->clear();
    QTest::keyClicks(dlg.channel, "1x2");
    EXPECT_EQ(dlg.channel->text(), "12");
    dlg.channel->setText("100");
    press_ok(dlg);
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(driver.warnings(), std::vector<std::string>{"Please enter an integer between 0 and 99."});
}

TEST_F(AddressDlgTest, ResetDeletesEveryDynamicStation) {
    add_other("STATIC1");
    add_other("DYN1", true);
    add_other("DYN2", true);
    CResetDynamicAddressesDlg dlg;
    dlg.show();
    press_ok(dlg);
    EXPECT_EQ(dlg_other_names(), std::vector<std::string>{"STATIC1"});
}

}  // namespace
