// main() of the window tests: one QApplication for the whole process,
// offscreen, with the settings kept in a private folder.
#include <QApplication>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <fstream>
#include <string>

#include "station/wiring.h"
#include "support/scratch.h"
#include "ui/ui_test_support.h"

int main(int argc, char** argv) {
    // Every temporary file under one folder of the process's own, Qt's
    // runtime folder included, removed at the end.
    test_scratch_setup(argc, argv);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // The offscreen screen is the one the windows must fit: 1024x768, or
    // 1920x1080 when the windows are drawn at a scale of 2.
    static std::string screen_file = ui_test_make_temp_dir("hfstation-screen") + "/screen.json";
    const char* platform = getenv("QT_QPA_PLATFORM");
    if (platform != nullptr && std::string(platform) == "offscreen") {
        const char* scale = getenv("QT_SCALE_FACTOR");
        const bool big = scale != nullptr && std::atof(scale) >= 1.5;
        std::ofstream(screen_file) << "{\"screens\": [{\"name\": \"screen\", \"x\": 0, \"y\": 0, \"width\": "
                                   << (big ? 1920 : 1024) << ", \"height\": " << (big ? 1080 : 768)
                                   << ", \"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1}]}\n";
        setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + screen_file).c_str(), 1);
    }
    // The recent-file list must not reach the user's own settings.
    static std::string config_home = ui_test_make_temp_dir("hfstation-config");
    setenv("XDG_CONFIG_HOME", config_home.c_str(), 1);
    int rc = 0;
    {
        QApplication app(argc, argv);
        std::setlocale(LC_NUMERIC, "C");
        station_wire();
        testing::InitGoogleTest(&argc, argv);
        test_scratch_listen();
        rc = RUN_ALL_TESTS();
    }
    // After the application is gone: what it wrote on its way out goes too.
    return test_scratch_end(rc);
}
