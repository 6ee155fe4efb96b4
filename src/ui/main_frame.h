// The main window: dialog bar, toolbar, the two panes in a splitter and the
// status bar. Through the console's sink other threads post the five display
// messages to it and ask it to repaint the panes; it handles both on the
// GUI thread. Closing it is the station's orderly shutdown.
#pragma once

#include <QMainWindow>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/con.h"
#include "ui/tone_display.h"
#include "ui/ui_rule.h"
#include "ui/ui_status.h"

struct ChannelRecord;
class CALEDoc;
class CALEView;
class CDialogBar;
class DataView;
class QAction;
class QLabel;
class QListWidget;
class QMenu;
class QPushButton;
class QSplitter;
class QStatusBar;
class QToolBar;

// Command ids of the menu, toolbar and accelerators. A command may be
// reached from several places: the toolbar's and the keys' own ids run the
// same action as a menu item under another id.
enum CommandId : int {
    // Framework commands.
    ID_FILE_NEW = 57600,
    ID_FILE_OPEN = 57601,
    ID_FILE_SAVE = 57603,
    ID_FILE_PRINT_SETUP = 57606,
    ID_FILE_PRINT = 57607,
    ID_FILE_PRINT_DIRECT = 57608,
    ID_FILE_PRINT_PREVIEW = 57609,
    ID_APP_EXIT = 57665,
    ID_APP_ABOUT = 57664,
    ID_HELP = 57670,
    ID_EDIT_COPY = 57634,  // also Tool Bar > Dock Home
    ID_EDIT_CUT = 57635,
    ID_EDIT_PASTE = 57637,
    ID_EDIT_UNDO = 57643,
    ID_EDIT_SELECT_ALL = 32908,
    ID_DOCK_TOOLBAR = 32907,
    ID_NEXT_PANE = 57680,
    ID_PREV_PANE = 57681,
    ID_VIEW_STATUS_BAR = 59393,
    // Configuration and Tools.
    ID_OPTIONS_ALE = 32810,
    ID_OPTIONS_MODEM = 32867,
    ID_OPTIONS_FS1052 = 32863,
    ID_SOUNDCARD = 32896,
    ID_RECORDER = 32839,
    ID_VOICE_ID = 32866,
    ID_RADIO_CONTROL = 32853,
    ID_RESET_MODEM = 32901,
    ID_TRACING = 32836,
    // Channels.
    ID_CHANNEL_ADD = 32796,
    ID_CHANNEL_DELETE = 32772,
    ID_CHANNEL_MODIFY = 32773,
    ID_CHANNEL_LIST = 32809,
    ID_GROUPS = 32894,
    ID_CHANNEL_GOTO = 32823,
    // Addresses.
    ID_OTHER_ADD = 32798,
    ID_NET_ADD = 32799,
    ID_OWN_ADD = 32797,
    ID_OTHER_DELETE = 32801,
    ID_NET_DELETE = 32802,
    ID_OWN_DELETE = 32800,
    ID_OTHER_MODIFY = 32804,
    ID_NET_MODIFY = 32805,  // no handler: greyed
    ID_OWN_MODIFY = 32803,
    ID_OTHER_LIST = 32807,
    ID_NET_LIST = 32808,
    ID_OWN_LIST = 32806,
    ID_STATIONS_LINKED = 32825,
    ID_ADDRESSES_RESET = 32834,
    // Scan.
    ID_SCAN_START = 32812,
    ID_SCAN_STOP = 32813,
    ID_SCAN_STEP_BACK = 32847,  // the menu item; no handler: greyed
    ID_SCAN_STEP_FORWARD = 32849,
    ID_TOOL_STEP_BACK = 32850,  // the toolbar's Step Back
    ID_TOGGLE_SCAN = 32831,
    // Call.
    ID_CALL_INDIVIDUAL = 32779,
    ID_TOOL_INDIVIDUAL_CALL = 139,
    ID_CALL_NET = 32780,
    ID_CALL_GROUP = 32781,
    ID_CALL_GLOBAL_ALLCALL = 32782,
    ID_CALL_SELECTIVE_ALLCALL = 32783,
    ID_CALL_GLOBAL_ANYCALL = 32784,
    ID_CALL_SELECTIVE_ANYCALL = 32785,
    ID_CALL_KILL = 32815,
    // Data.
    ID_AMD_SEND = 32820,
    ID_TOOL_SEND_AMD = 166,
    ID_KEY_SEND_AMD = 32927,  // Alt+Z
    ID_AMD_LIST = 32821,
    ID_KEY_AMD_LIST = 32933,  // Ctrl+L
    ID_AMD_RESET = 32917,
    ID_DTM_MESSAGE = 32817,
    ID_KEY_DTM_MESSAGE = 32930,  // Ctrl+T
    ID_DBM_MESSAGE = 32818,
    ID_KEY_DBM_MESSAGE = 32928,  // Ctrl+B
    ID_MODEM_MESSAGE = 32862,
    ID_KEY_MODEM_MESSAGE = 32929,  // Ctrl+M
    ID_FILE_TRANSFER = 32845,
    ID_KEY_FILE_TRANSFER = 32931,  // Ctrl+F
    // AQC.
    ID_AQC_QUICK_AMD = 32895,
    ID_KEY_QUICK_AMD = 32932,  // Ctrl+Q
    ID_AQC_TERMINATE_OTHER = 32897,
    ID_AQC_TERMINATE_OWN = 32898,
    ID_AQC_OPERATOR_ACK_REQUEST = 32899,
    ID_AQC_OPERATOR_ACK = 32905,
    ID_AQC_MEET_ME = 32902,
    ID_AQC_CHANNEL_DEFINITION = 32903,
    ID_AQC_SLOT_ASSIGNMENT = 32904,
    // Clear.
    ID_CLEAR_INDIVIDUAL = 32786,
    ID_TOOL_INDIVIDUAL_CLEAR = 156,  // also Ctrl+I
    ID_CLEAR_NET = 32787,
    ID_CLEAR_GROUP = 32788,
    ID_CLEAR_GLOBAL_ALLCLEAR = 32789,
    // Fill and Help.
    ID_QRG_LOAD = 32814,
    ID_QRG_DUMP = 32819,
    ID_VORN_MSG = 32936,
    // Toolbar buttons without a menu item.
    ID_CLEAR_SCREEN = 32835,
    ID_TOGGLE_MUTE = 32833,
    ID_TOGGLE_PTT = 32828,
    ID_TOOL_SPARE_1 = 32900,  // no handler: greyed
    ID_TOOL_SPARE_2 = 32906,  // no handler: greyed
    // Commands that no menu item, button or key sends.
    ID_MUTE = 32826,
    ID_UNMUTE = 32827,
    ID_LP_KEYS = 32822,
    ID_QUELM_CONFIG = 32855,
    ID_FTP_CONFIG = 32857,
    ID_EMAIL_CONFIG = 32859,
    ID_TRANSFER_KEY = 32860,
};

