// hfstation: the station with its operator window.
#include <QApplication>
#include <QMessageBox>
#include <QSocketNotifier>

#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <clocale>
#include <cstdio>
#include <cstdlib>

#include "ui/app.h"
#include "ui/main_frame.h"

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

// SIGINT and SIGTERM close the window as its close box does, so the
// station shuts down in order and saves its database. The handler only
// writes a byte; the GUI thread reads it.
int g_signal_fd[2] = {-1, -1};

void on_signal(int) {
    char c = 1;
    [[maybe_unused]] ssize_t n = ::write(g_signal_fd[0], &c, 1);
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
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signal_fd) == 0) {
        auto* notifier = new QSocketNotifier(g_signal_fd[1], QSocketNotifier::Read, &qt);
        QObject::connect(notifier, &QSocketNotifier::activated, [&app] {
            char c;
            [[maybe_unused]] ssize_t n = ::read(g_signal_fd[1], &c, 1);
            if (app.main_frame()) app.main_frame()->close();
        });
        std::signal(SIGINT, on_signal);
        std::signal(SIGTERM, on_signal);
    }
    int rc = qt.exec();
    app.ExitInstance();
    return rc;
}
