#include "ui/dialogs/allcall_dlgs.h"

#include <QApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

#include <cctype>
#include <string>

#include "ale/link/ale_call.h"
#include "ale/send/ale_tx.h"
#include "core/db.h"

namespace {

constexpr int kChannelTextMax = 50;
constexpr int kAmdMax = 90;

}  // namespace

CAllcallDlgBase::CAllcallDlgBase(QWidget* parent, const QString& caption, const QString& amd_group, int termination,
                                 int selector_max)
    : CAleDialog(parent, caption), selector_max_(selector_max) {
    auto* body = new QVBoxLayout;
    auto* top = new QFormLayout;
    parts_.channel = new QComboBox(this);
    parts_.channel->setEditable(true);
    parts_.channel->setInsertPolicy(QComboBox::NoInsert);
    parts_.channel->setMinimumContentsLength(36);
    dlg_limit(parts_.channel, kChannelTextMax);
    // No inline completion: it would take the first Enter, and the leading
    // number of what is typed names the channel anyway.
    parts_.channel->setCompleter(nullptr);
    top->addRow("Channel", parts_.channel);
    body->addLayout(top);

    if (selector_max > 0) {
        auto* group = new QGroupBox("Address", this);
        auto* layout = new QHBoxLayout(group);
        parts_.selector = new QLineEdit(group);
        dlg_limit(parts_.selector, selector_max);
        parts_.selector->setMaximumWidth(60);
        layout->addWidget(parts_.selector);
        layout->addStretch();
        body->addWidget(group);
    }

    auto* amd = new QGroupBox(amd_group, this);
    auto* amd_layout = new QVBoxLayout(amd);
    parts_.amd = new QLineEdit(amd);
    parts_.amd->setMinimumWidth(420);
    dlg_limit(parts_.amd, kAmdMax);
    amd_layout->addWidget(parts_.amd);
    body->addWidget(amd);

    if (termination >= 0) {
        auto* term = new QGroupBox("Termination", this);
        auto* layout = new QHBoxLayout(term);
        parts_.tis = new QRadioButton("TIS", term);
        parts_.tws = new QRadioButton("TWS", term);
        layout->addWidget(parts_.tis);
        layout->addWidget(parts_.tws);
        layout->addStretch();
        (termination == 1 ? parts_.tws : parts_.tis)->setChecked(true);
        body->addWidget(term);
    }
    set_body(body);

    dlg_fill_sorted(parts_.channel,
                    dlg_channel_lines_where([](const ChannelRecord& r) { return db_channel_callable(&r) != 0; }));
    if (dlg_aqc_mode()) {
        parts_.amd->setEnabled(false);
        // The global allcall's termination starts at TWS and stays checked,
        // greyed, unless the operator picks TIS.
        if (parts_.tws != nullptr) parts_.tws->setEnabled(false);
    }
}

