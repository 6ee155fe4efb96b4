#include "ui/dialogs/dlg_common.h"

#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QStringList>
#include <QWidget>

#include <atomic>

#include "ale/link/ale_ctrl.h"
#include "core/con.h"
#include "core/db.h"

namespace {

std::atomic<DlgMessageHook> g_message_hook{nullptr};
std::atomic<DlgFileChooser> g_file_chooser{nullptr};

}  // namespace

void dlg_set_message_hook(DlgMessageHook hook) { g_message_hook = hook; }

void dlg_message_box(QWidget* parent, const QString& text, const QString& caption, int icon) {
    if (DlgMessageHook hook = g_message_hook.load()) {
        hook(parent, text, caption, icon);
        return;
    }
    if (icon == DLG_BOX_ERROR) QMessageBox::critical(parent, caption, text);
    else QMessageBox::warning(parent, caption, text);
}

void dlg_set_file_chooser(DlgFileChooser chooser) { g_file_chooser = chooser; }

QString dlg_choose_file(QWidget* parent) {
    if (DlgFileChooser chooser = g_file_chooser.load()) return chooser(parent);
    // Any file; the working folder of the station stays where it is.
    return QFileDialog::getOpenFileName(parent, QString(), QString(), "All files (*)");
}

QValidator::State DlgUpperCaseValidator::validate(QString& input, int&) const {
    input = input.toUpper();
    return Acceptable;
}

bool dlg_exchange_int(QWidget* dialog, QLineEdit* edit, long long lo, long long hi, long long* out) {
    bool ok = false;
    const long long v = edit->text().trimmed().toLongLong(&ok);
    if (ok && v >= lo && v <= hi) {
        *out = v;
        return true;
    }
    dlg_message_box(dialog, QString("Enter a whole number from %1 to %2.").arg(lo).arg(hi), dialog->windowTitle(),
                    DLG_BOX_WARNING);
    edit->setFocus();
    edit->selectAll();
    return false;
}

bool dlg_exchange_max_chars(QWidget* dialog, QWidget* field, const QString& text, int max) {
    if (text.size() <= max) return true;
    dlg_message_box(dialog, QString("Enter no more than %1 characters.").arg(max), dialog->windowTitle(),
                    DLG_BOX_WARNING);
    field->setFocus();
    return false;
}

void dlg_fill_destinations(QComboBox* box) {
    box->clear();
    QStringList names;
    if (ale_is_idle()) {
        for (int i = 0; i < kDbOtherAddresses; ++i) {
            const OtherAddressRecord* r = db_other(i);
            if (r != nullptr && r->in_use == 1)
                names << QString::fromLatin1(r->name, static_cast<int>(qstrnlen(r->name, sizeof r->name)));
        }
        names.sort();
        box->addItems(names);
        box->setCurrentIndex(-1);
        box->setEditText(QString());
        return;
    }
    QString first;
    {
        CriticalLock hold(ale_ctrl_lock());
        const AleController& c = ale_ctrl();
        if (c.linked[0] == nullptr) return;
        first = QString::fromLatin1(c.linked[0]->name, static_cast<int>(qstrnlen(c.linked[0]->name, kDbNameSize)));
        for (int i = 1; i < kLinkedStations; ++i)
            if (c.linked[i] != nullptr)
                names << QString::fromLatin1(c.linked[i]->name,
                                             static_cast<int>(qstrnlen(c.linked[i]->name, kDbNameSize)));
    }
    names.sort();
    box->addItems(names);
    box->setCurrentIndex(-1);
    box->setEditText(first);
}

QByteArray dlg_station_text(const QString& text) { return text.toLatin1(); }

void dlg_log_line(const char* what) {
    con_print("[%s][%s][%s]\n", con_time_text().c_str(), con_channel_text(db_current_channel()).c_str(), what);
}
