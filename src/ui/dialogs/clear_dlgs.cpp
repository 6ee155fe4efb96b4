// The transmit queues come before Qt, whose "slots" keyword would clash
// with the ring queue's field of that name.
#include "ale/send/ale_txq.h"

#include "ui/dialogs/clear_dlgs.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QShowEvent>
#include <QVBoxLayout>

#include <string>
#include <vector>

#include "ale/aqc/aqc.h"
#include "ale/link/ale_call.h"

namespace {

constexpr int kAddressMax = 15;
constexpr int kAmdMax = 90;

QLineEdit* add_amd_group(QWidget* dlg, QVBoxLayout* body, const QString& caption) {
    auto* group = new QGroupBox(caption, dlg);
    auto* layout = new QVBoxLayout(group);
    auto* amd = new QLineEdit(group);
    amd->setMinimumWidth(420);
    dlg_limit(amd, kAmdMax);
    layout->addWidget(amd);
    body->addWidget(group);
    return amd;
}

QComboBox* limited_address_box(QWidget* parent) {
    QComboBox* box = dlg_make_address_box(parent);
    dlg_limit(box, kAddressMax);
    return box;
}

}  // namespace

CIndividualClearDlg::CIndividualClearDlg(QWidget* parent) : CAleDialog(parent, "Individual Clear") {
    auto* body = new QVBoxLayout;
    auto* group = new QGroupBox("Address", this);
    auto* layout = new QVBoxLayout(group);
    address_ = limited_address_box(group);
    layout->addWidget(address_);
    body->addWidget(group);
    amd_ = add_amd_group(this, body, "AMD Text");
    set_body(body);

    std::vector<std::string> lines{"@?@"};
    const std::string first = dlg_first_linked();
    if (dlg_aqc_mode()) amd_->setEnabled(false);
    if (!first.empty())
        for (std::string& n : dlg_linked_names()) lines.push_back(std::move(n));
    dlg_fill_sorted(address_, lines);
    address_->setEditText(QString::fromStdString(first));
}

void CIndividualClearDlg::OnOK() {
    std::string address, amd;
    if (!dlg_exchange_text(this, address_, kAddressMax, &address) || !dlg_exchange_text(this, amd_, kAmdMax, &amd))
        return;
    if (address.empty()) address = "?@?";
    // The text goes in the link's data queue, ahead of the clear, which
    // itself carries none.
    if (!amd.empty()) {
        ale_attach_message(amd.c_str(), ale_queue_linked_item);
        aqc_set_orderwire_code(OW_M141);
    }
    aqc_set_inlink_flag(0);
    dlg_log_line(dlg_aqc_mode() ? "AQC-ALE INDIVIUAL CLEAR LINK" : "ALE INDIVIUAL CLEAR LINK");
    const char* list[1] = {address.c_str()};
    ale_clear_link(list, 1, "");
    accept();
}

CGroupClearDlg::CGroupClearDlg(QWidget* parent) : CAleDialog(parent, "Group Clear") {
    auto* body = new QVBoxLayout;
    auto* group = new QGroupBox("Addresses", this);
    auto* grid = new QGridLayout(group);
    const std::vector<std::string> names = dlg_other_names();
    for (int i = 0; i < kLists; ++i) {
        QComboBox* box = limited_address_box(group);
        dlg_fill_sorted(box, names);
        grid->addWidget(box, i, 0);
        addresses_[static_cast<std::size_t>(i)] = box;
    }
    body->addWidget(group);
    amd_ = add_amd_group(this, body, "AMD");
    set_body(body);
}

void CGroupClearDlg::OnOK() {
    static constexpr int kOrder[] = {4, 3, 0, 2, 1};
    std::array<std::string, kLists> fields;
    for (int i : kOrder)
        if (!dlg_exchange_text(this, addresses_[static_cast<std::size_t>(i)], kAddressMax,
                               &fields[static_cast<std::size_t>(i)]))
            return;
    std::string amd;
    if (!dlg_exchange_text(this, amd_, kAmdMax, &amd)) return;
    std::vector<const char*> list;
    for (const std::string& f : fields)
        if (!f.empty()) list.push_back(f.c_str());
    ale_clear_link(list.data(), static_cast<int>(list.size()), amd.c_str());
    accept();
}

CClearNetDlg::CClearNetDlg(QWidget* parent) : CAleDialog(parent, "Clear Net") {
    auto* body = new QVBoxLayout;
    auto* top = new QFormLayout;
    net_ = limited_address_box(this);
    top->addRow("Net", net_);
    body->addLayout(top);
    amd_ = add_amd_group(this, body, "AMD");
    set_body(body);

    if (dlg_aqc_mode()) amd_->setEnabled(false);
    dlg_fill_sorted(net_, dlg_net_names());
}

void CClearNetDlg::OnOK() {
    std::string net, amd;
    if (!dlg_exchange_text(this, net_, kAddressMax, &net) || !dlg_exchange_text(this, amd_, kAmdMax, &amd)) return;
    if (!net.empty()) {
        const char* list[1] = {net.c_str()};
        ale_clear_link(list, 1, amd.c_str());
    }
    dlg_log_line(dlg_aqc_mode() ? "AQC-ALE NET CLEAR LINK" : "ALE NET CLEAR LINK");
    accept();
}

CClearGlobalAllcallDlg::CClearGlobalAllcallDlg(QWidget* parent) : CAleDialog(parent, "Clear Global Allcall") {
    auto* body = new QVBoxLayout;
    amd_ = add_amd_group(this, body, "AMD");
    set_body(body);
}

void CClearGlobalAllcallDlg::showEvent(QShowEvent* e) {
    CAleDialog::showEvent(e);
    amd_->setFocus();
}

void CClearGlobalAllcallDlg::OnOK() {
    std::string amd;
    if (!dlg_exchange_text(this, amd_, kAmdMax, &amd)) return;
    const char* list[1] = {"@?@"};
    ale_clear_link(list, 1, amd.c_str());
    dlg_log_line(dlg_aqc_mode() ? "AQC-ALE GLOBAL ALLCALL CLEAR LINK" : "ALE GLOBAL ALLCALL CLEAR LINK");
    accept();
}

void dlg_open_individual_clear(QWidget* parent) {
    CIndividualClearDlg dlg(parent);
    dlg.exec();
}

void dlg_open_group_clear(QWidget* parent) {
    CGroupClearDlg dlg(parent);
    dlg.exec();
}

void dlg_open_clear_net(QWidget* parent) {
    CClearNetDlg dlg(parent);
    dlg.exec();
}

void dlg_open_clear_global_allcall(QWidget* parent) {
    CClearGlobalAllcallDlg dlg(parent);
    dlg.exec();
}
