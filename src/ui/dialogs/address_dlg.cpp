#include "ui/dialogs/address_dlg.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QShowEvent>
#include <QVBoxLayout>

#include "core/ale_chars.h"
#include "core/con_log.h"
#include "core/db.h"
#include "ui/dialogs/info_dlg.h"

namespace {

QLineEdit* number_edit(QWidget* parent) {
    auto* e = new QLineEdit(parent);
    e->setFixedWidth(70);
    return e;
}

void focus_select(QLineEdit* edit) {
    edit->setFocus(Qt::OtherFocusReason);
    edit->selectAll();
}

}  // namespace

void dlg_exchange_address(DataExchange& dx, QLineEdit* edit, std::string& field, bool empty_ok) {
    dx.text(edit, field, kAleAddressMax);
    if (!dx.saving() || dx.failed() || (empty_ok && field.empty()) || ale_address_is_valid(field.c_str())) return;
    // A name outside the basic set could never be found by name again.
    dx.fail(edit, "An address is 1 to 15 characters of A to Z, 0 to 9, @ and ?.");
}

// ---- Add ----------------------------------------------------------------------------

CAddOtherAddressDlg::CAddOtherAddressDlg(QWidget* parent) : ExchangeDialog(parent) {
    setObjectName("CAddOtherAddressDlg");
    setWindowTitle("Add Other Address");
    auto* top = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    address = new UpperCaseEdit(this);
    tt = number_edit(this);
    twr = number_edit(this);
    form->addRow("Address", address);
    form->addRow("TT (ms)", tt);
    form->addRow("TWR (ms)", twr);
    top->addLayout(form);
    add_buttons(top);
}

void CAddOtherAddressDlg::OnInitDialog() {
    UpdateData(false);
    focus_select(address);
}

void CAddOtherAddressDlg::DoDataExchange(DataExchange& dx) {
    dlg_exchange_address(dx, address, m_address, true);
    dx.number(tt, m_tt, 0, 10000);
    dx.number(twr, m_twr, 0, 10000);
}

void CAddOtherAddressDlg::OnOK() {
    if (!UpdateData(true)) return;
    OtherAddressRecord r{};
    dlg_copy_field(r.name, m_address);
    r.twr_ms = m_twr;
    r.tt_ms = m_tt;
    r.dynamic = 0;
    // Empty, already known (made static, its link quality reset) or a
    // full table: nothing is shown.
    db_add_other(&r);
    EndDialog();
}

CAddOwnAddressDlg::CAddOwnAddressDlg(QWidget* parent) : ExchangeDialog(parent) {
    setObjectName("CAddOwnAddressDlg");
    setWindowTitle("Add Own Address");
    auto* top = new QVBoxLayout(this);
    address = new UpperCaseEdit(this);
    address->setMinimumWidth(180);
    top->addWidget(address);
    add_buttons(top);
}

void CAddOwnAddressDlg::showEvent(QShowEvent* e) {
    ExchangeDialog::showEvent(e);
    address->setFocus(Qt::OtherFocusReason);
}

void CAddOwnAddressDlg::DoDataExchange(DataExchange& dx) { dlg_exchange_address(dx, address, m_address, true); }

void CAddOwnAddressDlg::OnOK() {
    if (!UpdateData(true)) return;
    if (!m_address.empty()) {
        OwnAddressRecord r{};
        dlg_copy_field(r.name, m_address);
        db_add_own(&r);
    }
    EndDialog();
}

// ---- Lists of names ----------------------------------------------------------------------

AddressListDlgBase::AddressListDlgBase(QWidget* parent, bool own, bool editable, int max_chars)
    : ExchangeDialog(parent), own_(own), max_chars_(max_chars) {
    auto* top = new QVBoxLayout(this);
    list = dlg_make_list(this, editable);
    list->setMinimumWidth(200);
    top->addWidget(list);
    add_buttons(top);
}

void AddressListDlgBase::OnInitDialog() {
    dlg_fill_sorted(list, own_ ? dlg_own_names() : dlg_other_names());
    UpdateData(false);
    list->setFocus(Qt::OtherFocusReason);
}

void AddressListDlgBase::DoDataExchange(DataExchange& dx) { dx.text(list, m_address, max_chars_); }

