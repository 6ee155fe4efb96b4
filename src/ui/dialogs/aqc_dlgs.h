// The AQC-ALE orderwire dialogs: operator acknowledgement and its request,
// link terminate to one address or to all, and the three data-exchange
// (DE) calls Meet Me (explicit frequencies), Channel Definition (a channel
// of the table) and Slot Assignment.
#pragma once

#include <string>

#include "ale/aqc/aqc.h"
#include "ui/dialogs/call_dlg_common.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

class COperatorAckConfirmDlg : public CAleDialog {
public:
    explicit COperatorAckConfirmDlg(QWidget* parent);

protected:
    void OnOK() override;
};

class CTerminateOwnDlg : public CAleDialog {
public:
    explicit CTerminateOwnDlg(QWidget* parent);

protected:
    void OnOK() override;
};

// An address of at most 6 characters, offered from the stations linked now.
class CLinkAddressDlg : public CAleDialog {
public:
    QComboBox* address_box() const { return address_; }
    // The address the last successful OK took.
    const std::string& address() const { return address_text_; }

protected:
    CLinkAddressDlg(QWidget* parent, const QString& caption);
    bool exchange();

private:
    QComboBox* address_;
    std::string address_text_;
};

class COperatorAckRequestDlg : public CLinkAddressDlg {
public:
    explicit COperatorAckRequestDlg(QWidget* parent);

protected:
    void OnOK() override;
};

class CTerminateOtherDlg : public CLinkAddressDlg {
public:
    explicit CTerminateOtherDlg(QWidget* parent);

protected:
    void OnOK() override;
};

// The addresses, the "Ack This" box and the static text of the DE dialogs.
class CAqcDeDlg : public CAleDialog {
public:
    QComboBox* add_box() const { return add_; }
    QComboBox* delete_box() const { return delete_; }
    QCheckBox* ack_box() const { return ack_; }
    QLabel* addresses_label() const { return addresses_; }
    // The request the last successful OK sent: the chosen addresses (or
    // "?@?" alone) and "Ack This", with the dialog's own fields.
    const AqcDeRequest& request() const { return request_; }

protected:
    CAqcDeDlg(QWidget* parent, const QString& caption);
    // The dialog's own fields go above the address controls.
    void set_fields(QLayout* fields);
    // The addresses and "Ack This"; false (with the warning) when more
    // addresses are chosen than one call takes.
    bool base_request(AqcDeRequest* r);
    AqcDeRequest request_;

private:
    QComboBox* add_;     // 1443
    QComboBox* delete_;  // 1444
    QCheckBox* ack_;     // 1426
    QLabel* addresses_;  // 1439
    DlgAddressSlots slots_;
};

class CMeetMeDlg : public CAqcDeDlg {
public:
    static constexpr long kFreqMin = 1000000;
    static constexpr long kFreqMax = 30000000;
    explicit CMeetMeDlg(QWidget* parent);
    QLineEdit* rx_edit() const { return rx_; }
    QLineEdit* tx_edit() const { return tx_; }
    QCheckBox* rx_lsb() const { return rx_lsb_; }
    QCheckBox* tx_lsb() const { return tx_lsb_; }

protected:
    void OnOK() override;

private:
    QLineEdit* rx_;      // 1025
    QLineEdit* tx_;      // 1026
    QCheckBox* rx_lsb_;  // 1441
    QCheckBox* tx_lsb_;  // 1442
};

class CChannelDefinitionDlg : public CAqcDeDlg {
public:
    explicit CChannelDefinitionDlg(QWidget* parent);
    QComboBox* channel_box() const { return channel_; }
    // False when the last OK's channel lay outside 0 to 256 and nothing was sent.
    bool sent() const { return sent_; }

protected:
    void OnOK() override;

private:
    QComboBox* channel_;  // 1135
    bool sent_ = false;
};

class CSlotAssignmentDlg : public CAqcDeDlg {
public:
    explicit CSlotAssignmentDlg(QWidget* parent);
    QLineEdit* slot_edit() const { return slot_; }
    QLineEdit* width_edit() const { return width_; }

protected:
    void OnOK() override;

private:
    QLineEdit* slot_;   // 1454
    QLineEdit* width_;  // 1453
};

void dlg_open_operator_ack_confirm(QWidget* parent);
void dlg_open_operator_ack_request(QWidget* parent);
void dlg_open_terminate_other(QWidget* parent);
void dlg_open_terminate_own(QWidget* parent);
void dlg_open_meet_me(QWidget* parent);
void dlg_open_channel_definition(QWidget* parent);
void dlg_open_slot_assignment(QWidget* parent);
