#include "ui/dialogs/recorder_params_dlg.h"
#include "ui/dialogs/dlg_exchange.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "audio/rec.h"
#include "core/db.h"
#include "ui/dialogs/dlg_common.h"

CRecorderParametersDlg::CRecorderParametersDlg(QWidget* parent) : QDialog(parent) {
    dlg_open_with_first_field(this);
    setWindowTitle("Recorder Parameters");
    enable_ = new QCheckBox("Enable Recorder", this);
    path_ = new QLineEdit(this);
    period_ = new QLineEdit(this);
    path_->setMinimumWidth(260);

    auto* form = new QFormLayout;
    form->addRow(enable_);
    form->addRow("Path", path_);
    form->addRow("Max Period in Secs", period_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons->button(QDialogButtonBox::Ok), &QPushButton::clicked, this, &CRecorderParametersDlg::OnOK);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* top = new QVBoxLayout(this);
    top->addLayout(form);
    top->addWidget(buttons);
    OnInitDialog();
}

void CRecorderParametersDlg::OnInitDialog() {
    enable_->setChecked(db_recorder_enabled() != 0);
    path_->setText(QString::fromStdString(db_recorder_path()));
    period_->setText(QString::number(db_get_recorder_max()));
}

void CRecorderParametersDlg::OnOK() {
    long long period = 0;
    if (!dlg_exchange_int(this, period_, 0, kMaxPeriodS, &period)) return;
    if (enable_->isChecked()) {
        db_enable_recorder();
        rec_enable();
    } else {
        db_disable_recorder();
        rec_disable();
    }
    const std::string path = path_->text().toStdString();
    db_set_recorder_path(path.c_str());
    rec_set_path(db_recorder_path());  // as stored (at most 1,023 characters)
    db_set_recorder_max(static_cast<int>(period));
    rec_set_max_seconds(static_cast<int>(period));
    accept();
}

void dlg_open_recorder_parameters(QWidget* parent) {
    CRecorderParametersDlg dlg(parent);
    dlg.exec();
}
