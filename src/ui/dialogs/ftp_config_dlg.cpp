#include "ui/dialogs/ftp_config_dlg.h"
#include "ui/dialogs/dlg_exchange.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/db.h"

CFtpConfigDlg::CFtpConfigDlg(QWidget* parent) : QDialog(parent) {
    dlg_open_with_first_field(this);
    setWindowTitle("FTP Configuration");
    auto* top = new QVBoxLayout(this);
    secure_ = new QCheckBox("Secure FTP Transfers");
    top->addWidget(secure_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    ok_ = buttons->button(QDialogButtonBox::Ok);
    top->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &CFtpConfigDlg::OnOK);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

bool CFtpConfigDlg::DoDataExchange(bool save) {
    if (save) secure_on_ = secure_->isChecked() ? 1 : 0;
    else secure_->setChecked(secure_on_ != 0);
    return true;
}

void CFtpConfigDlg::OnInitDialog() {
    secure_on_ = db_config()->secure_transfer;
    DoDataExchange(false);
}

int CFtpConfigDlg::DoModal() {
    OnInitDialog();
    return exec();
}

void CFtpConfigDlg::OnOK() {
    DoDataExchange(true);
    db_config()->secure_transfer = secure_on_;
    db_save();
    accept();
}

void dlg_open_ftp_config(QWidget* parent) {
    CFtpConfigDlg dlg(parent);
    dlg.DoModal();
}
