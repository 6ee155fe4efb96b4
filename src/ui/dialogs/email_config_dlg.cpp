#include "ui/dialogs/email_config_dlg.h"
#include "ui/dialogs/dlg_exchange.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/db.h"
#include "datalink/mail/mail.h"

CEmailConfigDlg::CEmailConfigDlg(QWidget* parent) : QDialog(parent) {
    dlg_open_with_first_field(this);
    setWindowTitle("Email Configuration");
    auto* top = new QVBoxLayout(this);
    enable_ = new QCheckBox("Enable Email");
    secure_ = new QCheckBox("Secure Email");
    top->addWidget(enable_);
    top->addWidget(secure_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    ok_ = buttons->button(QDialogButtonBox::Ok);
    top->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &CEmailConfigDlg::OnOK);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

bool CEmailConfigDlg::DoDataExchange(bool save) {
    if (save) secure_on_ = secure_->isChecked() ? 1 : 0;
    else secure_->setChecked(secure_on_ != 0);
    return true;
}

void CEmailConfigDlg::OnInitDialog() {
    secure_on_ = db_config()->secure_email;
    enable_->setChecked(db_get_email_enabled() == 1);
    DoDataExchange(false);
}

int CEmailConfigDlg::DoModal() {
    OnInitDialog();
    return exec();
}

void CEmailConfigDlg::OnOK() {
    if (DoDataExchange(true)) {
        db_config()->secure_email = secure_on_;
        db_save();
    }
    // The servers' switch reaches the file with the next save.
    if (enable_->isChecked()) {
        db_set_email_enabled(1);
        mail_start_servers();
    } else {
        db_set_email_enabled(0);
        mail_stop();
    }
    accept();
}

void dlg_open_email_config(QWidget* parent) {
    CEmailConfigDlg dlg(parent);
    dlg.DoModal();
}
