// hfstation: the station with its operator window.
#include <QApplication>
#include <QMessageBox>

#include <clocale>
#include <cstdio>
#include <cstdlib>

#include "ui/app.h"

namespace {

// Qt ends the process with a long report when it finds no display; say it
// in one line instead.
bool display_available() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform && *platform) return true;
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 && *x11) || (wayland && *wayland);
}

}  // namespace

int main(int argc, char** argv) {
    if (!display_available()) {
        std::fprintf(stderr, "hfstation: no display (DISPLAY and WAYLAND_DISPLAY are not set); "
                             "start it from a desktop session, or use hfstation-headless\n");
        return 1;
    }
    QApplication qt(argc, argv);
    // Frequencies and levels are formatted with a decimal point whatever
    // the operator's locale.
    std::setlocale(LC_NUMERIC, "C");

    CAleControllerApp app;
    if (!app.InitInstance(argc, argv)) {
        std::fprintf(stderr, "hfstation: %s\n", app.last_error().c_str());
        QMessageBox::critical(nullptr, "hfstation", QString::fromStdString(app.last_error()));
        return 1;
    }
    int rc = qt.exec();
    app.ExitInstance();
    return rc;
}
