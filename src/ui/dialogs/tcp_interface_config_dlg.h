// "QUELM Configuration": the IPv4 address the TCP command interface and
// the mail servers bind to, the interface's port, and the interface on or
// off. OK checks the numbers, stores them, starts or stops the interface
// and saves the database. A new address or port is taken at the
// interface's next start.
#pragma once

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPushButton;

class CTcpInterfaceConfigDlg : public QDialog {
    Q_OBJECT
public:
    explicit CTcpInterfaceConfigDlg(QWidget* parent = nullptr);

    void OnInitDialog();
    int DoModal();

    QLineEdit* octet_edit(int i) const { return octet_[i]; }  // 0 the first octet (leftmost)
    QLineEdit* port_edit() const { return port_; }
    QCheckBox* enable_check() const { return enable_; }
    QPushButton* ok_button() const { return ok_; }

public slots:
    void OnOK();

protected:
    bool DoDataExchange(bool save);

private:
    QLineEdit* octet_[4] = {};
    QLineEdit* port_ = nullptr;
    QCheckBox* enable_ = nullptr;
    QPushButton* ok_ = nullptr;
    int octet_value_[4] = {};
    unsigned port_value_ = 0;  // host order
    int enable_on_ = 0;
};

void dlg_open_tcp_interface_config(QWidget* parent);
