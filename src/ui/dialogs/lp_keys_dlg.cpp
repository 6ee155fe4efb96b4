#include "ui/dialogs/lp_keys_dlg.h"
#include "ui/dialogs/dlg_exchange.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdio>

#include "ui/dialogs/dlg_common.h"

QString lp_key_text(std::int32_t high, std::int32_t low) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "%.6X%.8X", static_cast<unsigned>(high), static_cast<unsigned>(low));
    QString text = QString::fromLatin1(buf);
    // Wipe the stack copy: the text is a key.
    volatile char* p = buf;
    for (std::size_t i = 0; i < sizeof buf; ++i) p[i] = 0;
    return text;
}

std::uint32_t dlg_read_hex(const QString& text) {
    std::uint32_t v = 0;
    for (QChar qc : text) {
        const char16_t ch = qc.unicode();
        int d = -1;
        if (ch >= u'0' && ch <= u'9') d = ch - u'0';
        else if (ch >= u'A' && ch <= u'F') d = ch - u'A' + 10;
        else if (ch >= u'a' && ch <= u'f') d = ch - u'a' + 10;
        if (d < 0) break;
        v = (v << 4) | static_cast<std::uint32_t>(d);
    }
    return v;
}

CLpKeysDlg::CLpKeysDlg(QWidget* parent) : QDialog(parent) {
    dlg_open_with_first_field(this);
    setWindowTitle("Linking Protection Keys");
    auto* top = new QVBoxLayout(this);
    auto* note = new QLabel("ALL KEYS 14 DIGITS LONG\n                   (56 BITS)");
    note->setAlignment(Qt::AlignCenter);
    top->addWidget(note);
    for (int k = 0; k < kDbKeySlots; ++k) {
        auto* box = new QGroupBox(QString("KEY %1").arg(k));
        auto* row = new QHBoxLayout(box);
        key_[k] = new QLineEdit;
        key_[k]->setEchoMode(QLineEdit::Password);
        key_[k]->setMaxLength(kKeyChars);
        key_[k]->setValidator(new DlgUpperCaseValidator(key_[k]));
        key_[k]->setMinimumWidth(160);
        row->addWidget(key_[k], 1);
        for (int l = 0; l < 3; ++l) {
            level_[k][l] = new QCheckBox(QString("AL%1").arg(l));
            row->addWidget(level_[k][l]);
        }
        // The AL2 boxes only show the stored bit.
        level_[k][2]->setEnabled(false);
        levels_[k][0] = true;
        top->addWidget(box);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    ok_ = buttons->button(QDialogButtonBox::Ok);
    top->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &CLpKeysDlg::OnOK);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

bool CLpKeysDlg::DoDataExchange(bool save) {
    for (int k = 0; k < kDbKeySlots; ++k) {
        if (save) {
            text_[k] = key_[k]->text();
            if (!dlg_exchange_max_chars(this, key_[k], text_[k], kKeyChars)) return false;
            for (int l = 0; l < 3; ++l) levels_[k][l] = level_[k][l]->isChecked();
        } else {
            key_[k]->setText(text_[k]);
            for (int l = 0; l < 3; ++l) level_[k][l]->setChecked(levels_[k][l]);
        }
    }
    return true;
}

void CLpKeysDlg::OnInitDialog() {
    for (int k = 0; k < kDbKeySlots; ++k) {
        const LpKeySlot* slot = db_key(k);
        if (slot == nullptr || slot->valid != 1) continue;
        text_[k] = lp_key_text(slot->key_high, slot->key_low);
        for (int l = 0; l < 3; ++l) levels_[k][l] = (slot->levels >> l) & 1;
    }
    DoDataExchange(false);
}

int CLpKeysDlg::DoModal() {
    OnInitDialog();
    return exec();
}

void CLpKeysDlg::OnOK() {
    if (!DoDataExchange(true)) return;
    {
        // The whole table in one step; each slot is stored through the
        // database, which publishes it to the linking protection.
        CriticalLock hold(db_lock());
        for (int k = 0; k < kDbKeySlots; ++k) {
            LpKeySlot slot = *db_key(k);
            if (text_[k].size() != kKeyChars) {
                // Any other length, none included: the slot is no longer used.
                slot.valid = 0;
            } else {
                slot.key_high = static_cast<std::int32_t>(dlg_read_hex(text_[k].left(6)));
                slot.key_low = static_cast<std::int32_t>(dlg_read_hex(text_[k].mid(6, 8)));
                slot.levels = (levels_[k][0] ? 1 : 0) | (levels_[k][1] ? 2 : 0) | (levels_[k][2] ? 4 : 0);
                slot.valid = 1;
            }
            db_set_key(k, slot);
        }
    }
    for (QString& t : text_) t.clear();
    accept();
}

void dlg_open_lp_keys(QWidget* parent) {
    CLpKeysDlg dlg(parent);
    dlg.DoModal();
}
