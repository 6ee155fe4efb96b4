#include "ui/dialogs/tcp_interface_config_dlg.h"
#include "ui/dialogs/dlg_exchange.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <arpa/inet.h>

#include <cstdint>
#include <cstring>

#include "core/db.h"
#include "datalink/quelm/quelm.h"
#include "ui/dialogs/dlg_common.h"

CTcpInterfaceConfigDlg::CTcpInterfaceConfigDlg(QWidget* parent) : QDialog(parent) {
    dlg_open_with_first_field(this);
    setWindowTitle("QUELM Configuration");
    auto* top = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel("IP Address"), 0, 0, 1, 7);
    for (int i = 0; i < 4; ++i) {
        octet_[i] = new QLineEdit;
        octet_[i]->setAlignment(Qt::AlignCenter);
        octet_[i]->setMaximumWidth(56);
        grid->addWidget(octet_[i], 1, 2 * i);
        if (i < 3) grid->addWidget(new QLabel("."), 1, 2 * i + 1);
    }
    grid->addWidget(new QLabel("Port"), 0, 8);
    port_ = new QLineEdit;
    port_->setAlignment(Qt::AlignCenter);
    port_->setMaximumWidth(80);
    grid->addWidget(port_, 1, 8);
    top->addLayout(grid);
    enable_ = new QCheckBox("Interface Enabled");
    top->addWidget(enable_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    ok_ = buttons->button(QDialogButtonBox::Ok);
    top->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &CTcpInterfaceConfigDlg::OnOK);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

bool CTcpInterfaceConfigDlg::DoDataExchange(bool save) {
    if (!save) {
        for (int i = 0; i < 4; ++i) octet_[i]->setText(QString::number(octet_value_[i]));
        port_->setText(QString::number(port_value_));
        enable_->setChecked(enable_on_ != 0);
        return true;
    }
    long long v = 0;
    // The fields are taken from the last octet to the first.
    for (int i = 3; i >= 0; --i) {
        if (!dlg_exchange_int(this, octet_[i], 0, 255, &v)) return false;
        octet_value_[i] = static_cast<int>(v);
    }
    if (!dlg_exchange_int(this, port_, 0, 65535, &v)) return false;
    port_value_ = static_cast<unsigned>(v);
    enable_on_ = enable_->isChecked() ? 1 : 0;
    return true;
}

void CTcpInterfaceConfigDlg::OnInitDialog() {
    // Network byte order: the byte at the lowest address is the first octet.
    const std::uint32_t address = db_get_tcp_address();
    std::uint8_t bytes[4];
    std::memcpy(bytes, &address, sizeof bytes);
    for (int i = 0; i < 4; ++i) octet_value_[i] = bytes[i];
    port_value_ = ntohs(static_cast<std::uint16_t>(db_get_tcp_port() & 0xFFFFu));
    enable_on_ = db_get_tcp_enabled();
    DoDataExchange(false);
}

int CTcpInterfaceConfigDlg::DoModal() {
    OnInitDialog();
    return exec();
}

void CTcpInterfaceConfigDlg::OnOK() {
    if (!DoDataExchange(true)) return;
    std::uint8_t bytes[4];
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(octet_value_[i]);
    std::uint32_t address = 0;
    std::memcpy(&address, bytes, sizeof address);
    {
        CriticalLock hold(db_lock());
        db_config()->tcp_address = address;
        db_set_tcp_port(htons(static_cast<std::uint16_t>(port_value_)));
        db_set_tcp_enabled(enable_on_);
    }
    // quelm_start does nothing while the interface runs.
    if (enable_on_) quelm_start();
    else quelm_stop();
    db_save();
    accept();
}

void dlg_open_tcp_interface_config(QWidget* parent) {
    CTcpInterfaceConfigDlg dlg(parent);
    dlg.DoModal();
}
