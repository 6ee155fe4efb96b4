// The key dialogs: the masked hexadecimal texts the stored keys open with,
// what OK stores for each length and character, the transfer key saved
// whole, and no key text on the console.
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <cstddef>
#include <fstream>
#include <iterator>

#include "dlg_fixture.h"
#include "ui/dialogs/lp_keys_dlg.h"
#include "ui/dialogs/transfer_key_dlg.h"

namespace {

class KeyDialogTest : public DialogFixture {
protected:
    bool console_holds(const std::string& text) { return lines_with(text) > 0; }
    // The transfer key as the saved file holds it.
    std::vector<std::uint8_t> saved_transfer_key() {
        std::ifstream in(db_file_, std::ios::binary);
        std::vector<std::uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::size_t at = offsetof(StationDatabase, config) + offsetof(StationConfig, transfer_key);
        if (image.size() < at + 24) return {};
        return std::vector<std::uint8_t>(image.begin() + static_cast<long>(at),
                                         image.begin() + static_cast<long>(at) + 24);
    }
};

TEST_F(KeyDialogTest, ValidSlotsOpenAsFourteenMaskedDigitsAndOthersEmpty) {
    LpKeySlot* k = db_key_table();
    k[1] = {0x00ABCD, 0x0000001F, 0b110, 1};
    k[3] = {0x123456, 0x789ABCDE, 0b001, 0};  // not valid: not shown
    CLpKeysDlg d;
    d.OnInitDialog();
    EXPECT_EQ(d.key_edit(1)->text(), "00ABCD0000001F");
    EXPECT_EQ(d.key_edit(1)->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(d.level_check(1, 0)->isChecked());
    EXPECT_TRUE(d.level_check(1, 1)->isChecked());
    EXPECT_TRUE(d.level_check(1, 2)->isChecked());
    EXPECT_FALSE(d.level_check(1, 2)->isEnabled());
    for (int s : {0, 2, 3, 4}) {
        EXPECT_TRUE(d.key_edit(s)->text().isEmpty());
        EXPECT_TRUE(d.level_check(s, 0)->isChecked());
        EXPECT_FALSE(d.level_check(s, 1)->isChecked());
        EXPECT_FALSE(d.level_check(s, 2)->isChecked());
    }
}

TEST_F(KeyDialogTest, OkStoresFourteenCharacterTextsAndInvalidatesOthers) {
    const struct {
        const char* text;
        int valid;
        std::int32_t high, low;
    } cases[] = {
        {"0123456789ABCD", 1, 0x012345, static_cast<std::int32_t>(0x6789ABCD)},
        {"FFFFFFFFFFFFFF", 1, 0xFFFFFF, static_cast<std::int32_t>(0xFFFFFFFF)},
        {"12G4560000000A", 1, 0x12, 0xA},            // reading stops at the G
        {"0123456789ABC", 0, 0x111111, 0x22222222},  // 13 digits: parts kept
        {"", 0, 0x111111, 0x22222222},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        db_key_table()[2] = {0x111111, 0x22222222, 1, 1};
        CLpKeysDlg d;
        d.OnInitDialog();
        d.key_edit(2)->setText(c.text);
        d.level_check(2, 1)->setChecked(true);
        d.ok_button()->click();
        ASSERT_EQ(d.result(), QDialog::Accepted);
        const LpKeySlot& s = db_key_table()[2];
        EXPECT_EQ(s.valid, c.valid);
        EXPECT_EQ(s.key_high, c.high);
        EXPECT_EQ(s.key_low, c.low);
        EXPECT_EQ(s.levels, c.valid ? 3 : 1);
    }
}

TEST_F(KeyDialogTest, TypedKeysTurnUpperCaseAndAClearedKeyReopensEmpty) {
    CLpKeysDlg d;
    d.OnInitDialog();
    QTest::keyClicks(d.key_edit(0), "00abcdef012345");
    EXPECT_EQ(d.key_edit(0)->text(), "00ABCDEF012345");
    QTest::keyClicks(d.key_edit(4), "123456789012345678");  // stops at 14
    EXPECT_EQ(d.key_edit(4)->text().size(), 14);
    d.ok_button()->click();
    EXPECT_EQ(db_key(0)->valid, 1);
    EXPECT_EQ(db_key(0)->key_high, 0x00ABCD);
    EXPECT_EQ(db_key(0)->key_low, static_cast<std::int32_t>(0xEF012345));
    EXPECT_FALSE(console_holds("ABCDEF"));

    CLpKeysDlg clear;
    clear.OnInitDialog();
    EXPECT_EQ(clear.key_edit(0)->text(), "00ABCDEF012345");
    clear.key_edit(0)->clear();
    clear.ok_button()->click();
    EXPECT_EQ(db_key(0)->valid, 0);
    CLpKeysDlg reopened;
    reopened.OnInitDialog();
    EXPECT_TRUE(reopened.key_edit(0)->text().isEmpty());
    EXPECT_TRUE(reopened.level_check(0, 0)->isChecked());
    EXPECT_FALSE(reopened.level_check(0, 1)->isChecked());
}

TEST_F(KeyDialogTest, CancelStoresNoKey) {
    CLpKeysDlg d;
    d.OnInitDialog();
    d.key_edit(0)->setText("0123456789ABCD");
    d.reject();
    EXPECT_EQ(db_key(0)->valid, 0);
}

TEST_F(KeyDialogTest, TransferKeyInLowerCaseIsStoredSavedAndReopensInUpperCase) {
    const std::string upper = "0123456789ABCDEFFEDCBA98765432100011223344556677";
    std::string lower = upper;
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    CTransferKeyDlg d;
    d.OnInitDialog();
    EXPECT_EQ(d.key_edit()->text().toStdString(), std::string(48, '0'));
    EXPECT_EQ(d.key_edit()->echoMode(), QLineEdit::Password);
    d.key_edit()->setText(QString::fromStdString(lower));
    d.ok_button()->click();
    ASSERT_EQ(d.result(), QDialog::Accepted);
    const std::vector<std::uint8_t> want = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0xFE, 0xDC, 0xBA, 0x98,
                                            0x76, 0x54, 0x32, 0x10, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};
    EXPECT_EQ(std::vector<std::uint8_t>(db_config()->transfer_key, db_config()->transfer_key + 24), want);
    EXPECT_EQ(saved_transfer_key(), want);
    EXPECT_FALSE(console_holds("0123456789"));

    CTransferKeyDlg reopened;
    reopened.OnInitDialog();
    EXPECT_EQ(reopened.key_edit()->text().toStdString(), upper);
}

TEST_F(KeyDialogTest, TransferKeyTextsAreReadPairByPairOrRefusedWhole) {
    const std::string full = "0123456789ABCDEFFEDCBA98765432100011223344556677";
    struct Case {
        std::string text;
        bool accepted;
        int byte, value;  // one byte to check when accepted
    } cases[] = {
        {full.substr(0, 47), true, 23, 0x7},     // the last single digit
        {"G1" + full.substr(2), true, 0, 0x00},  // a pair that starts with a non-digit
        {"1G" + full.substr(2), true, 0, 0x01},  // reading stops inside the pair
        {full.substr(0, 46), false, 0, 0},      {"", false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::memset(db_config()->transfer_key, 0xEE, 24);
        dlg_test_boxes().clear();
        CTransferKeyDlg d;
        d.OnInitDialog();
        d.key_edit()->setText(QString::fromStdString(c.text));
        d.ok_button()->click();
        EXPECT_EQ(d.result() == QDialog::Accepted, c.accepted);
        if (c.accepted) {
            EXPECT_EQ(db_config()->transfer_key[c.byte], c.value);
            EXPECT_EQ(db_config()->transfer_key[5], 0xAB);
        } else {
            ASSERT_EQ(dlg_test_boxes().size(), 1u);
            EXPECT_EQ(dlg_test_boxes()[0].text, "Enter the key as 48 hexadecimal digits.");
            for (int i = 0; i < 24; ++i) EXPECT_EQ(db_config()->transfer_key[i], 0xEE);
        }
    }
}

TEST_F(KeyDialogTest, Screenshots) {
    db_key_table()[0] = {0x123456, 0x789ABCDE, 3, 1};
    CLpKeysDlg lp;
    lp.OnInitDialog();
    screenshot(&lp, "lp_keys");
    CTransferKeyDlg transfer;
    transfer.OnInitDialog();
    screenshot(&transfer, "transfer_key");
}

}  // namespace