// What a command's update rule sets; whatever it leaves unset keeps the
// framework's default (enabled when the command has a handler, unchecked).
struct CommandUpdate {
    std::optional<bool> enabled;
    std::optional<bool> checked;
};
using UpdateHandler = std::function<void(CommandUpdate&)>;

class CMainFrame : public QMainWindow {
    Q_OBJECT
public:
    // Loads the station database ("ALE.DAT" in the working directory, or
    // the defaults).
    explicit CMainFrame(CALEDoc* doc);
    ~CMainFrame() override;

    // Builds the panes and bars and attaches the frame to the console.
    // False with *error when a part could not be made.
    bool OnCreate(std::string* error);

    // What the console's sink does for this window, callable from any
    // thread: queue a repaint of both panes, or one of the five display
    // messages, on the GUI thread. Neither waits.
    void invalidate();
    void post(int message, std::intptr_t a, std::intptr_t b);
    // Runs the handler of a display message (GUI thread).
    int OnMessage(int message, std::intptr_t a, std::intptr_t b);

    // Display message handlers (GUI thread).
    int OnStatusUpdate();
    int OnToneDisplay(std::intptr_t w, std::intptr_t unused);
    int OnRecordText();
    int OnModemText();
    int OnAleModeText();
    // Repaint of both panes from the document's texts.
    void OnDraw();

