#include "ui/dialogs/file_transfer_dlg.h"
#include "ui/dialogs/dlg_exchange.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "ale/link/ale_ctrl.h"
#include "core/db.h"
#include "datalink/bridge.h"
#include "datalink/ftp.h"
#include "ui/dialogs/dlg_common.h"

CFileTransferDlg::CFileTransferDlg(QWidget* parent) : QDialog(parent) {
    dlg_open_with_first_field(this);
    setWindowTitle("File Transfer Dialog");
    auto* top = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    to_box_ = new QComboBox;
    to_box_->setEditable(true);
    to_box_->setInsertPolicy(QComboBox::InsertAlphabetically);
    to_box_->lineEdit()->setValidator(new DlgUpperCaseValidator(to_box_));
    to_box_->lineEdit()->setMaxLength(kDestinationMax);
    to_box_->setMinimumWidth(180);
    form->addRow("Other Station Address", to_box_);
    top->addLayout(form);

    auto* row = new QHBoxLayout;
    auto* transport = new QGroupBox("Transport");
    auto* transport_lay = new QVBoxLayout(transport);
    transport_group_ = new QButtonGroup(this);
    dbm_ = new QRadioButton("ALE DBM");
    fs1052_ = new QRadioButton("FS-1052");
    transport_group_->addButton(dbm_, 1);
    transport_group_->addButton(fs1052_, 0);
    transport_lay->addWidget(dbm_);
    transport_lay->addWidget(fs1052_);
    row->addWidget(transport);
    file_ = new QPushButton("File");
    row->addWidget(file_, 0, Qt::AlignTop);
    top->addLayout(row);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    ok_ = buttons->button(QDialogButtonBox::Ok);
    top->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &CFileTransferDlg::OnOK);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(dbm_, &QRadioButton::clicked, this, [] { ftp_select_dbm(); });
    connect(fs1052_, &QRadioButton::clicked, this, [] { ftp_select_fs1052(); });
    connect(file_, &QPushButton::clicked, this, &CFileTransferDlg::on_file);
}

bool CFileTransferDlg::DoDataExchange(bool save) {
    if (!save) {
        if (!to_.isEmpty()) to_box_->setEditText(to_);
        transport_group_->setExclusive(false);
        fs1052_->setChecked(fs1052_index_ == 0);
        dbm_->setChecked(fs1052_index_ != 0);
        transport_group_->setExclusive(true);
        return true;
    }
    to_ = to_box_->currentText();
    if (!dlg_exchange_max_chars(this, to_box_, to_, kDestinationMax)) return false;
    fs1052_index_ = fs1052_->isChecked() ? 0 : -1;
    return true;
}

void CFileTransferDlg::OnInitDialog() {
    bridge_setup();
    if (!ale_is_linked() && db_aqc_mode()) {
        dlg_message_box(this, "FTP is not supported by AQC-ALE at linking", "AQC-ALE DBM FTP Warning", DLG_BOX_ERROR);
        ok_->setEnabled(false);
    }
    dlg_fill_destinations(to_box_);
    to_ = to_box_->currentText();
    DoDataExchange(false);
}

int CFileTransferDlg::DoModal() {
    OnInitDialog();
    return exec();
}

void CFileTransferDlg::on_file() {
    const QString path = dlg_choose_file(this);
    if (!path.isEmpty()) ftp_set_file_path(path.toLocal8Bit().constData());
}

void CFileTransferDlg::OnOK() {
    if (!DoDataExchange(true)) return;
    // A choice of "ALE DBM" took effect at its click.
    if (fs1052_index_ == 0) ftp_select_fs1052();
    ftp_set_destination(dlg_station_text(to_).constData());
    ftp_request_send();
    accept();
}

void dlg_open_file_transfer(QWidget* parent) {
    CFileTransferDlg dlg(parent);
    dlg.DoModal();
}
