// The application: start-up of the station with its window, the command
// line, the document commands and the recent-file list.
#pragma once

#include <QDialog>
#include <QStringList>

#include <array>
#include <memory>
#include <string>

class CALEDoc;
class CMainFrame;

// The command line as the start-up collects it: up to 20 switches (without
// their "/" or "-") in order, and the first plain parameter.
class CAleCommandLineInfo {
public:
    static constexpr int kMaxSwitches = 20;
    CAleCommandLineInfo() = default;
    // Called once per parameter in order, the switch character removed.
    // Switches beyond the twentieth are not kept.
    void ParseParam(const std::string& text, bool is_switch, bool is_last);
    // Runs ParseParam over argv[1..]. A switch begins with "-", or with
    // "/" when no other "/" follows ("/P4000"; "/home/op/day.log" is a path).
    void ParseCommandLine(int argc, const char* const* argv);

    std::array<std::string, kMaxSwitches> switches;
    std::string plain;
    int has_plain = 0;
    int switch_count = 0;
    // The document to open at start instead of a new one (the first plain
    // parameter).
    std::string file_name;
};

// The one command-line record; valid once the start-up has made it.
extern CAleCommandLineInfo* app_command_line_info;

class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent);
};

class CAleControllerApp {
public:
    CAleControllerApp();
    ~CAleControllerApp();
    CAleControllerApp(const CAleControllerApp&) = delete;
    CAleControllerApp& operator=(const CAleControllerApp&) = delete;

    // Brings the station up with its window. False (with last_error())
    // when the window or the document given on the command line could not
    // be made; nothing of the station was started then.
    bool InitInstance(int argc, const char* const* argv);
    const std::string& last_error() const { return last_error_; }

    // The station's shutdown through the window, then the document's
    // hand-off to the daily logs.
    void ExitInstance();

    // File New, File Open (with a file already chosen) and File Save.
    void OnFileNew();
    bool OpenDocumentFile(const std::string& path);
    bool SaveDocumentFile(const std::string& path);
    void OnAppAbout();

    // The recent-file list, newest first (at most 4).
    QStringList recent_files() const { return recent_; }
    void AddToRecentFileList(const std::string& path);

    CMainFrame* main_frame() const { return frame_.get(); }
    CALEDoc* document() const { return doc_.get(); }

private:
    void init_status_panes();
    void print_start_up_listing();
    void report_error(const std::string& text);

    std::unique_ptr<CALEDoc> doc_;
    std::unique_ptr<CMainFrame> frame_;
    QStringList recent_;
    std::string last_error_;
    bool started_ = false;
};

inline constexpr const char* kStartUpTitle = "VORN-ALE Standard Edition MIL-STD-188-141A & MIL-STD-188-110 Controller";
