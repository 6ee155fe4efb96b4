#include "ui/ui_shell.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

namespace {

std::function<void(const std::string&)>& opener() {
    static std::function<void(const std::string&)> f;
    return f;
}

}  // namespace

void ui_set_shell_opener(std::function<void(const std::string&)> f) { opener() = std::move(f); }

void ui_shell_open(const std::string& file) {
    if (opener()) {
        opener()(file);
        return;
    }
    QFileInfo info(QString::fromStdString(file));
    if (!info.exists()) return;
    QString path = info.absoluteFilePath();
    if (info.isFile() && info.isExecutable()) {
        QProcess::startDetached(path, {});
        return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}
