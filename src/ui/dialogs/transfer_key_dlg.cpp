#include "ui/dialogs/transfer_key_dlg.h"
#include "ui/dialogs/dlg_exchange.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdint>
#include <cstdio>

#include "core/db.h"
#include "ui/dialogs/dlg_common.h"
#include "ui/dialogs/lp_keys_dlg.h"

CTransferKeyDlg::CTransferKeyDlg(QWidget* parent) : QDialog(parent) {
    dlg_open_with_first_field(this);
    setWindowTitle("Data Transfer Encryption Key");
    auto* top = new QVBoxLayout(this);
    top->addWidget(new QLabel("24 byte Encryption key used for File and Email Transfers.\nFormat is Hexadecimal"));
    key_ = new QLineEdit;
    key_->setEchoMode(QLineEdit::Password);
    key_->setMaxLength(kKeyChars);
    key_->setMinimumWidth(380);
    top->addWidget(key_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    ok_ = buttons->button(QDialogButtonBox::Ok);
    top->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &CTransferKeyDlg::OnOK);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

bool CTransferKeyDlg::DoDataExchange(bool save) {
    if (!save) {
        key_->setText(text_);
        return true;
    }
    text_ = key_->text();
    if (!dlg_exchange_max_chars(this, key_, text_, kKeyChars)) return false;
    if (text_.size() < kMinKeyChars) {
        dlg_message_box(this, "Enter the key as 48 hexadecimal digits.", windowTitle(), DLG_BOX_WARNING);
        key_->setFocus();
        return false;
    }
    return true;
}

void CTransferKeyDlg::OnInitDialog() {
    const std::uint8_t* key = db_config()->transfer_key;
    text_.clear();
    for (int i = 0; i < 24; ++i) text_ += QString("%1").arg(key[i], 2, 16, QChar('0')).toUpper();
    DoDataExchange(false);
}

int CTransferKeyDlg::DoModal() {
    OnInitDialog();
    return exec();
}

void CTransferKeyDlg::OnOK() {
    if (!DoDataExchange(true)) return;
    {
        CriticalLock hold(db_lock());
        std::uint8_t* key = db_config()->transfer_key;
        // A pair that starts with a non-digit gives 0; with 47 characters
        // the last byte is the value of the single last digit.
        for (int i = 0; i < 24; ++i) key[i] = static_cast<std::uint8_t>(dlg_read_hex(text_.mid(2 * i, 2)));
    }
    text_.clear();
    db_save();
    accept();
}

void dlg_open_transfer_key(QWidget* parent) {
    CTransferKeyDlg dlg(parent);
    dlg.DoModal();
}
