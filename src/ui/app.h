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

    // Commands of the menu, toolbar and keys that act at once.
    // Start Scan and the unreachable Toggle Scanning: a TWA of 0 (no
    // inactivity limit) becomes 180 s first, as scanning needs one.
    void OnStartScan();
    void OnToggleScan();
    // Posts the stop first; the radio's scan commands stop on this thread.
    void OnStopScan();
    void OnStepForward();
    void OnStepBack();
    void OnKill();
    // Returns only when the voice identification has played.
    void OnVoiceId();
    // Asks before it deletes every received AMD message.
    void OnResetAmd();
    void OnLoadQrgFile();
    void OnDumpQrgFile();

    // The recent-file list, newest first (at most 4).
    QStringList recent_files() const { return recent_; }
    void AddToRecentFileList(const std::string& path);

    CMainFrame* main_frame() const { return frame_.get(); }
    CALEDoc* document() const { return doc_.get(); }

private:
    void install_commands();
    void post_scan_event(int type);
    // The file dialog of the Fill menu; "" on Cancel.
    std::string choose_qrg_file(bool save);
    void init_status_panes();
    void print_start_up_listing();
    void report_error(const std::string& text);

    std::unique_ptr<CALEDoc> doc_;
    std::unique_ptr<CMainFrame> frame_;
    QStringList recent_;
    std::string last_error_;
    bool started_ = false;
};

// Ctrl+Q opens the quick AMD dialog only in LINKED IDLE with the AQC-ALE
// mode switch on (the menu item's rule tests the transaction's frame mode
// instead).
bool app_quick_amd_key_allowed();

inline constexpr const char* kStartUpTitle = "VORN-ALE Standard Edition MIL-STD-188-141A & MIL-STD-188-110 Controller";
