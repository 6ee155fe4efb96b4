// Moving a dialog's fields out of its controls on OK, with the checks the
// operator sees: a number outside its range, a number that does not parse
// or a text over its length gets a warning box that names the rule, and
// the control that failed gets the focus. The caller stops at the first
// failure and stores nothing, so the dialog stays open as it was.
#pragma once

#include <QString>
#include <QStringList>

class QComboBox;
class QLineEdit;
class QWidget;

// The warning box (modal, OK only); caption is the dialog's title.
void dlg_field_warn(QWidget* dialog, const QString& text);

// A decimal whole number between min and max (blanks around it allowed).
// False after the warning "Please enter an integer between min and max.".
bool dlg_field_int(QWidget* dialog, QLineEdit* edit, long min, long max, long* out);
// A decimal whole number of any size that fits an int.
bool dlg_field_int(QWidget* dialog, QLineEdit* edit, int* out);
// A text of at most max characters; false after the warning
// "Please enter no more than max characters.".
bool dlg_field_text(QWidget* dialog, QLineEdit* edit, int max, QString* out);
bool dlg_field_text(QWidget* dialog, QComboBox* box, int max, QString* out);

// The text of a drop-down list that takes only its own values: one of the
// list's entries or of more (names the list does not show but takes when
// typed exactly), at most max characters. Any other text (a stray key, a
// name in the wrong case) gets the warning that names it, and false.
bool dlg_field_choice(QWidget* dialog, QComboBox* box, const QStringList& more, int max, QString* out);
// A list of numbers that also takes a number typed alone (blanks around
// it allowed) or nothing; anything else gets the warning, and false.
bool dlg_field_number_choice(QWidget* dialog, QComboBox* box, int max, QString* out);

// Leading value of a text as the C library reads it: blanks skipped, an
// optional sign, then digits (base 10 or 16); no digits give 0.
long dlg_field_leading_number(const QString& text, int base);