bool CAllcallDlgBase::exchange(int* channel, std::string* channel_text, std::string* amd, std::string* selector) {
    if (!dlg_exchange_text(this, parts_.channel, kChannelTextMax, channel_text)) return false;
    if (parts_.selector != nullptr) {
        if (!dlg_exchange_text(this, parts_.selector, selector_max_, selector)) return false;
        // Selectors are ALE address characters, which are capitals.
        for (char& c : *selector) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    if (!channel_text->empty() && !dlg_is_channel_choice(parts_.channel, *channel_text)) {
        dlg_message_box(this, dlg_no_channel_text(*channel_text), QApplication::applicationName(), DLG_BOX_WARNING);
        parts_.channel->setFocus();
        parts_.channel->lineEdit()->selectAll();
        return false;
    }
    if (!dlg_exchange_amd_text(this, parts_.amd, amd)) return false;
    *channel = dlg_leading_number(*channel_text);
    return true;
}

CGlobalAllcallDlg::CGlobalAllcallDlg(QWidget* parent) : CAllcallDlgBase(parent, "Global Allcall", "AMD Text", 1, 0) {}

void CGlobalAllcallDlg::OnOK() {
    ale_tx_refresh_own_address();
    if (dlg_aqc_mode() && !dlg_aqc_own_address_ok(this)) return accept();
    int channel = 0;
    std::string channel_text, amd, selector;
    if (!exchange(&channel, &channel_text, &amd, &selector)) return;
    if (channel_text.empty()) return accept();
    const bool tws = parts_.tws->isChecked();
    if (tws) {
        ale_set_tws_termination();
    } else {
        ale_set_tis_termination();
    }
    ale_start_global_allcall(channel, amd.c_str());
    if (dlg_aqc_mode()) {
        dlg_log_line("AQC-ALE GLOBAL ALLCALL LINK");
    } else {
        dlg_log_line(tws ? "ALE GLOBAL ALLCALL THIS WAS LINK" : "ALE GLOBAL ALLCALL THIS IS LINK");
    }
    accept();
}

CGlobalAnycallDlg::CGlobalAnycallDlg(QWidget* parent) : CAllcallDlgBase(parent, "Global Anycall", "AMD", -1, 0) {}

void CGlobalAnycallDlg::OnOK() {
    ale_tx_refresh_own_address();
    if (dlg_aqc_mode() && !dlg_aqc_own_address_ok(this)) return accept();
    int channel = 0;
    std::string channel_text, amd, selector;
    if (!exchange(&channel, &channel_text, &amd, &selector) || channel_text.empty()) return accept();
    ale_start_global_anycall(channel, amd.c_str());
    dlg_log_line(dlg_aqc_mode() ? "AQC-ALE GLOBAL ANYCALL LINK" : "ALE GLOBAL ANYCALL LINK");
    accept();
}

CSelectiveAllcallDlg::CSelectiveAllcallDlg(QWidget* parent)
    : CAllcallDlgBase(parent, "Selective Allcall", "AMD", 0, 1) {}

void CSelectiveAllcallDlg::OnOK() {
    int channel = 0;
    std::string channel_text, amd, selector;
    if (!exchange(&channel, &channel_text, &amd, &selector)) return;
    ale_tx_refresh_own_address();
    if (dlg_aqc_mode() && !dlg_aqc_own_address_ok(this)) return accept();
    if (channel_text.empty() || selector.empty()) return accept();
    if (parts_.tws->isChecked()) {
        ale_set_tws_termination();
    } else {
        ale_set_tis_termination();
    }
    dlg_log_line(dlg_aqc_mode() ? "AQC-ALE SELECTIVE ALLCALL LINK" : "ALE SELECTIVE ALLCALL LINK");
    ale_start_selective_allcall(channel, selector.c_str(), amd.c_str());
    accept();
}

CSelectiveAnycallDlg::CSelectiveAnycallDlg(QWidget* parent)
    : CAllcallDlgBase(parent, "Selective Anycall", "AMD", -1, 2) {}

void CSelectiveAnycallDlg::OnOK() {
    int channel = 0;
    std::string channel_text, amd, selector;
    if (!exchange(&channel, &channel_text, &amd, &selector)) return;
    ale_tx_refresh_own_address();
    if (dlg_aqc_mode() && !dlg_aqc_own_address_ok(this)) return accept();
    if (channel_text.empty() || selector.empty()) return accept();
    ale_set_tis_termination();
    dlg_log_line(dlg_aqc_mode() ? "AQC-ALE ANYCALL LINK" : "ALE ANYCALL LINK");
    ale_start_selective_anycall(channel, selector.c_str(), amd.c_str());
    accept();
}

void dlg_open_global_allcall(QWidget* parent) {
    CGlobalAllcallDlg dlg(parent);
    dlg.exec();
}

void dlg_open_global_anycall(QWidget* parent) {
    CGlobalAnycallDlg dlg(parent);
    dlg.exec();
}

void dlg_open_selective_allcall(QWidget* parent) {
    CSelectiveAllcallDlg dlg(parent);
    dlg.exec();
}

void dlg_open_selective_anycall(QWidget* parent) {
    CSelectiveAnycallDlg dlg(parent);
    dlg.exec();
}
