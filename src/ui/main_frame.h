// The main window: dialog bar, toolbar, the two panes in a splitter and the
// status bar. Through the console's sink other threads post the five display
// messages to it and ask it to repaint the panes; it handles both on the
// GUI thread. Closing it is the station's orderly shutdown.
#pragma once

#include <QMainWindow>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/con.h"
#include "ui/tone_display.h"
#include "ui/ui_status.h"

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

// Command ids of the menu, toolbar and accelerators.
enum CommandId : int {
    ID_FILE_NEW = 57600,
    ID_FILE_OPEN = 57601,
    ID_FILE_SAVE = 57603,
    ID_APP_EXIT = 57665,
    ID_APP_ABOUT = 57664,
    ID_EDIT_COPY = 57634,
    ID_EDIT_CUT = 57635,
    ID_EDIT_PASTE = 57637,
    ID_EDIT_UNDO = 57643,
    ID_EDIT_SELECT_ALL = 32908,
    ID_DOCK_TOOLBAR = 32907,
    ID_NEXT_PANE = 57680,
    ID_PREV_PANE = 57681,
    ID_CLEAR_SCREEN = 32835,
};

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

    // Where OnToneDisplay takes the levels and the timing history from.
    void set_tone_source(std::function<ToneDisplayInput()> source) { tone_source_ = std::move(source); }

    // The command of an id (menu item, toolbar button or key); null if none.
    QAction* command(int id) const;
    // Registers the handler of a command id and enables it.
    void set_command_handler(int id, std::function<void()> handler);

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
    std::map<int, QAction*> commands_;
    std::map<int, std::function<void()>> handlers_;
};

// The main window while it exists (null before and after).
extern CMainFrame* ui_main_frame;