CDeleteOtherAddressDlg::CDeleteOtherAddressDlg(QWidget* parent) : AddressListDlgBase(parent, false, false, 15) {
    setObjectName("CDeleteOtherAddressDlg");
    setWindowTitle("Delete Other Address");
}

void CDeleteOtherAddressDlg::OnOK() {
    if (!UpdateData(true)) return;
    if (const OtherAddressRecord* found = db_find_other(m_address.c_str())) {
        if (db_other_in_use(found->index)) con_box_other_in_use();
        else db_delete_other(found->index);
    }
    EndDialog();
}

CDeleteOwnAddressDlg::CDeleteOwnAddressDlg(QWidget* parent) : AddressListDlgBase(parent, true, true, 15) {
    setObjectName("CDeleteOwnAddressDlg");
    setWindowTitle("Delete Own Address");
}

void CDeleteOwnAddressDlg::OnOK() {
    if (!UpdateData(true)) return;
    if (const OwnAddressRecord* found = db_find_own(m_address.c_str())) {
        if (db_own_in_use(found->index)) con_box_own_in_use();
        else db_delete_own(found->index);
    }
    EndDialog();
}

CSelectOtherAddressDlg::CSelectOtherAddressDlg(QWidget* parent) : AddressListDlgBase(parent, false, true, -1) {
    setObjectName("CSelectOtherAddressDlg");
    setWindowTitle("Select Address");
}

void CSelectOtherAddressDlg::OnOK() {
    if (!UpdateData(true)) return;
    EndDialog();
    dlg_open_modify_other_address(parentWidget(), m_address);
}

CSelectOwnAddressDlg::CSelectOwnAddressDlg(QWidget* parent) : AddressListDlgBase(parent, true, true, -1) {
    setObjectName("CSelectOwnAddressDlg");
    setWindowTitle("Select Address");
}

void CSelectOwnAddressDlg::OnOK() {
    if (!UpdateData(true)) return;
    EndDialog();
    dlg_open_modify_own_address(parentWidget(), m_address);
}

// ---- Modify --------------------------------------------------------------------------------

CModifyOtherAddressDlg::CModifyOtherAddressDlg(QWidget* parent) : ExchangeDialog(parent) {
    setObjectName("CModifyOtherAddressDlg");
    setWindowTitle("Modify Other Address");
    auto* top = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    address = new UpperCaseEdit(this);
    tt = number_edit(this);
    twr = number_edit(this);
    form->addRow("Address", address);
    form->addRow("TT (ms)", tt);
    form->addRow("TWR (ms)", twr);
    top->addLayout(form);
    add_buttons(top);
}

void CModifyOtherAddressDlg::OnInitDialog() {
    if (const OtherAddressRecord* found = db_find_other(m_old_address.c_str())) {
        m_address = dlg_field_text(found->name);
        m_tt = found->tt_ms;
        m_twr = found->twr_ms;
    }
    UpdateData(false);
    focus_select(address);
}

void CModifyOtherAddressDlg::DoDataExchange(DataExchange& dx) {
    dlg_exchange_address(dx, address, m_address, false);
    dx.number(tt, m_tt, 0, 30000);
    dx.number(twr, m_twr, 0, 30000);
}

void CModifyOtherAddressDlg::OnOK() {
    if (!UpdateData(true)) return;
    {
        CriticalLock guard(db_lock());
        OtherAddressRecord* found = db_find_other(m_old_address.c_str());
        // Nothing to change: the dialog stays open until Cancel.
        if (found == nullptr) return;
        dlg_copy_field(found->name, m_address);
        found->tt_ms = m_tt;
        found->twr_ms = m_twr;
    }
    EndDialog();
}

CModifyOwnAddressDlg::CModifyOwnAddressDlg(QWidget* parent) : ExchangeDialog(parent) {
    setObjectName("CModifyOwnAddressDlg");
    setWindowTitle("Modify Own Address");
    auto* top = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    address = new UpperCaseEdit(this);
    address->setMinimumWidth(180);
    form->addRow("Address", address);
    top->addLayout(form);
    add_buttons(top);
}

