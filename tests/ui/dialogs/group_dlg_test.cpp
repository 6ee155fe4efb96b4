// The scan-group dialogs with the real widgets.
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "ui/dialogs/dlg_test_support.h"
#include "ui/dialogs/group_dlg.h"

namespace {

using GroupDlgTest = DlgTest;

int checked(const CCurrentGroupDlg& dlg) {
    for (std::size_t i = 0; i < dlg.option.size(); ++i)
        if (dlg.option[i]->isChecked()) return static_cast<int>(i);
    return -1;
}

TEST_F(GroupDlgTest, OkStoresTheSelectedGroupAndCancelDoesNot) {
    db_set_scan_group(3);
    dlg_copy_field(db_config()->groups[7].label, "MARITIME");
    {
        CCurrentGroupDlg dlg;
        dlg.show();
        EXPECT_EQ(checked(dlg), 3);
        EXPECT_EQ(dlg.option[7]->text(), "MARITIME");
        EXPECT_EQ(dlg.option[0]->text(), "NO LABEL 0");
        shoot(dlg, "current-group");
        dlg.option[9]->setChecked(true);
        press_cancel(dlg);
    }
    EXPECT_EQ(db_config()->scan_group, 3);
    CCurrentGroupDlg dlg;
    dlg.show();
    dlg.option[7]->setChecked(true);
    press_ok(dlg);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(db_config()->scan_group, 7);
}

TEST_F(GroupDlgTest, EditingAnotherGroupsLabelKeepsTheStoredGroupSelected) {
    db_set_scan_group(2);
    ModalDriver driver;
    driver.then([&](QDialog* d) {
        auto* label = static_cast<CGroupLabelDlg*>(d);
        EXPECT_EQ(label->m_group, 5);
        EXPECT_EQ(label->label->text(), "NO LABEL 5");
        EXPECT_EQ(label->label->selectedText(), "NO LABEL 5");
        shoot(*label, "group-label");
        label->label->setText("HF NET 5");
        label->accept();
    });
    CCurrentGroupDlg dlg;
    dlg.show();
    dlg.option[5]->setChecked(true);
    dlg.edit_text->click();
    EXPECT_EQ(dlg.option[5]->text(), "HF NET 5");
    EXPECT_EQ(checked(dlg), 2);  // back to the stored current group
    press_cancel(dlg);
    // The label was stored by the label dialog's OK; the group is unchanged.
    EXPECT_EQ(dlg_field_text(db_config()->groups[5].label), "HF NET 5");
    EXPECT_EQ(db_config()->scan_group, 2);
}

TEST_F(GroupDlgTest, LabelsUpToThirtyNineCharactersIncludingEmptyAreStored) {
    const std::string longest(39, 'L');
    struct Case {
        std::string text;
        bool stored;
    } cases[] = {{longest, true}, {"", true}, {longest + "X", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        dlg_copy_field(db_config()->groups[0].label, "BEFORE");
        ModalDriver driver;
        CGroupLabelDlg dlg;
        dlg.m_group = 0;
        dlg.show();
        dlg.label->setText(QString::fromStdString(c.text));
        press_ok(dlg);
        EXPECT_EQ(dlg.isVisible(), !c.stored);
        EXPECT_EQ(dlg_field_text(db_config()->groups[0].label), c.stored ? c.text : "BEFORE");
        EXPECT_EQ(driver.warnings().size(), c.stored ? 0u : 1u);
    }
}

}  // namespace
