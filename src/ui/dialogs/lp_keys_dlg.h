// "Linking Protection Keys": the five 56-bit linking-protection keys as 14
// hexadecimal digits each (masked while typed and shown), with the levels
// each key may be used at. OK stores the slots in the database image; the
// next save writes them. Keys are never printed.
#pragma once

#include <QDialog>
#include <QString>

#include "core/db.h"

class QCheckBox;
class QLineEdit;
class QPushButton;

class CLpKeysDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kKeyChars = 14;  // 6 digits high part, 8 digits low part

    explicit CLpKeysDlg(QWidget* parent = nullptr);

    void OnInitDialog();
    int DoModal();

    QLineEdit* key_edit(int slot) const { return key_[slot]; }
    QCheckBox* level_check(int slot, int level) const { return level_[slot][level]; }  // level 0..2
    QPushButton* ok_button() const { return ok_; }

public slots:
    void OnOK();

protected:
    bool DoDataExchange(bool save);

private:
    QLineEdit* key_[kDbKeySlots] = {};
    QCheckBox* level_[kDbKeySlots][3] = {};
    QPushButton* ok_ = nullptr;
    QString text_[kDbKeySlots];
    bool levels_[kDbKeySlots][3] = {};
};

// The key text of a slot's parts: "%.6X%.8X".
QString lp_key_text(std::int32_t high, std::int32_t low);
// The value of the hexadecimal digits at the start of a text; reading
// stops at the first character that is not one.
std::uint32_t dlg_read_hex(const QString& text);

void dlg_open_lp_keys(QWidget* parent);
