#include "ui/dialogs/net_dlg.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <vector>

#include "core/con_log.h"
#include "core/db.h"
#include "ui/dialogs/info_dlg.h"

// ---- CAddNetAddressDlg ---------------------------------------------------------------

CAddNetAddressDlg::CAddNetAddressDlg(QWidget* parent) : ExchangeDialog(parent) {
    setObjectName("CAddNetAddressDlg");
    setWindowTitle("Add Net Address");
    auto* top = new QVBoxLayout(this);
    auto* head = new QGridLayout;
    net = new UpperCaseEdit(this);
    net->setMinimumWidth(180);
    head->addWidget(new QLabel("NET ADDRESS", this), 0, 0);
    head->addWidget(net, 0, 1);
    head->setColumnStretch(2, 1);
    top->addLayout(head);
    auto* grid = new QGridLayout;
    for (int i = 0; i < 20; ++i) {
        QComboBox* c = dlg_make_list(this, true);
        c->setMinimumWidth(170);
        slot[static_cast<std::size_t>(i)] = c;
        const int column = i < 10 ? 0 : 2;
        grid->addWidget(new QLabel(QString("Slot %1").arg(i + 1), this), i % 10, column);
        grid->addWidget(c, i % 10, column + 1);
    }
    top->addLayout(grid);
    add_buttons(top);
}

void CAddNetAddressDlg::OnInitDialog() {
    // Own addresses and other stations, all in one sorted list.
    std::vector<std::string> names = dlg_own_names();
    for (auto& n : dlg_other_names()) names.push_back(std::move(n));
    for (QComboBox* c : slot) dlg_fill_sorted(c, names);
    UpdateData(false);
    net->setFocus(Qt::OtherFocusReason);
}

void CAddNetAddressDlg::DoDataExchange(DataExchange& dx) {
    for (int i = 0; i < 5; ++i) dx.text(slot[static_cast<std::size_t>(i)], m_slot[static_cast<std::size_t>(i)], 15);
    dx.text(net, m_net, 15);
    for (int i = 5; i < 20; ++i) dx.text(slot[static_cast<std::size_t>(i)], m_slot[static_cast<std::size_t>(i)], 15);
}

void CAddNetAddressDlg::OnOK() {
    if (!UpdateData(true)) return;
    if (m_net.empty()) {
        con_box_missing_net();
        return;
    }
    // The net first, then the filled slots in order: empty slots close up.
    std::vector<const char*> names{m_net.c_str()};
    for (const auto& s : m_slot)
        if (!s.empty()) names.push_back(s.c_str());
    if (db_add_net_from_names(names.data(), static_cast<int>(names.size())) != 0) EndDialog();
}

// ---- Delete and List ---------------------------------------------------------------------

NetListDlgBase::NetListDlgBase(QWidget* parent) : ExchangeDialog(parent) {
    auto* top = new QVBoxLayout(this);
    list = dlg_make_list(this, true);
    list->setMinimumWidth(200);
    top->addWidget(list);
    add_buttons(top);
}

void NetListDlgBase::OnInitDialog() {
    dlg_fill_sorted(list, dlg_net_names());
    UpdateData(false);
    list->setFocus(Qt::OtherFocusReason);
}

void NetListDlgBase::DoDataExchange(DataExchange& dx) { dx.text(list, m_net, 15); }

CDeleteNetAddressDlg::CDeleteNetAddressDlg(QWidget* parent) : NetListDlgBase(parent) {
    setObjectName("CDeleteNetAddressDlg");
    setWindowTitle("Delete Net Address");
}

void CDeleteNetAddressDlg::OnOK() {
    if (!UpdateData(true)) return;
    if (const NetRecord* found = db_find_net(m_net.c_str())) db_delete_net(found->index);
    EndDialog();
}

CListNetAddressDlg::CListNetAddressDlg(QWidget* parent) : NetListDlgBase(parent) {
    setObjectName("CListNetAddressDlg");
    setWindowTitle("List Net Address");
}

void CListNetAddressDlg::OnOK() {
    if (!UpdateData(true)) return;
    EndDialog();
    if (m_net.empty()) {
        dlg_open_net_addresses_info(parentWidget(), -1);
        return;
    }
    // A name that is no net in use shows nothing.
    if (const NetRecord* found = db_find_net(m_net.c_str())) dlg_open_net_addresses_info(parentWidget(), found->index);
}

// ---- Openers -----------------------------------------------------------------------------

void dlg_open_add_net_address(QWidget* parent) {
    CAddNetAddressDlg dlg(parent);
    dlg.exec();
}

void dlg_open_delete_net_address(QWidget* parent) {
    CDeleteNetAddressDlg dlg(parent);
    dlg.exec();
}

void dlg_open_list_net_address(QWidget* parent) {
    CListNetAddressDlg dlg(parent);
    dlg.exec();
}
