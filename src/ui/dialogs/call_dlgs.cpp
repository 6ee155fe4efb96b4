#include "ui/dialogs/call_dlgs.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

#include <string>
#include <vector>

#include "ale/link/ale_call.h"
#include "ale/send/ale_tx.h"
#include "radio/radio.h"

namespace {

constexpr int kAddressMax = 15;
// Longest other address offered in AQC-ALE mode.
constexpr std::size_t kAqcAddressMax = 6;

// The "AMD" and "Termination" groups under the dialog's own fields.
void add_amd_and_termination(QWidget* dlg, QVBoxLayout* body, CallDlgParts* p) {
    auto* amd_group = new QGroupBox("AMD", dlg);
    auto* amd_layout = new QVBoxLayout(amd_group);
    p->amd = new QLineEdit(amd_group);
    p->amd->setMinimumWidth(420);
    amd_layout->addWidget(p->amd);
    amd_layout->addWidget(dlg_make_amd_count(p->amd, amd_group));
    body->addWidget(amd_group);

    auto* term = new QGroupBox("Termination", dlg);
    auto* term_layout = new QHBoxLayout(term);
    p->tis = new QRadioButton("TIS", term);
    p->tws = new QRadioButton("TWS", term);
    p->tis->setChecked(true);
    term_layout->addWidget(p->tis);
    term_layout->addWidget(p->tws);
    term_layout->addStretch();
    body->addWidget(term);
}

void set_termination(const CallDlgParts& p) {
    if (p.tws->isChecked()) {
        ale_set_tws_termination();
    } else {
        ale_set_tis_termination();
    }
}

void disable_for_aqc(const CallDlgParts& p) {
    p.amd->setEnabled(false);
    p.tws->setEnabled(false);
}

// A call needs someone to call: an empty (or blank) address is refused in
// the dialog, which stays open with the focus on the address.
bool target_given(QWidget* dlg, QComboBox* box, const std::string& target, const char* what) {
    if (target.find_first_not_of(' ') != std::string::npos) return true;
    dlg_message_box(dlg, what, dlg->windowTitle(), DLG_BOX_WARNING);
    box->setFocus();
    return false;
}

// OK of the individual and the net call: one target.
void call_one(QWidget* dlg, const std::string& target, const std::string& amd) {
    ale_tx_refresh_own_address();
    if (dlg_aqc_mode() && !dlg_aqc_own_address_ok(dlg)) return;
    const char* list[1] = {target.c_str()};
    ale_call_new(list, 1, amd.c_str());
}

}  // namespace

CIndividualCallDlg::CIndividualCallDlg(QWidget* parent) : CAleDialog(parent, "Individual Call") {
    auto* body = new QVBoxLayout;
    auto* top = new QFormLayout;
    address_ = dlg_make_address_box(this);
    top->addRow("Address", address_);
    body->addLayout(top);
    add_amd_and_termination(this, body, &parts_);
    set_body(body);

    const bool aqc = dlg_aqc_mode();
    dlg_fill_sorted(address_, aqc ? dlg_short_other_names(kAqcAddressMax) : dlg_other_names());
    if (aqc) disable_for_aqc(parts_);
}

void CIndividualCallDlg::OnOK() {
    std::string address, amd;
    if (!dlg_exchange_text(this, address_, kAddressMax, &address) || !dlg_exchange_amd_text(this, parts_.amd, &amd))
        return;
    if (!target_given(this, address_, address,
                      "Enter the address of the station to call, or choose one from the list."))
        return;
    set_termination(parts_);
    const bool aqc = dlg_aqc_mode();
    dlg_log_line(aqc ? "AQC-ALE INDIVIDUAL CALL LINK" : "ALE INDIVIDUAL CALL LINK");
    radio_operator_call = 1;
    call_one(this, address, amd);
    accept();
}

CNetCallDlg::CNetCallDlg(QWidget* parent) : CAleDialog(parent, "Net Call") {
    auto* body = new QVBoxLayout;
    auto* top = new QFormLayout;
    net_ = dlg_make_address_box(this);
    top->addRow("Net", net_);
    body->addLayout(top);
    add_amd_and_termination(this, body, &parts_);
    set_body(body);

    dlg_fill_sorted(net_, dlg_net_names());
    if (dlg_aqc_mode()) disable_for_aqc(parts_);
}

void CNetCallDlg::OnOK() {
    std::string net, amd;
    if (!dlg_exchange_text(this, net_, kAddressMax, &net) || !dlg_exchange_amd_text(this, parts_.amd, &amd)) return;
    if (!target_given(this, net_, net, "Enter the name of the net to call, or choose one from the list.")) return;
    set_termination(parts_);
    dlg_log_line(dlg_aqc_mode() ? "AQC-ALE NET CALL LINK" : "ALE NET CALL LINK");
    call_one(this, net, amd);
    accept();
}

CGroupCallDlg::CGroupCallDlg(QWidget* parent) : CAleDialog(parent, "Group Call") {
    auto* body = new QVBoxLayout;
    auto* group = new QGroupBox("Addresses", this);
    auto* grid = new QGridLayout(group);
    const std::vector<std::string> names = dlg_other_names();
    for (int i = 0; i < kLists; ++i) {
        QComboBox* box = dlg_make_address_box(group);
        dlg_fill_sorted(box, names);
        grid->addWidget(box, i % 5, i / 5);
        addresses_[static_cast<std::size_t>(i)] = box;
    }
    body->addWidget(group);
    add_amd_and_termination(this, body, &parts_);
    set_body(body);
}

void CGroupCallDlg::OnOK() {
    // The exchange runs in the template's order, so the first field that
    // fails it in that order is the one the warning points at.
    static constexpr int kBefore[] = {4, 3, 0, 2, 1};
    static constexpr int kAfter[] = {7, 10, 14, 13, 8, 6, 5, 9, 12, 11};
    std::array<std::string, kLists> fields;
    auto take = [&](int i) {
        return dlg_exchange_text(this, addresses_[static_cast<std::size_t>(i)], kAddressMax,
                                 &fields[static_cast<std::size_t>(i)]);
    };
    for (int i : kBefore)
        if (!take(i)) return;
    std::string amd;
    if (!dlg_exchange_amd_text(this, parts_.amd, &amd)) return;
    for (int i : kAfter)
        if (!take(i)) return;

    std::vector<const char*> targets;
    for (const std::string& f : fields)
        if (!f.empty()) targets.push_back(f.c_str());
    set_termination(parts_);
    if (!targets.empty()) {
        dlg_log_line("ALE GROUP CALL INITIATED");
        ale_call_new(targets.data(), static_cast<int>(targets.size()), amd.c_str());
    }
    accept();
}

void dlg_open_individual_call(QWidget* parent) {
    CIndividualCallDlg dlg(parent);
    dlg.exec();
}

void dlg_open_net_call(QWidget* parent) {
    CNetCallDlg dlg(parent);
    dlg.exec();
}

void dlg_open_group_call(QWidget* parent) {
    CGroupCallDlg dlg(parent);
    dlg.exec();
}
