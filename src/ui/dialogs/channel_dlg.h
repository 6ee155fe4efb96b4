// The channel dialogs: add, select and modify, delete a user channel
// (1 to 256) of the station database. They run on the GUI thread and change
// the channel table through the record operations.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "ui/dialogs/dlg_exchange.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QRadioButton;
struct ChannelRecord;

// Channels > Add, Channels > Modify (select first), Channels > Delete.
void dlg_open_add_channel(QWidget* parent);
void dlg_open_select_channel(QWidget* parent);
void dlg_open_modify_channel(QWidget* parent, int channel);
void dlg_open_delete_channel(QWidget* parent);

// Record values of the list texts; -1 for a text that is not listed.
int dlg_mode_value(const std::string& text);        // "USB" 1, "LSB" 0
int dlg_usage_value(const std::string& text);       // "DATA" 2, "VOICE" 1, "BOTH" 0
int dlg_permission_value(const std::string& text);  // "TX" 1, "RX" 0, "TXRX" 3

// The controls and fields shared by Add Channel and Modify Channel (one
// layout: frequencies left, modes beside them, the 16 scan-group checks
// in two columns).
class ChannelDlgBase : public ExchangeDialog {
    Q_OBJECT
public:
    explicit ChannelDlgBase(QWidget* parent);

    // Exchange fields.
    int m_rx_freq = 0;  // Hz
    int m_tx_freq = 0;  // Hz; 0 on OK takes the RX frequency
    std::string m_rx_mode, m_tx_mode, m_usage, m_permission, m_own;
    int m_tx_audio = 0;  // TX audio level
    int m_key = 0;       // linking-protection key slot 0..4
    int m_antenna = 0;   // TX/RX antenna port 0..10
    int m_attn = 0;
    int m_atu = 0;
    std::array<int, 16> m_group{};  // group 1..16 at index 0..15

    // Controls.
    QLineEdit* rx_freq = nullptr;
    QLineEdit* tx_freq = nullptr;
    QComboBox* rx_mode = nullptr;
    QComboBox* tx_mode = nullptr;
    QComboBox* usage = nullptr;
    QComboBox* permission = nullptr;
    QComboBox* own = nullptr;
    QLineEdit* tx_audio = nullptr;
    QLineEdit* key = nullptr;
    QLineEdit* antenna = nullptr;
    QCheckBox* attn = nullptr;
    QCheckBox* atu = nullptr;
    std::array<QCheckBox*, 16> group{};
    // Carried by the layout, never enabled or read.
    std::vector<QWidget*> inert;

protected:
    // Group captions from the labels, the Own Address list, then the load.
    void start_fields();
    // The checks in the order the exchange runs them: group 1, groups 10
    // to 16, groups 2 to 8, group 9.
    void exchange_groups_and_atu(DataExchange& dx);
    // The list texts after their exchange: a text must be one of the
    // listed entries (Modify also takes an empty one, which keeps the
    // stored value).
    void check_listed(DataExchange& dx, QComboBox* combo, const std::string& text, int value, bool empty_ok);
    // Fills the record from the fields (texts not listed leave their field).
    void fill_record(ChannelRecord& r) const;
};

class CAddChannelDlg : public ChannelDlgBase {
    Q_OBJECT
public:
    explicit CAddChannelDlg(QWidget* parent = nullptr);
    void OnInitDialog() override;
    void DoDataExchange(DataExchange& dx) override;
    void OnOK() override;
};

class CModifyChannelDlg : public ChannelDlgBase {
    Q_OBJECT
public:
    explicit CModifyChannelDlg(QWidget* parent = nullptr);
    void OnInitDialog() override;
    void DoDataExchange(DataExchange& dx) override;
    void OnOK() override;

    int m_channel = 0;  // the channel edited, set by the opener

protected:
    void showEvent(QShowEvent* e) override;
};

// One editable list of the channel lines; Select and Delete share it.
class ChannelListDlgBase : public ExchangeDialog {
    Q_OBJECT
public:
    explicit ChannelListDlgBase(QWidget* parent);
    void OnInitDialog() override;
    void DoDataExchange(DataExchange& dx) override;

    std::string m_text;  // at most 50 characters
    QComboBox* list = nullptr;
};

class CSelectChannelDlg : public ChannelListDlgBase {
    Q_OBJECT
public:
    explicit CSelectChannelDlg(QWidget* parent = nullptr);
    void OnOK() override;
};

class CDeleteChannelDlg : public ChannelListDlgBase {
    Q_OBJECT
public:
    explicit CDeleteChannelDlg(QWidget* parent = nullptr);
    void OnOK() override;
};
