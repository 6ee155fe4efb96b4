// The individual, net and group call dialogs: an ALE call to one station,
// to a net or to up to 15 stations, with an optional AMD text and the
// frame termination TIS or TWS. OK hands the call to the call interface,
// which chooses and tunes the channel and arms the call.
#pragma once

#include <array>

#include "ui/dialogs/call_dlg_common.h"

class QComboBox;
class QLineEdit;
class QRadioButton;

// The AMD edit and the TIS and TWS buttons of the three call dialogs.
struct CallDlgParts {
    QLineEdit* amd = nullptr;     // 1139, at most 90 characters
    QRadioButton* tis = nullptr;  // 1170
    QRadioButton* tws = nullptr;  // 1171
};

class CIndividualCallDlg : public CAleDialog {
public:
    explicit CIndividualCallDlg(QWidget* parent);
    QComboBox* address_box() const { return address_; }
    const CallDlgParts& parts() const { return parts_; }

protected:
    void OnOK() override;

private:
    QComboBox* address_;  // 1013, at most 15 characters
    CallDlgParts parts_;
};

class CNetCallDlg : public CAleDialog {
public:
    explicit CNetCallDlg(QWidget* parent);
    QComboBox* net_box() const { return net_; }
    const CallDlgParts& parts() const { return parts_; }

protected:
    void OnOK() override;

private:
    QComboBox* net_;  // 1121, at most 15 characters
    CallDlgParts parts_;
};

class CGroupCallDlg : public CAleDialog {
public:
    static constexpr int kLists = 15;
    explicit CGroupCallDlg(QWidget* parent);
    // List i is control 1105 + i.
    QComboBox* address_box(int i) const { return addresses_[static_cast<std::size_t>(i)]; }
    const CallDlgParts& parts() const { return parts_; }

protected:
    void OnOK() override;

private:
    std::array<QComboBox*, kLists> addresses_{};
    CallDlgParts parts_;
};

void dlg_open_individual_call(QWidget* parent);
void dlg_open_net_call(QWidget* parent);
void dlg_open_group_call(QWidget* parent);
