// The report dialogs: the station's tables as fixed-column text, built
// once when the dialog starts and shown read-only in 8-point Courier.
// Lines end in CR LF. Nothing in them changes any data.
#pragma once

#include <string>

#include "ui/dialogs/dlg_exchange.h"

class QLabel;
class QPlainTextEdit;

// Channels > List, Addresses > List > Own, Data > AMD MSG > List,
// Addresses > Linked; the address and net reports are opened by List
// Other Addresses and List Net Address (slot -1: every slot).
void dlg_open_address_info(QWidget* parent, int slot, int channel);
void dlg_open_channels_info(QWidget* parent);
void dlg_open_own_addresses_info(QWidget* parent);
void dlg_open_amd_received(QWidget* parent);
void dlg_open_net_addresses_info(QWidget* parent, int slot);
void dlg_open_stations_linked(QWidget* parent);

// The report texts.
// All 100 station slots (slot -1), or one station with its link-quality
// matrix, channel ranking and the cell of channel c (0..99).
std::string info_address_report(int slot, int channel);
std::string info_channels_header();
std::string info_channels_rows();
std::string info_own_report();
std::string info_amd_report();
// All 20 net slots (slot -1), or one net with its members.
std::string info_net_report(int slot);
std::string info_linked_report();

// A read-only report in Courier 8 pt with an OK button.
class InfoDlgBase : public ExchangeDialog {
    Q_OBJECT
public:
    InfoDlgBase(QWidget* parent, const char* name, const char* caption);
    void DoDataExchange(DataExchange& dx) override;

    std::string m_text;
    QPlainTextEdit* text = nullptr;
};

class CAddressInfoDlg : public InfoDlgBase {
    Q_OBJECT
public:
    explicit CAddressInfoDlg(QWidget* parent = nullptr);
    void OnInitDialog() override;
    int m_channel = 0;  // 0..99
    int m_slot = -1;    // 0..99, -1 all stations
};

class CChannelsInfoDlg : public InfoDlgBase {
    Q_OBJECT
public:
    explicit CChannelsInfoDlg(QWidget* parent = nullptr);
    void OnInitDialog() override;
    std::string m_header;
    QLabel* header = nullptr;
};

class COwnAddressesInfoDlg : public InfoDlgBase {
    Q_OBJECT
public:
    explicit COwnAddressesInfoDlg(QWidget* parent = nullptr);
    void OnInitDialog() override;
};

class CAmdReceivedDlg : public InfoDlgBase {
    Q_OBJECT
public:
    explicit CAmdReceivedDlg(QWidget* parent = nullptr);
    void OnInitDialog() override;
};

class CNetAddressesInfoDlg : public InfoDlgBase {
    Q_OBJECT
public:
    explicit CNetAddressesInfoDlg(QWidget* parent = nullptr);
    void OnInitDialog() override;
    int m_slot = -1;  // 0..19, -1 all nets
};

class CStationsLinkedDlg : public InfoDlgBase {
    Q_OBJECT
public:
    explicit CStationsLinkedDlg(QWidget* parent = nullptr);
    void OnInitDialog() override;
};
