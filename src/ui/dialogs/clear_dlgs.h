// The clear dialogs: end a link with one linked station, up to five
// stations, a net or everyone ("@?@"), with an optional AMD text. OK hands
// the clear to the call interface, which sends it 100 ms later.
#pragma once

#include <array>

#include "ui/dialogs/call_dlg_common.h"

class QComboBox;
class QLineEdit;

class CIndividualClearDlg : public CAleDialog {
public:
    explicit CIndividualClearDlg(QWidget* parent);
    QComboBox* address_box() const { return address_; }
    QLineEdit* amd_edit() const { return amd_; }

protected:
    void OnOK() override;

private:
    QComboBox* address_;  // 1103, at most 15 characters
    QLineEdit* amd_;      // 1100, at most 90 characters
};

class CGroupClearDlg : public CAleDialog {
public:
    static constexpr int kLists = 5;
    explicit CGroupClearDlg(QWidget* parent);
    // List i is control 1105 + i.
    QComboBox* address_box(int i) const { return addresses_[static_cast<std::size_t>(i)]; }
    QLineEdit* amd_edit() const { return amd_; }

protected:
    void OnOK() override;

private:
    std::array<QComboBox*, kLists> addresses_{};
    QLineEdit* amd_;  // 1139
};

class CClearNetDlg : public CAleDialog {
public:
    explicit CClearNetDlg(QWidget* parent);
    QComboBox* net_box() const { return net_; }
    QLineEdit* amd_edit() const { return amd_; }

protected:
    void OnOK() override;

private:
    QComboBox* net_;  // 1121
    QLineEdit* amd_;  // 1139
};

class CClearGlobalAllcallDlg : public CAleDialog {
public:
    explicit CClearGlobalAllcallDlg(QWidget* parent);
    QLineEdit* amd_edit() const { return amd_; }

protected:
    void OnOK() override;
    void showEvent(QShowEvent* e) override;

private:
    QLineEdit* amd_;  // 1139
};

void dlg_open_individual_clear(QWidget* parent);
void dlg_open_group_clear(QWidget* parent);
void dlg_open_clear_net(QWidget* parent);
void dlg_open_clear_global_allcall(QWidget* parent);
