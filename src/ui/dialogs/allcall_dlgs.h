// The global and selective allcall and anycall dialogs: a broadcast ALE
// call on a channel of the current scan group that the operator picks,
// with an optional AMD text. OK calls the starters of the call interface,
// which tune the radio and raise the initiating event at once.
#pragma once

#include "ui/dialogs/call_dlg_common.h"

class QComboBox;
class QLineEdit;
class QRadioButton;

// The controls the four dialogs share; the ones a dialog lacks stay null.
struct AllcallDlgParts {
    QComboBox* channel = nullptr;   // 1135, at most 50 characters
    QLineEdit* amd = nullptr;       // 1100 or 1139, at most 90 characters
    QRadioButton* tis = nullptr;    // 1170
    QRadioButton* tws = nullptr;    // 1171
    QLineEdit* selector = nullptr;  // 1148, 1 or 2 characters
};

class CAllcallDlgBase : public CAleDialog {
public:
    const AllcallDlgParts& parts() const { return parts_; }

protected:
    // amd_group: caption of the AMD group; termination: initial button
    // (0 TIS, 1 TWS, -1 none); selector_max: 0 for no selector.
    CAllcallDlgBase(QWidget* parent, const QString& caption, const QString& amd_group, int termination,
                    int selector_max);
    // The channel, AMD text and selector, in that order (the order of the
    // exchange matters only for which field a warning points at).
    bool exchange(int* channel, std::string* channel_text, std::string* amd, std::string* selector);
    AllcallDlgParts parts_;

private:
    int selector_max_;
};

class CGlobalAllcallDlg : public CAllcallDlgBase {
public:
    explicit CGlobalAllcallDlg(QWidget* parent);

protected:
    void OnOK() override;
};

class CGlobalAnycallDlg : public CAllcallDlgBase {
public:
    explicit CGlobalAnycallDlg(QWidget* parent);

protected:
    void OnOK() override;
};

class CSelectiveAllcallDlg : public CAllcallDlgBase {
public:
    explicit CSelectiveAllcallDlg(QWidget* parent);

protected:
    void OnOK() override;
};

class CSelectiveAnycallDlg : public CAllcallDlgBase {
public:
    explicit CSelectiveAnycallDlg(QWidget* parent);

protected:
    void OnOK() override;
};

void dlg_open_global_allcall(QWidget* parent);
void dlg_open_global_anycall(QWidget* parent);
void dlg_open_selective_allcall(QWidget* parent);
void dlg_open_selective_anycall(QWidget* parent);
