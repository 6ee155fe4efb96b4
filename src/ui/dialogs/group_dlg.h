// The scan-group dialogs: choose the current scan group and edit the
// groups' labels, both kept in the StationConfig. GUI thread.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "ui/dialogs/dlg_exchange.h"

class QLineEdit;
class QPushButton;
class QRadioButton;

// Channels > Groups. The caller refreshes the dialog bar's scan-group
// label afterwards, whatever the result.
void dlg_open_current_group(QWidget* parent);
void dlg_open_group_label(QWidget* parent, int group);

class CCurrentGroupDlg : public ExchangeDialog {
    Q_OBJECT
public:
    explicit CCurrentGroupDlg(QWidget* parent = nullptr);
    void OnInitDialog() override;
    void DoDataExchange(DataExchange& dx) override;
    void OnOK() override;
    // "Edit Current Group Text".
    void OnEditGroupText();

    int m_group = -1;  // 0..15 once started
    std::vector<QRadioButton*> option;
    QPushButton* edit_text = nullptr;
};

class CGroupLabelDlg : public ExchangeDialog {
    Q_OBJECT
public:
    explicit CGroupLabelDlg(QWidget* parent = nullptr);
    void OnInitDialog() override;
    void DoDataExchange(DataExchange& dx) override;
    void OnOK() override;

    int m_group = 0;      // 0..15, set by the opener
    std::string m_label;  // at most 39 characters
    QLineEdit* label = nullptr;
};
