// Helpers of the window tests.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QSaveFile>
#include <QWidget>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "support/scratch.h"

inline std::string ui_test_make_temp_dir(const char* tag) {
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(tag) + "-XXXXXX")).string();
    char* made = mkdtemp(pattern.data());
    return made ? std::string(made) : std::string();
}

// Runs the event loop until cond holds or 10 s have passed (the posted
// events of other threads arrive through the loop).
inline bool ui_wait_for(const std::function<bool()>& cond, int timeout_ms = 10000) {
    QElapsedTimer t;
    t.start();
    while (!cond()) {
        if (t.elapsed() > timeout_ms) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Where a test saves its picture for the eye: the test's own scratch
// folder (HFSTATION_TEST_KEEP=1 keeps it, support/scratch.h).
inline std::string ui_picture_path(const std::string& name) { return (test_scratch_dir() / (name + ".png")).string(); }

// Saves a picture as PNG for the eye. The file is
// replaced whole (written beside it, then renamed), so a test program run
// at the same time never reads a half-written picture of the other's.
inline bool ui_save_picture(const QImage& picture, const std::string& path) {
    QSaveFile file(QString::fromStdString(path));
    return file.open(QIODevice::WriteOnly) && picture.save(&file, "PNG") && file.commit();
}

inline std::string ui_read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Runs the test in a fresh working directory of its own and goes back
// afterwards; the directory is removed.
class ScopedWorkDir {
public:
    ScopedWorkDir() : old_(std::filesystem::current_path()), dir_(ui_test_make_temp_dir("hfstation-ui")) {
        std::filesystem::current_path(dir_);
    }
    ~ScopedWorkDir() {
        std::error_code ec;
        std::filesystem::current_path(old_, ec);
        std::filesystem::remove_all(dir_, ec);
    }
    const std::string& path() const { return dir_; }
    // The working directory the test started in (the build folder under ctest).
    std::string original() const { return old_.string(); }

private:
    std::filesystem::path old_;
    std::string dir_;
};
