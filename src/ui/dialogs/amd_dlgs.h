// The AMD message dialogs: a plain AMD text sent inside the current link
// or as an individual call, and the dictionary-coded quick message of
// AQC-ALE composed from typed characters, the built-in control words and
// the two dictionaries.
#pragma once

#include <QLineEdit>

#include <string>

#include "ui/dialogs/call_dlg_common.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class CQuickAmdDlg;

class CSendAmdMessageDlg : public CAleDialog {
public:
    explicit CSendAmdMessageDlg(QWidget* parent);
    QComboBox* address_box() const { return address_; }
    QLineEdit* text_edit() const { return text_; }

protected:
    void OnOK() override;

private:
    QComboBox* address_;  // 1103, at most 15 characters
    QLineEdit* text_;     // 1100, at most 90 characters
};

// The quick message's edit: shows the decoded text; each typed character
// of the ALE set (in capitals) is added to the coded message, a backspace
// removes its last byte, and any other character is dropped.
class AmdEditBox : public QLineEdit {
public:
    AmdEditBox(CQuickAmdDlg* dlg, QWidget* parent);

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    CQuickAmdDlg* dlg_;
};

class CQuickAmdDlg : public CAleDialog {
public:
    // Longest decoded text, characters; an entry that would pass it is not taken.
    static constexpr int kDecodedMax = 999;

    explicit CQuickAmdDlg(QWidget* parent);

    // Decodes the coded message into the edit.
    void UpdateDecodedText();
    void OnUndo();
    void RemoveLastChar();
    // A typed character (AmdEditBox).
    void OnTypedChar(int ch);
    // Double click on line i of the control-code list or a dictionary list.
    void OnDictionary0(int i);
    void OnDictionary1(int i);
    void OnDictionary2(int i);

    const std::string& coded_message() const { return coded_; }
    QString decoded_text() const;
    AmdEditBox* edit() const { return edit_; }
    QListWidget* dictionary_list(int d) const { return lists_[d]; }
    QComboBox* add_box() const { return add_; }
    QComboBox* delete_box() const { return delete_; }
    QCheckBox* ack_box() const { return ack_; }
    QLabel* addresses_label() const { return addresses_; }
    const DlgAddressSlots& address_slots() const { return slots_; }

protected:
    void OnOK() override;

private:
    // Appends the bytes unless the decoded text would grow past its limit.
    void append(const std::string& bytes);

    std::string coded_;      // 0x80 for code 0, 0x81 for code 1, else the code
    int dictionary_ = 0;     // current dictionary; nothing changes it
    AmdEditBox* edit_;       // 1400
    QListWidget* lists_[3];  // 1404, 1405, 1406
    QComboBox* add_;         // 1408
    QComboBox* delete_;      // 1409
    QCheckBox* ack_;         // 1426
    QLabel* addresses_;      // 1438
    DlgAddressSlots slots_;
};

void dlg_open_send_amd_message(QWidget* parent);
void dlg_open_quick_amd(QWidget* parent);
