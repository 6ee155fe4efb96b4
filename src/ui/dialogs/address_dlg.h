// The address dialogs: the 20 own addresses and the 100 other stations of
// the address book, added, modified, listed, deleted, and the dynamic
// stations reset. GUI thread; the records change through the record
// operations (renames under the database lock).
#pragma once

#include <string>

#include "ui/dialogs/dlg_exchange.h"

class QComboBox;
class QLineEdit;

// Addresses > Add > Other (address empty, TT 1045 ms, TWR 2048 ms), Add >
// Own, Delete > Other, Delete > Own, Modify > Other, Modify > Own, List >
// Other, Reset.
void dlg_open_add_other_address(QWidget* parent);
void dlg_open_add_own_address(QWidget* parent);
void dlg_open_delete_other_address(QWidget* parent);
void dlg_open_delete_own_address(QWidget* parent);
void dlg_open_select_other_address(QWidget* parent);
void dlg_open_select_own_address(QWidget* parent);
void dlg_open_modify_other_address(QWidget* parent, const std::string& address);
void dlg_open_modify_own_address(QWidget* parent, const std::string& address);
void dlg_open_list_other_addresses(QWidget* parent);
void dlg_open_reset_dynamic_addresses(QWidget* parent);

// Checks the address typed into an address edit: it must be 1 to 15
// characters of the basic ALE set (a name outside it could never be found
// again), else the field fails; empty passes when empty_ok (the add
// dialogs then store nothing).
void dlg_exchange_address(DataExchange& dx, QLineEdit* edit, std::string& field, bool empty_ok);

class CAddOtherAddressDlg : public ExchangeDialog {
    Q_OBJECT
public:
    explicit CAddOtherAddressDlg(QWidget* parent = nullptr);
    void OnInitDialog() override;
    void DoDataExchange(DataExchange& dx) override;
    void OnOK() override;

    std::string m_address;
    int m_tt = 0;   // ms, 0..10,000 (0 stores 1045)
    int m_twr = 0;  // ms, 0..10,000 (0 stores 2048)
    QLineEdit* address = nullptr;
    QLineEdit* tt = nullptr;
    QLineEdit* twr = nullptr;
};

class CAddOwnAddressDlg : public ExchangeDialog {
    Q_OBJECT
public:
    explicit CAddOwnAddressDlg(QWidget* parent = nullptr);
    void DoDataExchange(DataExchange& dx) override;
    void OnOK() override;

    std::string m_address;
    QLineEdit* address = nullptr;

protected:
    void showEvent(QShowEvent* e) override;
};

// One drop-down list of names: the base of the delete and select dialogs.
class AddressListDlgBase : public ExchangeDialog {
    Q_OBJECT
public:
    AddressListDlgBase(QWidget* parent, bool own, bool editable, int max_chars);
    void OnInitDialog() override;
    void DoDataExchange(DataExchange& dx) override;

    std::string m_address;
    QComboBox* list = nullptr;

protected:
    bool own_;
    int max_chars_;
};

class CDeleteOtherAddressDlg : public AddressListDlgBase {
    Q_OBJECT
public:
    explicit CDeleteOtherAddressDlg(QWidget* parent = nullptr);
    void OnOK() override;
};

class CDeleteOwnAddressDlg : public AddressListDlgBase {
    Q_OBJECT
public:
    explicit CDeleteOwnAddressDlg(QWidget* parent = nullptr);
    void OnOK() override;
};

class CSelectOtherAddressDlg : public AddressListDlgBase {
    Q_OBJECT
public:
    explicit CSelectOtherAddressDlg(QWidget* parent = nullptr);
    void OnOK() override;
};

class CSelectOwnAddressDlg : public AddressListDlgBase {
    Q_OBJECT
public:
    explicit CSelectOwnAddressDlg(QWidget* parent = nullptr);
    void OnOK() override;
};

class CModifyOtherAddressDlg : public ExchangeDialog {
    Q_OBJECT
public:
    explicit CModifyOtherAddressDlg(QWidget* parent = nullptr);
    void OnInitDialog() override;
    void DoDataExchange(DataExchange& dx) override;
    void OnOK() override;

    std::string m_old_address;  // set by the opener
    std::string m_address;
    int m_tt = 0;   // ms, 0..30,000
    int m_twr = 0;  // ms, 0..30,000
    QLineEdit* address = nullptr;
    QLineEdit* tt = nullptr;
    QLineEdit* twr = nullptr;
};

class CModifyOwnAddressDlg : public ExchangeDialog {
    Q_OBJECT
public:
    explicit CModifyOwnAddressDlg(QWidget* parent = nullptr);
    void OnInitDialog() override;
    void DoDataExchange(DataExchange& dx) override;
    void OnOK() override;

    std::string m_old_address;  // set by the opener
    std::string m_address;
    QLineEdit* address = nullptr;
};

class CListOtherAddressesDlg : public ExchangeDialog {
    Q_OBJECT
public:
    explicit CListOtherAddressesDlg(QWidget* parent = nullptr);
    void OnInitDialog() override;
    void DoDataExchange(DataExchange& dx) override;
    void OnOK() override;

    std::string m_address;
    int m_channel = 0;  // 0..99, the channel whose link-quality cell the report details
    QComboBox* list = nullptr;
    QLineEdit* channel = nullptr;
};

class CResetDynamicAddressesDlg : public ExchangeDialog {
    Q_OBJECT
public:
    explicit CResetDynamicAddressesDlg(QWidget* parent = nullptr);
    void OnOK() override;
};
