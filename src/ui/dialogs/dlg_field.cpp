#include "ui/dialogs/dlg_field.h"

#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QWidget>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace {

void fail_on(QWidget* dialog, QWidget* control, const QString& text) {
    dlg_field_warn(dialog, text);
    control->setFocus();
    if (auto* edit = qobject_cast<QLineEdit*>(control)) edit->selectAll();
}

// The whole text as a decimal number; false when anything but blanks
// surrounds the digits or the value overflows a long.
bool parse_whole(const QString& text, long* out) {
    QByteArray bytes = text.trimmed().toLatin1();
    if (bytes.isEmpty()) return false;
    errno = 0;
    char* end = nullptr;
    long v = std::strtol(bytes.constData(), &end, 10);
    if (errno == ERANGE || end == bytes.constData() || *end != '\0') return false;
    *out = v;
    return true;
}

}  // namespace

void dlg_field_warn(QWidget* dialog, const QString& text) {
    QMessageBox box(QMessageBox::Warning, dialog ? dialog->windowTitle() : QString(), text, QMessageBox::Ok, dialog);
    box.exec();
}

bool dlg_field_int(QWidget* dialog, QLineEdit* edit, long min, long max, long* out) {
    long v = 0;
    if (!parse_whole(edit->text(), &v) || v < min || v > max) {
        fail_on(dialog, edit, QString("Please enter an integer between %1 and %2.").arg(min).arg(max));
        return false;
    }
    *out = v;
    return true;
}

bool dlg_field_int(QWidget* dialog, QLineEdit* edit, int* out) {
    long v = 0;
    if (!parse_whole(edit->text(), &v) || v < INT_MIN || v > INT_MAX) {
        fail_on(dialog, edit, "Please enter an integer.");
        return false;
    }
    *out = static_cast<int>(v);
    return true;
}

bool dlg_field_text(QWidget* dialog, QLineEdit* edit, int max, QString* out) {
    if (edit->text().size() > max) {
        fail_on(dialog, edit, QString("Please enter no more than %1 characters.").arg(max));
        return false;
    }
    *out = edit->text();
    return true;
}

bool dlg_field_text(QWidget* dialog, QComboBox* box, int max, QString* out) {
    if (box->currentText().size() > max) {
        fail_on(dialog, box, QString("Please enter no more than %1 characters.").arg(max));
        return false;
    }
    *out = box->currentText();
    return true;
}

long dlg_field_leading_number(const QString& text, int base) {
    QByteArray bytes = text.toLatin1();
    errno = 0;
    long v = std::strtol(bytes.constData(), nullptr, base);
    return errno == ERANGE ? 0 : v;
}

bool dlg_field_choice(QWidget* dialog, QComboBox* box, const QStringList& more, int max, QString* out) {
    QString text;
    if (!dlg_field_text(dialog, box, max, &text)) return false;
    if (box->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive) >= 0 || more.contains(text)) {
        *out = text;
        return true;
    }
    fail_on(dialog, box, QString("\"%1\" is not one of the choices: choose one from the list.").arg(text));
    if (box->lineEdit() != nullptr) box->lineEdit()->selectAll();
    return false;
}

bool dlg_field_number_choice(QWidget* dialog, QComboBox* box, int max, QString* out) {
    QString text;
    if (!dlg_field_text(dialog, box, max, &text)) return false;
    long v = 0;
    if (text.trimmed().isEmpty() || parse_whole(text, &v)) {
        *out = text;
        return true;
    }
    fail_on(dialog, box, QString("\"%1\" is not a number: choose one from the list or type one.").arg(text));
    if (box->lineEdit() != nullptr) box->lineEdit()->selectAll();
    return false;
}
