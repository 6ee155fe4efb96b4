#include "ui/dialogs/dll_radio_dlg.h"
#include "ui/dialogs/dlg_exchange.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "radio/radio.h"
#include "ui/dialogs/dlg_field.h"

CDllRadioDlg::CDllRadioDlg(QWidget* parent) : QDialog(parent) {
    dlg_open_with_first_field(this);
    setWindowTitle("DLL Radio Filename");
    file_name_ = new QLineEdit(this);
    file_name_->setMinimumWidth(file_name_->fontMetrics().horizontalAdvance(QString(30, 'M')) / 2);
    auto* form = new QFormLayout;
    form->addRow("Filename", file_name_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons->button(QDialogButtonBox::Ok), &QPushButton::clicked, this, &CDllRadioDlg::OnOK);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* top = new QVBoxLayout(this);
    top->addLayout(form);
    top->addWidget(buttons);
    OnInitDialog();
}

void CDllRadioDlg::OnInitDialog() { file_name_->setText(QString::fromLocal8Bit(radio_dll_file_name())); }

void CDllRadioDlg::OnOK() {
    QString name;
    if (!dlg_field_text(this, file_name_, kRadioDllNameSize - 1, &name)) return;
    // Kept for the run: the saved settings have no place for the name.
    radio_set_dll_file_name(name.toLocal8Bit().constData());
    accept();
}

void dlg_open_dll_radio(QWidget* parent) {
    CDllRadioDlg dlg(parent);
    dlg.exec();
}
