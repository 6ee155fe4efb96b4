// The net dialogs with the real widgets.
#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include "platform/plat_notice.h"
#include "ui/dialogs/dlg_test_support.h"
#include "ui/dialogs/info_dlg.h"
#include "ui/dialogs/net_dlg.h"

namespace {

class NetDlgTest : public DlgTest {
protected:
    void SetUp() override {
        DlgTest::SetUp();
        plat_set_notice_handler([this](const std::string& text) { notices_.push_back(text); });
        add_own("SELF1");
        add_own("SELF2");
        add_other("K1ABC");
        add_other("DYN1", true);
    }
    void TearDown() override { plat_set_notice_handler(nullptr); }
    // Fills the members (1..20) and presses OK; true when the dialog closed.
    bool add_net(const char* net, const std::vector<std::pair<int, const char*>>& members) {
        CAddNetAddressDlg dlg;
        dlg.show();
        QTest::keyClicks(dlg.net, net);
        for (auto [i, name] : members) dlg.slot[static_cast<std::size_t>(i - 1)]->setEditText(name);
        press_ok(dlg);
        return !dlg.isVisible();
    }
    std::vector<std::string> notices_;
};

TEST_F(NetDlgTest, AddNetClosesUpEmptySlotsAndEntersUnknownMembers) {
    {
        CAddNetAddressDlg dlg;
        dlg.show();
        std::vector<std::string> entries;
        entries.reserve(static_cast<std::size_t>(dlg.slot[19]->count()));
        for (int i = 0; i < dlg.slot[19]->count(); ++i) entries.push_back(dlg.slot[19]->itemText(i).toStdString());
        EXPECT_EQ(entries, (std::vector<std::string>{"DYN1", "K1ABC", "SELF1", "SELF2"}));
        EXPECT_EQ(dlg.focusWidget(), dlg.net);
        shoot(dlg, "add-net-address");
    }
    ASSERT_TRUE(add_net("net1", {{2, "K1ABC"}, {5, "SELF2"}, {11, "DYN1"}, {20, "NEWGUY"}}));
    const NetRecord* net = db_find_net("NET1");  // the net address is typed upper case
    ASSERT_NE(net, nullptr);
    EXPECT_EQ(net->member_count, 4);
    EXPECT_EQ(net->members[0], db_find_other("K1ABC")->index);
    EXPECT_EQ(net->self_slot, 1);
    EXPECT_EQ(net->self_index, db_find_own("SELF2")->index);
    EXPECT_EQ(net->members[2], db_find_other("DYN1")->index);
    EXPECT_EQ(db_find_other("DYN1")->dynamic, 0);  // made static
    const OtherAddressRecord* added = db_find_other("NEWGUY");
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(net->members[3], added->index);
    EXPECT_EQ(added->tt_ms, kDefaultTtMs);
    EXPECT_EQ(added->twr_ms, kDefaultTwrMs);
}

TEST_F(NetDlgTest, AddNetRefusalsKeepTheDialogOpen) {
    struct Case {
        const char* net;
        std::vector<std::pair<int, const char*>> members;
        const char* notice;  // box or console line that says why
    } cases[] = {
        {"", {{1, "SELF1"}}, "Missing NET Address"},
        {"K1ABC", {{1, "SELF1"}}, "* INVALID NET ADDRESS K1ABC\n"},
        {"SELF2", {{1, "SELF1"}}, "* INVALID NET ADDRESS SELF2\n"},
        {"NETX", {{1, "SELF1"}, {2, "SELF2"}}, "Only One OWN Address Allowed SELF2"},
        {"NETY", {{1, "STRANGER"}}, "Missing OWN Address"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.net);
        notices_.clear();
        const std::size_t lines = console_.lines().size();
        EXPECT_FALSE(add_net(c.net, c.members));
        std::vector<std::string> said = notices_;
        auto all = console_.lines();
        said.insert(said.end(), all.begin() + static_cast<long>(lines), all.end());
        EXPECT_NE(std::find(said.begin(), said.end(), c.notice), said.end());
    }
    EXPECT_TRUE(dlg_net_names().empty());
    // A member that was entered stays entered, although its net was refused.
    EXPECT_NE(db_find_other("STRANGER"), nullptr);
    // A net address already a net in use is refused too: delete and add again.
    ASSERT_TRUE(add_net("NETZ", {{1, "SELF1"}}));
    EXPECT_FALSE(add_net("NETZ", {{1, "SELF2"}}));
}

TEST_F(NetDlgTest, AddNetRefusesAMemberOverFifteenCharacters) {
    ModalDriver driver;
    EXPECT_FALSE(add_net("NET1", {{1, "SELF1"}, {7, "ABCDEFGHIJKLMNOP"}}));
    EXPECT_EQ(driver.warnings(), std::vector<std::string>{"Please enter no more than 15 characters."});
    EXPECT_TRUE(dlg_net_names().empty());
}

TEST_F(NetDlgTest, DeleteAndListFindTheNetByName) {
    ASSERT_TRUE(add_net("NETA", {{1, "SELF1"}}));
    ASSERT_TRUE(add_net("NETB", {{1, "SELF2"}, {2, "K1ABC"}}));
    {
        CDeleteNetAddressDlg dlg;
        dlg.show();
        dlg.list->setEditText("NOSUCH");
        press_ok(dlg);
        EXPECT_FALSE(dlg.isVisible());
    }
    EXPECT_EQ(dlg_net_names().size(), 2u);
    for (const char* text : {"NETB", "", "NOSUCH"}) {
        SCOPED_TRACE(text);
        ModalDriver driver;
        int slot = -2;
        driver.then([&](QDialog* d) {
            static_cast<CListNetAddressDlg*>(d)->list->setEditText(text);
            d->accept();
        });
        driver.then([&](QDialog* d) {
            slot = static_cast<CNetAddressesInfoDlg*>(d)->m_slot;
            d->accept();
        });
        dlg_open_list_net_address(nullptr);
        EXPECT_EQ(slot, text[0] == '\0' ? -1 : text[0] == 'N' && text[1] == 'E' ? db_find_net("NETB")->index : -2);
    }
    {
        CDeleteNetAddressDlg dlg;
        dlg.show();
        dlg.list->setCurrentIndex(dlg.list->findText("NETA"));
        press_ok(dlg);
    }
    EXPECT_EQ(dlg_net_names(), std::vector<std::string>{"NETB"});
}

}  // namespace
