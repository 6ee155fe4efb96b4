// The modal dialogs' shared machinery: data exchange between the dialog's
// fields and its controls with range and length validation, start on the
// first show, OK that validates before it acts, and the framework's
// warning box.
//
// A dialog keeps its values in plain member fields. DoDataExchange runs the
// fields in a fixed order, in one direction: load (fields into controls) or
// save (controls into fields, each checked). A save stops at the first field
// that fails: that field gets the warning box and the focus with its text
// selected, later fields are not read, and the dialog stays open.
#pragma once

#include <QDialog>
#include <QLineEdit>
#include <QString>

#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QRadioButton;
class QScrollArea;
class QShowEvent;
class QVBoxLayout;

class DataExchange {
public:
    DataExchange(QWidget* dialog, bool save) : dialog_(dialog), save_(save) {}

    bool saving() const { return save_; }
    bool failed() const { return failed_; }

    // Text of an edit or a combo box; max_chars < 0 for no limit.
    void text(QLineEdit* edit, std::string& field, int max_chars);
    void text(QComboBox* combo, std::string& field, int max_chars);
    // A whole number that must lie within lo..hi.
    void number(QLineEdit* edit, int& field, long long lo, long long hi);
    // A check box: 1 checked, 0 not.
    void check(QCheckBox* box, int& flag);
    // A group of option buttons: the index of the one selected, -1 none.
    void radio(const std::vector<QRadioButton*>& group, int& index);

    // Fails the exchange at a control with a message of the dialog's own.
    void fail(QWidget* control, const QString& message);

private:
    QWidget* dialog_;
    bool save_;
    bool failed_ = false;
};

class ExchangeDialog : public QDialog {
    Q_OBJECT
public:
    explicit ExchangeDialog(QWidget* parent = nullptr);

    // Runs the exchange; false when a field failed while saving.
    bool UpdateData(bool save);

    // Start: the first show runs it once (fills lists, loads the fields).
    virtual void OnInitDialog();
    // OK: by default validate and close.
    virtual void OnOK();
    virtual void DoDataExchange(DataExchange&) {}

    // OK and Cancel go through OnOK and the framework's close.
    void accept() override { OnOK(); }
    // Closes with OK's result, whatever OnOK decided.
    void EndDialog() { QDialog::accept(); }

    QDialogButtonBox* buttons() const { return buttons_; }

protected:
    void showEvent(QShowEvent* e) override;
    // The OK and Cancel buttons at the foot of the layout.
    void add_buttons(QVBoxLayout* layout);

private:
    QDialogButtonBox* buttons_ = nullptr;
    bool started_ = false;
};

// Focuses the dialog's first field in tab order (an edit, list, spin box,
// check box or option button): every dialog opens with its first field
// focused, so what is typed goes there and Enter acts on it.
void dlg_focus_first_field(QWidget* dialog);
// Makes a dialog that is not an ExchangeDialog open the same way (call once
// from its constructor).
void dlg_open_with_first_field(QDialog* dialog);

// A dialog's body in a scroll area that takes the body's own size where the
// screen has room for it and scrolls where it has not, so that a dialog
// taller or wider than a small (or highly scaled) screen still fits with
// every control in reach. reserve: what the dialog needs beside the body
// (its buttons and margins, and the title bar), in pixels.
class QScrollArea;
QScrollArea* dlg_scroll_body(QWidget* body, QSize reserve = QSize(40, 110));

// The framework's warning box (modal, OK only).
void dlg_warning(QWidget* parent, const QString& text);

// An edit that turns what is typed (or set) into upper case.
class UpperCaseEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit UpperCaseEdit(QWidget* parent = nullptr);
};

// An editable (or not) drop-down list whose entries sort as text.
QComboBox* dlg_make_list(QWidget* parent, bool editable);
// Fills a list with the texts, sorted without regard to case.
void dlg_fill_sorted(QComboBox* combo, std::vector<std::string> items);

// Names of the records in use, slots in turn.
std::vector<std::string> dlg_own_names();
std::vector<std::string> dlg_other_names();
std::vector<std::string> dlg_net_names();

// "%.2d  RX %9ldHz - TX %9ldHz" for every channel 1..256 in use, in
// channel order.
std::vector<std::string> dlg_channel_lines();
// Whether the text of a channel list names a channel the way the list
// does: one of its entries, or a channel number typed alone (digits, with
// blanks around them). Any other text ("x9", "5 and more") names none.
bool dlg_is_channel_choice(const QComboBox* box, const std::string& text);
// The warning for a text that names no channel.
QString dlg_no_channel_text(const std::string& text);

// The leading decimal number of a text (leading blanks skipped); 0 when
// there are no digits, -1 when the number is too large for a channel.
int dlg_leading_number(const std::string& text);

// A record's text field as a string, cut at its size.
template <std::size_t N>
std::string dlg_field_text(const char (&field)[N]) {
    std::size_t n = 0;
    while (n < N && field[n] != '\0') ++n;
    return std::string(field, n);
}
// Copies a text into a fixed field: at most N-1 characters, NUL-filled.
template <std::size_t N>
void dlg_copy_field(char (&field)[N], const std::string& text) {
    std::size_t n = text.size() < N - 1 ? text.size() : N - 1;
    for (std::size_t i = 0; i < N; ++i) field[i] = i < n ? text[i] : '\0';
}
