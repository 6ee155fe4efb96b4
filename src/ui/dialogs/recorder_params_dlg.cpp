#include "ui/dialogs/recorder_params_dlg.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "audio/rec.h"
#include "core/db.h"

namespace {

CRecorderParametersDlg::WarningSink& warning_sink() {
    static CRecorderParametersDlg::WarningSink sink;
    return sink;
}

void warn(QWidget* dialog, const QString& text) {
    if (warning_sink()) {
        warning_sink()(text);
    } else {
        QMessageBox::warning(dialog, dialog->windowTitle(), text);
    }
}

}  // namespace

void CRecorderParametersDlg::set_warning_sink(WarningSink sink) { warning_sink() = std::move(sink); }

CRecorderParametersDlg::CRecorderParametersDlg(QWidget* parent) : QDialog(parent) {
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
    bool ok = false;
    const int period = period_->text().trimmed().toInt(&ok);
    if (!ok) {
        warn(this, "Please enter an integer.");
        period_->setFocus();
        return;
    }
    if (period < 0 || period > kMaxPeriodS) {
        warn(this, QString("Please enter an integer between 0 and %1.").arg(kMaxPeriodS));
        period_->setFocus();
        return;
    }
    if (enable_->isChecked()) {
        db_enable_recorder();
        rec_enable();
    } else {
        db_disable_recorder();
        rec_disable();
    }
    const std::string path = path_->text().toStdString();
    db_set_recorder_path(path.c_str());
    rec_set_path(path);
    db_set_recorder_max(period);
    rec_set_max_seconds(period);
    accept();
}

void dlg_open_recorder_parameters(QWidget* parent) {
    CRecorderParametersDlg dlg(parent);
    dlg.exec();
}
