#include "ui/ui_shell.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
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

bool ui_shell_open(const std::string& file) {
    if (opener()) {
        opener()(file);
        return true;
    }
    QFileInfo info(QString::fromStdString(file));
    if (!info.exists()) return false;
    QString path = info.absoluteFilePath();
    if (info.isFile() && info.isExecutable()) return QProcess::startDetached(path, {});
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

std::vector<std::string> ui_operator_guide_places() {
    const QString name = "operator-guide.md";
    const QString bin = QCoreApplication::applicationDirPath();
    std::vector<std::string> places;
    for (const QString& p : {QDir::current().filePath(name), QDir(bin).filePath(name),
                             QDir(bin).filePath("../../../docs/" + name), QDir(bin).filePath("../docs/" + name)})
        places.push_back(QDir::cleanPath(p).toStdString());
    return places;
}

std::string ui_operator_guide_path() {
    for (const std::string& p : ui_operator_guide_places()) {
        if (QFileInfo(QString::fromStdString(p)).isFile()) return p;
    }
    return std::string();
}
