// Pieces the station's modal dialogs share: the message boxes and the file
// chooser (replaceable, so the dialogs can be driven without a person), the
// exchange of numbers and texts with their range warnings, upper-case
// entry, the destination list of the data dialogs and their log lines.
#pragma once

#include <QString>
#include <QValidator>

class QComboBox;
class QLineEdit;
class QWidget;

enum DlgBoxIcon : int { DLG_BOX_WARNING = 0, DLG_BOX_ERROR = 1 };

// Shows a modal message box with an OK button. A hook, when installed,
// is called instead (tests record the boxes).
using DlgMessageHook = void (*)(QWidget* parent, const QString& text, const QString& caption, int icon);
void dlg_set_message_hook(DlgMessageHook hook);
void dlg_message_box(QWidget* parent, const QString& text, const QString& caption, int icon);

// The file-open chooser of the file transfer: the full path, or "" when
// the operator cancels. A hook, when installed, is called instead.
using DlgFileChooser = QString (*)(QWidget* parent);
void dlg_set_file_chooser(DlgFileChooser chooser);
QString dlg_choose_file(QWidget* parent);

// Turns typed letters to upper case and accepts everything else.
class DlgUpperCaseValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int& pos) const override;
};

// Reads a decimal number from an edit field (blanks around it allowed).
// A text that is no number, or a number outside lo..hi, shows the warning
// that names the range, puts the focus on the field and gives false.
bool dlg_exchange_int(QWidget* dialog, QLineEdit* edit, long long lo, long long hi, long long* out);
// Checks that a text has at most max characters; otherwise the warning,
// the focus on the field, false.
bool dlg_exchange_max_chars(QWidget* dialog, QWidget* field, const QString& text, int max);

// The destination box of the data dialogs: while the station is idle, the
// names of every other address in use (sorted); otherwise, when the first
// entry of the linked stations holds a station, its name as the box's text
// and the stations of the entries after it in the list; else empty.
void dlg_fill_destinations(QComboBox* box);

// A text as the single-byte characters the station sends ('?' for any
// character outside Latin-1).
QByteArray dlg_station_text(const QString& text);

// One event-log line "[time][channel][what]\n" on the current channel.
void dlg_log_line(const char* what);
