// hfstation: the station with its operator window.
#include <QApplication>
#include <QMessageBox>
#include <QSocketNotifier>

#include <sys/socket.h>
#include <unistd.h>

#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "station/wiring.h"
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

constexpr const char* kUsage =
    "Usage: hfstation [-Pport] [-switch ...] [document]\n"
    "Runs the HF station with its operator window, in the current folder (the\n"
    "database ALE.DAT, the daily logs owlog/ and dalog/, the help topics and\n"
    "command files live there).\n"
    "  -Pport, /Pport  switch the TCP command interface on at this port\n"
    "                  (kept with the database)\n"
    "  -switch         any other switch is printed in the log pane\n"
    "  document        a saved log document to open at start\n"
    "  --help          print this text and exit\n"
    "Help > Help in the window opens the operator's guide; HELP and HELP <command>\n"
    "in the command language list the commands.\n";

bool asks_for_help(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (asks_for_help(argc, argv)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (!display_available()) {
        std::fprintf(stderr,
                     "hfstation: no display (DISPLAY and WAYLAND_DISPLAY are not set); "
                     "start it from a desktop session, or use hfstation-headless\n");
        return 1;
    }
    station_wire();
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