void CModifyOwnAddressDlg::OnInitDialog() {
    m_address = m_old_address;
    UpdateData(false);
    focus_select(address);
}

void CModifyOwnAddressDlg::DoDataExchange(DataExchange& dx) { dlg_exchange_address(dx, address, m_address, false); }

void CModifyOwnAddressDlg::OnOK() {
    if (!UpdateData(true)) return;
    {
        CriticalLock guard(db_lock());
        if (const OwnAddressRecord* found = db_find_own(m_old_address.c_str()))
            db_put_own(m_address.c_str(), found->index);
    }
    EndDialog();
}

// ---- List and reset ----------------------------------------------------------------------

CListOtherAddressesDlg::CListOtherAddressesDlg(QWidget* parent) : ExchangeDialog(parent) {
    setObjectName("CListOtherAddressesDlg");
    setWindowTitle("List Other Addresses");
    auto* top = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    list = dlg_make_list(this, true);
    list->setMinimumWidth(200);
    channel = number_edit(this);
    // Digits only, as typed.
    channel->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), channel));
    form->addRow("Other Address", list);
    form->addRow("Chan", channel);
    top->addLayout(form);
    add_buttons(top);
}

void CListOtherAddressesDlg::OnInitDialog() {
    dlg_fill_sorted(list, dlg_other_names());
    UpdateData(false);
    list->setFocus(Qt::OtherFocusReason);
}

void CListOtherAddressesDlg::DoDataExchange(DataExchange& dx) {
    dx.text(list, m_address, 15);
    dx.number(channel, m_channel, 0, 99);
}

void CListOtherAddressesDlg::OnOK() {
    if (!UpdateData(true)) return;
    EndDialog();
    if (m_address.empty()) {
        dlg_open_address_info(parentWidget(), -1, m_channel);
        return;
    }
    if (const OtherAddressRecord* found = db_find_other(m_address.c_str()))
        dlg_open_address_info(parentWidget(), found->index, m_channel);
}

CResetDynamicAddressesDlg::CResetDynamicAddressesDlg(QWidget* parent) : ExchangeDialog(parent) {
    setObjectName("CResetDynamicAddressesDlg");
    setWindowTitle("Reset Dynamic Other Addresses");
    auto* top = new QVBoxLayout(this);
    top->addWidget(new QLabel("Delete every dynamic other address?", this));
    add_buttons(top);
}

void CResetDynamicAddressesDlg::OnOK() {
    db_delete_dynamic_others();
    EndDialog();
}

// ---- Openers -----------------------------------------------------------------------------

void dlg_open_add_other_address(QWidget* parent) {
    CAddOtherAddressDlg dlg(parent);
    dlg.m_tt = kDefaultTtMs;
    dlg.m_twr = kDefaultTwrMs;
    dlg.exec();
}

void dlg_open_add_own_address(QWidget* parent) {
    CAddOwnAddressDlg dlg(parent);
    dlg.exec();
}

void dlg_open_delete_other_address(QWidget* parent) {
    CDeleteOtherAddressDlg dlg(parent);
    dlg.exec();
}

void dlg_open_delete_own_address(QWidget* parent) {
    CDeleteOwnAddressDlg dlg(parent);
    dlg.exec();
}

void dlg_open_select_other_address(QWidget* parent) {
    CSelectOtherAddressDlg dlg(parent);
    dlg.exec();
}

void dlg_open_select_own_address(QWidget* parent) {
    CSelectOwnAddressDlg dlg(parent);
    dlg.exec();
}

void dlg_open_modify_other_address(QWidget* parent, const std::string& address) {
    CModifyOtherAddressDlg dlg(parent);
    dlg.m_old_address = address;
    dlg.exec();
}

void dlg_open_modify_own_address(QWidget* parent, const std::string& address) {
    CModifyOwnAddressDlg dlg(parent);
    dlg.m_old_address = address;
    dlg.exec();
}

void dlg_open_list_other_addresses(QWidget* parent) {
    CListOtherAddressesDlg dlg(parent);
    dlg.exec();
}

void dlg_open_reset_dynamic_addresses(QWidget* parent) {
    CResetDynamicAddressesDlg dlg(parent);
    dlg.exec();
}