    // The station's shutdown; runs once, and only after the station was
    // started.
    void OnDestroy();
    void set_station_started(bool started) { station_started_ = started; }

    // Shows an operator notice in a box that does not block.
    void show_notice(const QString& text);

    // Commands of the frame.
    void OnEditCopy();
    // Double click in the TWA or the SCLC list: the selected row's value.
    void OnTwaChoice();
    void OnSclcChoice();
    void OnClearScreen();
    void DockToolbarHome();
    // Help > Help: the operator's guide in a window of its own (not modal);
    // a guide that is not installed is a notice naming where it was sought.
    void OnHelpGuide();
    QWidget* guide_window() const { return guide_; }

    // Where OnToneDisplay takes the levels and the timing history from.
    void set_tone_source(std::function<ToneDisplayInput()> source) { tone_source_ = std::move(source); }

    // The command of an id (menu item, toolbar button or key); null if none.
    QAction* command(int id) const;
    // Registers the handler of a command id (replacing any before); the
    // command is then enabled unless its update rule greys it.
    void set_command_handler(int id, std::function<void()> handler);
    bool has_handler(int id) const;
    // The command's update rule (replacing any before; None removes it).
    void set_update_rule(int id, UpdateHandler rule);
    void set_update_rule(int id, UpdateRule rule);
    // Asks the command's update rule and shows the result on its menu items
    // and button. Returns whether the command is enabled.
    bool update_command(int id);
    // Sends a command as a menu item, button or key does: the update rule
    // is asked first and a command it finds disabled does not run. True when
    // a handler ran.
    bool run_command(int id);
    // The idle update of the toolbar's buttons (also run whenever the GUI
    // thread's event loop is about to wait).
    void update_tool_bar();

    // Channels > Groups refreshes the dialog bar's scan-group label after
    // its dialog: the label of the current scan group.
    void refresh_scan_group_label();
    // Tools > Radio Control: the panel, shown modally by show, with the
    // radio-panel-open flag set while it is shown.
    void OnRadioControl(const std::function<void()>& show);
    bool radio_panel_open() const { return radio_panel_open_; }
    // While the panel is shown each status update hands it the current
    // channel's record.
    void set_radio_panel_refresh(std::function<void(const ChannelRecord&)> refresh) {
        radio_panel_refresh_ = std::move(refresh);
    }

    CDialogBar* dialog_bar() const { return dialog_bar_; }
    QToolBar* tool_bar() const { return tool_bar_; }
    QLabel* status_pane(int i) const { return panes_[static_cast<std::size_t>(i)]; }
    CALEView* log_view() const { return log_view_; }
    DataView* data_view() const { return data_view_; }
    QSplitter* splitter() const { return splitter_; }

protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void OnCreateClient();
    void build_menus();
    void build_tool_bar();
    void build_status_bar();
    void keep_status_bar_readable();
    void init_dialog_bar();
    void on_switch_clicked(int id);
    QAction* make_command(int id, const QString& text);

    CALEDoc* doc_;
    QSplitter* splitter_ = nullptr;
    bool title_changed_ = false;
    bool station_started_ = false;
    bool destroyed_ = false;
    CDialogBar* dialog_bar_ = nullptr;
    QToolBar* dialog_bar_holder_ = nullptr;
    QToolBar* tool_bar_ = nullptr;
    std::vector<QLabel*> panes_;
    CALEView* log_view_ = nullptr;
    DataView* data_view_ = nullptr;
    bool log_pane_active_ = false;
    double tone_avg_ = 0;
    std::function<ToneDisplayInput()> tone_source_;
    void install_commands();
    void on_menu_about_to_show(QMenu* menu);

    std::map<int, QAction*> commands_;
    // Every action that shows a command: its own and the second menu items
    // of the same id (Tool Bar > Dock Home is Edit > Copy).
    std::map<int, std::vector<QAction*>> views_;
    std::map<int, std::function<void()>> handlers_;
    std::map<int, UpdateHandler> rules_;
    bool radio_panel_open_ = false;
    std::function<void(const ChannelRecord&)> radio_panel_refresh_;
    QWidget* guide_ = nullptr;
};

// The main window while it exists (null before and after).
extern CMainFrame* ui_main_frame;
