// The net dialogs: define a net from its address and up to 20 members,
// delete one, and pick one (or all) for the NET Addresses report. GUI
// thread; the net is built by db_add_net_from_names, which tells the
// operator why it refuses one.
#pragma once

#include <array>
#include <string>

#include "ui/dialogs/dlg_exchange.h"

class QComboBox;
class QLineEdit;

// Addresses > Add > Net, Delete > Net, List > Net.
void dlg_open_add_net_address(QWidget* parent);
void dlg_open_delete_net_address(QWidget* parent);
void dlg_open_list_net_address(QWidget* parent);

class CAddNetAddressDlg : public ExchangeDialog {
    Q_OBJECT
public:
    explicit CAddNetAddressDlg(QWidget* parent = nullptr);
    void OnInitDialog() override;
    void DoDataExchange(DataExchange& dx) override;
    void OnOK() override;

    std::string m_net;                   // the net's address, at most 15 characters
    std::array<std::string, 20> m_slot;  // members, slot 1..20 at index 0..19
    QLineEdit* net = nullptr;
    std::array<QComboBox*, 20> slot{};
};

// One editable list of the nets in use.
class NetListDlgBase : public ExchangeDialog {
    Q_OBJECT
public:
    explicit NetListDlgBase(QWidget* parent);
    void OnInitDialog() override;
    void DoDataExchange(DataExchange& dx) override;

    std::string m_net;
    QComboBox* list = nullptr;
};

class CDeleteNetAddressDlg : public NetListDlgBase {
    Q_OBJECT
public:
    explicit CDeleteNetAddressDlg(QWidget* parent = nullptr);
    void OnOK() override;
};

class CListNetAddressDlg : public NetListDlgBase {
    Q_OBJECT
public:
    explicit CListNetAddressDlg(QWidget* parent = nullptr);
    void OnOK() override;
};
