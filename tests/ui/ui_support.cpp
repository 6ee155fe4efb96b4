// main() of the window tests: one QApplication for the whole process,
// offscreen, with the settings kept in a private folder.
#include <QApplication>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>

#include "station/wiring.h"
#include "ui/ui_test_support.h"

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // The recent-file list must not reach the user's own settings.
    static std::string config_home = ui_test_make_temp_dir("hfstation-config");
    setenv("XDG_CONFIG_HOME", config_home.c_str(), 1);
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    station_wire();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
