// The menu, toolbar and key commands: what they do to the station, and
// the update rules that grey them, with the real window offscreen.
#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolBar>

#include <gtest/gtest.h>

#include <QTextBrowser>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <utility>

#include "ale/coding/ale_frame_mode.h"
#include "ale/link/ale_ctrl.h"
#include "core/ale_events.h"
#include "core/con.h"
#include "core/db.h"
#include "core/db_scan.h"
#include "platform/plat_serial.h"
#include "radio/radio.h"
#include "ui/ale_view.h"
#include "ui/app.h"
#include "ui/main_frame.h"
#include "ui/ui_shell.h"
#include "ui/ui_test_support.h"

namespace {

// Answers the next modal window (message box or file dialog) once it is
// up; answer returns false to be called again a moment later (a file
// dialog takes a name only once it has read its folder).
void answer_next_modal(std::function<bool(QWidget*)> answer) {
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, answer = std::move(answer)] {
        QWidget* w = QApplication::activeModalWidget();
        if (!w || !answer(w)) return;
        timer->stop();
        timer->deleteLater();
    });
    timer->start(10);
}

// The station's state that the update rules read.
struct StationState {
    const char* name;
    int link_state;
    bool frame_in_progress;
    int aqc_mode;
    int frame_mode;
    int scanning;
    int modem_use;
};

// A CAT port that is always open and only remembers its two lines, in
// place of a serial line to a radio.
class LinesPort : public CommPort {
public:
    explicit LinesPort(std::atomic<int>* rts, std::atomic<int>* dtr) : rts_(rts), dtr_(dtr) {}
    bool set_comm_port(int n) override {
        port_ = n;
        return true;
    }
    int comm_port() const override { return port_; }
    bool set_settings(const std::string& text) override {
        settings_ = text;
        return true;
    }
    std::string settings() const override { return settings_; }
    bool set_port_open(bool) override { return true; }
    bool port_open() const override { return true; }
    bool set_input_mode(int) override { return true; }
    int input_mode() const override { return 0; }
    bool set_input_len(int) override { return true; }
    int input_len() const override { return 0; }
    bool set_handshaking(int) override { return true; }
    int handshaking() const override { return 0; }
    bool set_break(bool) override { return true; }
    int in_buffer_count() override { return 0; }
    bool input(std::vector<std::uint8_t>*) override { return true; }
    bool output(const std::uint8_t*, std::size_t) override { return true; }
    bool set_rts_enable(bool on) override {
        *rts_ = on;
        return true;
    }
    bool rts_enable() const override { return *rts_ != 0; }
    bool set_dtr_enable(bool on) override {
        *dtr_ = on;
        return true;
    }
    bool dtr_enable() const override { return *dtr_ != 0; }
    std::string last_error() const override { return std::string(); }

private:
    std::atomic<int>* rts_;
    std::atomic<int>* dtr_;
    int port_ = 1;
    std::string settings_ = "9600,N,8,1";
};

class CommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* argv[] = {"hfstation"};
        ASSERT_TRUE(app_.InitInstance(1, argv)) << app_.last_error();
        frame_ = app_.main_frame();
        frame_->resize(1280, 720);
        frame_->show();
        QApplication::processEvents();
    }
    void TearDown() override {
        ale_ctrl().frame_in_progress = false;
        ale_ctrl().link_state = ST_SCANNING_STOPPED;
        ale_set_frame_mode(FRAME_NORMAL);
        ui_set_shell_opener(nullptr);
    }
    void apply(const StationState& s) {
        ale_ctrl().link_state = s.link_state;
        ale_ctrl().frame_in_progress = s.frame_in_progress;
        // Through the settings' own accessors: the audio thread reads them
        // meanwhile (it runs at its device's pace with no sound card too).
        std::atomic_ref<std::int32_t>(db_config()->aqc_mode).store(s.aqc_mode, std::memory_order_relaxed);
        ale_set_frame_mode(s.frame_mode);
        if (s.scanning) db_set_scanning_on();
        else db_set_scanning_off();
        db_set_modem_use(s.modem_use);
    }
    // Keys reach the window's shortcuts only while it is the active window.
    // The notices of the start-up (no sound card here) are windows of their
    // own that take the activation first.
    void activate() {
        for (QMessageBox* box : frame_->findChildren<QMessageBox*>()) box->close();
        QApplication::processEvents();
        frame_->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(frame_));
    }
    std::string log_pane() const { return frame_->log_view()->control()->toPlainText().toStdString(); }
    // The newest log line without its time and channel fields.
    std::string newest_line() {
        QApplication::processEvents();
        std::string text = con_log_text();
        std::string line = text.substr(0, text.find('\n'));
        std::size_t fields = line.find("][", 10);
        return fields == std::string::npos ? line : line.substr(fields + 2);
    }
    // The menu of the menu bar that holds the command's item.
    QMenu* menu_of(int id) {
        for (QMenu* menu : frame_->menuBar()->findChildren<QMenu*>()) {
            for (QAction* a : menu->actions())
                if (a->property("commandId").toInt() == id) return menu;
        }
        return nullptr;
    }
    void put_channel(int n, int groups) {
        ChannelRecord* ch = db_channel(n);
        ch->number = static_cast<std::uint8_t>(n);
        ch->in_use = 1;
        ch->permission = 3;
        ch->groups = groups;
        ch->rx_freq = ch->tx_freq = 7000000 + n * 1000;
        ch->rx_mode = ch->tx_mode = 1;
    }

    ScopedWorkDir dir_;
    CAleControllerApp app_;
    CMainFrame* frame_ = nullptr;
};

const StationState kStopped{"stopped", ST_SCANNING_STOPPED, false, 0, FRAME_NORMAL, 0, 0};
const StationState kScanning{"scanning", ST_SCANNING, false, 0, FRAME_NORMAL, 1, 0};
const StationState kPausing{"pausing after sync", ST_PAUSE_SCAN_AFTER_SYNC, false, 0, FRAME_NORMAL, 1, 0};
const StationState kCalling{"calling", ST_IND_WAIT_COMPLETION_OF_CALL, false, 0, FRAME_NORMAL, 0, 0};
const StationState kLinked{"linked", ST_LINKED_IDLE, false, 0, FRAME_NORMAL, 0, 0};
const StationState kLinkedBusy{"linked, frame coming in", ST_LINKED_IDLE, true, 0, FRAME_NORMAL, 0, 0};
const StationState kAqcIdle{"AQC-ALE mode, stopped", ST_SCANNING_STOPPED, false, 1, FRAME_NORMAL, 0, 0};
const StationState kAqcLinked{"AQC-ALE link", ST_LINKED_IDLE, false, 1, FRAME_ALTERNATE, 0, 0};
const StationState kAqcFrameNotLinked{
    "AQC-ALE frame, calling", ST_IND_WAIT_COMPLETION_OF_CALL, false, 1, FRAME_ALTERNATE, 0, 0};
const StationState kModemLinked{"modem used while linked", ST_SCANNING_STOPPED, false, 0, FRAME_NORMAL, 0, 1};

TEST_F(CommandTest, UpdateRulesFollowTheStationState) {
    struct Case {
        const StationState* state;
        int id;
        bool enabled;
    };
    const Case cases[] = {
        // Calls need an idle link state machine.
        {&kStopped, ID_CALL_INDIVIDUAL, true},
        {&kScanning, ID_CALL_INDIVIDUAL, true},
        {&kPausing, ID_TOOL_INDIVIDUAL_CALL, true},
        {&kCalling, ID_CALL_INDIVIDUAL, false},
        {&kCalling, ID_TOOL_INDIVIDUAL_CALL, false},
        {&kLinked, ID_CALL_NET, false},
        {&kLinked, ID_CALL_GLOBAL_ALLCALL, false},
        {&kScanning, ID_CALL_SELECTIVE_ANYCALL, true},
        // Group calls also need the AQC-ALE mode off.
        {&kStopped, ID_CALL_GROUP, true},
        {&kAqcIdle, ID_CALL_GROUP, false},
        {&kAqcIdle, ID_CALL_INDIVIDUAL, true},
        // Clears need a link.
        {&kStopped, ID_CLEAR_INDIVIDUAL, false},
        {&kStopped, ID_TOOL_INDIVIDUAL_CLEAR, false},
        {&kLinked, ID_CLEAR_INDIVIDUAL, true},
        {&kLinkedBusy, ID_CLEAR_NET, true},
        {&kCalling, ID_CLEAR_GLOBAL_ALLCLEAR, false},
        // The toolbar's Send AMD needs a quiet link; the menu item never greys.
        {&kLinked, ID_TOOL_SEND_AMD, true},
        {&kLinkedBusy, ID_TOOL_SEND_AMD, false},
        {&kStopped, ID_TOOL_SEND_AMD, false},
        {&kStopped, ID_AMD_SEND, true},
        {&kCalling, ID_DTM_MESSAGE, true},
        {&kCalling, ID_AMD_RESET, true},
        // AQC orderwire needs a link in an AQC-ALE transaction.
        {&kAqcLinked, ID_AQC_QUICK_AMD, true},
        {&kAqcLinked, ID_AQC_SLOT_ASSIGNMENT, true},
        {&kLinked, ID_AQC_MEET_ME, false},
        {&kAqcFrameNotLinked, ID_AQC_TERMINATE_OTHER, false},
        // Scan commands follow the scanning flag.
        {&kStopped, ID_SCAN_START, true},
        {&kStopped, ID_SCAN_STOP, false},
        {&kStopped, ID_SCAN_STEP_FORWARD, true},
        {&kStopped, ID_TOOL_STEP_BACK, true},
        {&kScanning, ID_SCAN_START, false},
        {&kScanning, ID_SCAN_STOP, true},
        {&kScanning, ID_SCAN_STEP_FORWARD, false},
        {&kScanning, ID_TOOL_STEP_BACK, false},
        // The serial-tone message needs the modem in use.
        {&kStopped, ID_MODEM_MESSAGE, false},
        {&kModemLinked, ID_MODEM_MESSAGE, true},
        // No handler and no rule that enables: greyed in every state.
        {&kStopped, ID_NET_MODIFY, false},
        {&kStopped, ID_SCAN_STEP_BACK, false},
        {&kStopped, ID_EDIT_CUT, false},
        {&kScanning, ID_TOOL_SPARE_1, false},
        // A handler and no rule: enabled in every state.
        {&kCalling, ID_CALL_KILL, true},
        {&kLinked, ID_VOICE_ID, true},
        {&kScanning, ID_QRG_LOAD, true},
    };
    // As once every dialog is in place: each command but those that the
    // window leaves without a handler has one.
    const int without_handler[] = {ID_NET_MODIFY, ID_SCAN_STEP_BACK, ID_EDIT_CUT,
                                   ID_EDIT_PASTE, ID_TOOL_SPARE_1,   ID_TOOL_SPARE_2};
    for (const Case& k : cases) {
        bool none =
            std::find(std::begin(without_handler), std::end(without_handler), k.id) != std::end(without_handler);
        if (!none && !frame_->has_handler(k.id)) frame_->set_command_handler(k.id, [] {});
    }
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.state->name) + ", command " + std::to_string(k.id));
        apply(*k.state);
        EXPECT_EQ(frame_->update_command(k.id), k.enabled);
        QAction* action = frame_->command(k.id);
        ASSERT_NE(action, nullptr);
        // As the operator sees it: the menu item when its menu opens, and
        // the toolbar button after the idle update.
        if (QMenu* menu = menu_of(k.id)) {
            action->setEnabled(!k.enabled);
            emit menu->aboutToShow();
            EXPECT_EQ(action->isEnabled(), k.enabled) << "menu item";
        }
        if (QWidget* button = frame_->tool_bar()->widgetForAction(action)) {
            action->setEnabled(!k.enabled);
            frame_->update_tool_bar();
            EXPECT_EQ(button->isEnabled(), k.enabled) << "toolbar button";
        }
    }
}

TEST_F(CommandTest, ADisabledCommandSentByItsKeyDoesNotRun) {
    // Ctrl+I is the toolbar's Individual Clear (linked only), Alt+Z opens the
    // Send AMD dialog in any state.
    int clears = 0;
    int amds = 0;
    frame_->set_command_handler(ID_TOOL_INDIVIDUAL_CLEAR, [&] { ++clears; });
    frame_->set_command_handler(ID_KEY_SEND_AMD, [&] { ++amds; });
    activate();
    QWidget* target = frame_->log_view()->control();
    target->setFocus();

    apply(kStopped);
    QTest::keyClick(target, Qt::Key_I, Qt::ControlModifier);
    QTest::keyClick(target, Qt::Key_Z, Qt::AltModifier);
    EXPECT_EQ(clears, 0);
    EXPECT_EQ(amds, 1);
    EXPECT_FALSE(frame_->run_command(ID_TOOL_INDIVIDUAL_CLEAR));

    // The key asks the rule when pressed, not when the state last changed.
    apply(kLinked);
    QTest::keyClick(target, Qt::Key_I, Qt::ControlModifier);
    EXPECT_EQ(clears, 1);

    // A menu item enabled when its menu opened does not run once the state
    // has changed underneath it.
    apply(kStopped);
    frame_->command(ID_TOOL_INDIVIDUAL_CLEAR)->setEnabled(true);
    frame_->command(ID_TOOL_INDIVIDUAL_CLEAR)->trigger();
    EXPECT_EQ(clears, 1);
    EXPECT_FALSE(frame_->command(ID_TOOL_INDIVIDUAL_CLEAR)->isEnabled());
}

TEST_F(CommandTest, CtrlInsertDocksTheToolbarAndDoesNotCopy) {
    con_print("selected text\n");
    ASSERT_TRUE(ui_wait_for([&] { return log_pane().rfind("selected", 0) == 0; }));
    PaneControl* log = frame_->log_view()->control();
    log->selectAll();
    emit log->activated();
    activate();
    log->setFocus();
    QApplication::clipboard()->setText("untouched");
    frame_->removeToolBar(frame_->tool_bar());
    frame_->addToolBar(Qt::LeftToolBarArea, frame_->tool_bar());
    frame_->tool_bar()->show();

    QTest::keyClick(log, Qt::Key_Insert, Qt::ControlModifier);
    EXPECT_EQ(frame_->toolBarArea(frame_->tool_bar()), Qt::TopToolBarArea);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "untouched");

    // Opening the Edit menu docks it too (the rule of its Copy item).
    frame_->removeToolBar(frame_->tool_bar());
    frame_->addToolBar(Qt::BottomToolBarArea, frame_->tool_bar());
    emit menu_of(ID_EDIT_COPY)->aboutToShow();
    EXPECT_EQ(frame_->toolBarArea(frame_->tool_bar()), Qt::TopToolBarArea);
}

TEST_F(CommandTest, StartScanPutsATwaInPlaceOfNoLimitThenScansAndStopScanStops) {
    put_channel(1, 1);
    put_channel(2, 1);
    struct Case {
        int twa;
        int twa_after;
        bool line;
    };
    const Case cases[] = {{0, 180, true}, {60, 60, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.twa);
        db_set_twa(k.twa);
        std::string before = con_log_text();
        ASSERT_TRUE(frame_->run_command(ID_SCAN_START));
        EXPECT_EQ(db_get_twa(), k.twa_after);
        if (k.line) {
            EXPECT_EQ(newest_line(), "OPTIONS: TWA RESET TO 180 FROM 0 AT SCANNING START]");
        } else {
            EXPECT_EQ(con_log_text(), before);
        }
        // The engine thread starts scanning from the posted event.
        ASSERT_TRUE(ui_wait_for([] { return db_get_scanning() == 1; }));
        frame_->update_tool_bar();
        EXPECT_FALSE(frame_->command(ID_SCAN_START)->isEnabled());
        EXPECT_TRUE(frame_->command(ID_SCAN_STOP)->isEnabled());

        ASSERT_TRUE(frame_->run_command(ID_SCAN_STOP));
        ASSERT_TRUE(ui_wait_for([] { return db_get_scanning() == 0; }));
        EXPECT_NE(con_log_text().find("SCANNING: SCANNING STOPPED]"), std::string::npos);
        ASSERT_TRUE(ui_wait_for([] { return ale_link_state() == ST_SCANNING_STOPPED; }));
    }
    // Toggle Scanning, which nothing on the window sends, starts it as well.
    db_set_twa(0);
    ASSERT_TRUE(frame_->run_command(ID_TOGGLE_SCAN));
    EXPECT_EQ(db_get_twa(), 180);
    EXPECT_TRUE(ui_wait_for([] { return db_get_scanning() == 1; }));
    frame_->run_command(ID_SCAN_STOP);
    EXPECT_TRUE(ui_wait_for([] { return db_get_scanning() == 0; }));
}

TEST_F(CommandTest, StepButtonsTuneTheNeighbouringChannelOfTheScanGroupAndShowIt) {
    db_config()->scan_group = 0;
    put_channel(3, 1);
    put_channel(5, 2);  // another group: stepped over
    put_channel(7, 1);
    db_reset_scan_pointer();
    ASSERT_TRUE(frame_->run_command(ID_SCAN_STEP_FORWARD));
    EXPECT_EQ(db_current_channel(), 3);
    ASSERT_TRUE(frame_->run_command(ID_SCAN_STEP_FORWARD));
    EXPECT_EQ(db_current_channel(), 7);
    EXPECT_TRUE(
        ui_wait_for([&] { return frame_->status_pane(PANE_CHANNEL)->text().startsWith(con_channel_text(7).c_str()); }));
    ASSERT_TRUE(frame_->run_command(ID_TOOL_STEP_BACK));
    EXPECT_EQ(db_current_channel(), 3);
    EXPECT_TRUE(
        ui_wait_for([&] { return frame_->status_pane(PANE_CHANNEL)->text().startsWith(con_channel_text(3).c_str()); }));
    // Not while scanning.
    db_set_scanning_on();
    EXPECT_FALSE(frame_->run_command(ID_SCAN_STEP_FORWARD));
    EXPECT_EQ(db_current_channel(), 3);
    db_set_scanning_off();
}

TEST_F(CommandTest, KillEndsTheLink) {
    ale_force_linked();
    ASSERT_TRUE(ale_is_linked());
    ASSERT_TRUE(frame_->run_command(ID_CALL_KILL));
    EXPECT_TRUE(ui_wait_for([] { return !ale_is_linked(); }));
}

TEST_F(CommandTest, ResetAmdAsksAndDeletesOnlyOnYes) {
    struct Case {
        QMessageBox::StandardButton answer;
        bool deleted;
    };
    const Case cases[] = {{QMessageBox::No, false}, {QMessageBox::Yes, true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.deleted);
        AmdRecord* store = db_amd_store();
        store[4].used = 1;
        std::strcpy(store[4].sender, "KILO");
        std::strcpy(store[4].text, "HELLO");
        std::string before = con_log_text();
        std::string caption, text;
        bool stop_icon = false;
        bool no_is_default = false;
        answer_next_modal([&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box) return false;
            caption = box->windowTitle().toStdString();
            text = box->text().toStdString();
            stop_icon = box->icon() == QMessageBox::Critical;
            no_is_default = box->defaultButton() == box->button(QMessageBox::No);
            box->button(k.answer)->click();
            return true;
        });
        ASSERT_TRUE(frame_->run_command(ID_AMD_RESET));
        EXPECT_EQ(caption, "RESET AMD DATABASE");
        EXPECT_EQ(text, "Are you sure you want to delete all AMD messages received?");
        EXPECT_TRUE(stop_icon);
        EXPECT_TRUE(no_is_default);
        EXPECT_EQ(store[4].used == 0, k.deleted);
        if (k.deleted) {
            EXPECT_EQ(newest_line(), "OPSEC: All stored AMD messages have been deleted by the user]");
        } else {
            EXPECT_EQ(con_log_text(), before);
        }
    }
}

TEST_F(CommandTest, DumpAndLoadQrgFileThroughTheFileDialog) {
    db_put_own("ALPHA", 0);
    std::string path = dir_.path() + "/station.qrg";
    auto choose = [](const std::string& file) {
        answer_next_modal([file](QWidget* w) {
            auto* dlg = qobject_cast<QFileDialog*>(w);
            if (!dlg) return false;
            // Typed into the name field, as the operator does: the folder's
            // list may not show a file written a moment ago yet.
            if (auto* edit = dlg->findChild<QLineEdit*>("fileNameEdit")) {
                edit->setText(QString::fromStdString(file));
            } else {
                dlg->selectFile(QString::fromStdString(file));
            }
            static_cast<QDialog*>(dlg)->accept();
            return !dlg->isVisible();
        });
    };
    // Dump: the default extension is added to a name given without one.
    choose(dir_.path() + "/station");
    ASSERT_TRUE(frame_->run_command(ID_QRG_DUMP));
    ASSERT_TRUE(std::filesystem::exists(path));
    EXPECT_NE(ui_read_file(path).find("ALPHA"), std::string::npos);

    db_clear_own();
    ASSERT_EQ(db_find_own("ALPHA"), nullptr);
    choose(path);
    ASSERT_TRUE(frame_->run_command(ID_QRG_LOAD));
    EXPECT_NE(db_find_own("ALPHA"), nullptr);

    // Cancel does nothing.
    db_clear_own();
    answer_next_modal([](QWidget* w) {
        if (auto* dlg = qobject_cast<QFileDialog*>(w)) dlg->reject();
        return true;
    });
    ASSERT_TRUE(frame_->run_command(ID_QRG_LOAD));
    EXPECT_EQ(db_find_own("ALPHA"), nullptr);
}

// Help > Help shows the operator's guide shipped in docs/ (run.sh puts it
// beside the station's files) in a window of its own.
// The key and service dialogs are reached from Configuration; each item
// opens its dialog modally.
TEST_F(CommandTest, KeyAndServiceDialogsHaveConfigurationItems) {
    const std::pair<int, const char*> items[] = {
        {ID_LP_KEYS, "Linking Protection Keys"},
        {ID_TRANSFER_KEY, "Data Transfer Encryption Key"},
        {ID_QUELM_CONFIG, "QUELM"},
        {ID_FTP_CONFIG, "FTP"},
        {ID_EMAIL_CONFIG, "mail"},
    };
    for (const auto& [id, title] : items) {
        SCOPED_TRACE(title);
        QMenu* menu = menu_of(id);
        ASSERT_NE(menu, nullptr) << "no menu item";
        EXPECT_EQ(menu->title(), "C&onfiguration");
        QString seen;
        answer_next_modal([&](QWidget* w) {
            seen = w->windowTitle();
            w->close();
            return true;
        });
        ASSERT_TRUE(frame_->run_command(id));
        EXPECT_TRUE(seen.contains(title, Qt::CaseInsensitive)) << seen.toStdString();
    }
}

TEST_F(CommandTest, HelpHelpShowsTheShippedOperatorGuide) {
    std::filesystem::copy_file(std::string(STATION_DOCS_DIR) + "/operator-guide.md",
                               dir_.path() + "/operator-guide.md");
    EXPECT_EQ(ui_operator_guide_path(), dir_.path() + "/operator-guide.md");
    ASSERT_TRUE(frame_->run_command(ID_HELP));
    QWidget* guide = frame_->guide_window();
    ASSERT_NE(guide, nullptr);
    EXPECT_TRUE(guide->isVisible());
    auto* text = guide->findChild<QTextBrowser*>("guideText");
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->toPlainText().contains("operator's guide"));
    EXPECT_TRUE(text->toPlainText().contains("HELP command"));
    guide->close();
}

// The guide is a window of its own: Escape closes it, and so does its
// Close button (a bare X server gives it no title bar to close it by).
TEST_F(CommandTest, OperatorGuideClosesOnEscapeAndByItsCloseButton) {
    std::filesystem::copy_file(std::string(STATION_DOCS_DIR) + "/operator-guide.md",
                               dir_.path() + "/operator-guide.md");
    for (const char* how : {"Escape", "Close button"}) {
        SCOPED_TRACE(how);
        ASSERT_TRUE(frame_->run_command(ID_HELP));
        QWidget* guide = frame_->guide_window();
        ASSERT_NE(guide, nullptr);
        ASSERT_TRUE(guide->isVisible());
        EXPECT_FALSE(guide->isModal()) << "the guide must not block the station";
        EXPECT_LE(guide->width(), QApplication::primaryScreen()->availableGeometry().width());
        EXPECT_LE(guide->height(), QApplication::primaryScreen()->availableGeometry().height());
        if (std::string(how) == "Escape") {
            QTest::keyClick(guide->findChild<QTextBrowser*>("guideText"), Qt::Key_Escape);
        } else {
            QPushButton* close = nullptr;
            for (QPushButton* b : guide->findChildren<QPushButton*>())
                if (b->text().remove('&') == "Close") close = b;
            ASSERT_NE(close, nullptr);
            close->click();
        }
        EXPECT_TRUE(ui_wait_for([&] { return !guide->isVisible(); }));
    }
}

// Help's message-program item says so when the program is not there.
TEST_F(CommandTest, MissingMessageProgramIsANotice) {
    ui_set_shell_opener(nullptr);
    ASSERT_FALSE(std::filesystem::exists(dir_.path() + "/VODIVIV.EXE"));
    ASSERT_TRUE(frame_->run_command(ID_VORN_MSG));
    // (The station's other notices, such as the missing sound card, may be
    // open too.)
    QMessageBox* notice = nullptr;
    ASSERT_TRUE(ui_wait_for([&] {
        for (QMessageBox* box : frame_->findChildren<QMessageBox*>("notice"))
            if (box->isVisible() && box->text().contains("VODIVIV.EXE")) notice = box;
        return notice != nullptr;
    }));
    EXPECT_TRUE(notice->text().contains("is not installed")) << notice->text().toStdString();
    EXPECT_TRUE(notice->text().contains(QString::fromStdString(dir_.path()))) << notice->text().toStdString();
    notice->close();
}

// Edit > Select All and Ctrl+A select the whole text of the pane; Undo,
// with nothing an operator can undo in the read-only panes, is greyed
// rather than doing nothing.
TEST_F(CommandTest, SelectAllSelectsThePaneAndUndoIsGreyedWithNothingToUndo) {
    con_print("first line\nsecond line\n");
    con_message("received text\n");
    PaneControl* log = frame_->log_view()->control();
    PaneControl* data = frame_->data_view()->control();
    ASSERT_TRUE(ui_wait_for([&] { return log->toPlainText().contains("second") && !data->toPlainText().isEmpty(); }));
    QApplication::setActiveWindow(frame_);
    log->setFocus();
    emit log->activated();
    QApplication::processEvents();
    QTest::keyClick(log, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(log->textCursor().selectedText().size(), log->toPlainText().size());
    EXPECT_FALSE(data->textCursor().hasSelection());

    // From the menu, with the data pane active.
    data->setFocus();
    emit data->activated();
    ASSERT_TRUE(frame_->run_command(ID_EDIT_SELECT_ALL));
    EXPECT_EQ(data->textCursor().selectedText().size(), data->toPlainText().size());
    frame_->command(ID_EDIT_COPY)->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), data->toPlainText());

    EXPECT_FALSE(frame_->update_command(ID_EDIT_UNDO));
    EXPECT_FALSE(frame_->command(ID_EDIT_UNDO)->isEnabled());
    EXPECT_FALSE(frame_->run_command(ID_EDIT_UNDO));
    EXPECT_EQ(data->toPlainText().toStdString(), "received text\n");
}

TEST_F(CommandTest, HelpMenuOpensTheMessageProgram) {
    std::vector<std::string> opened;
    ui_set_shell_opener([&](const std::string& f) { opened.push_back(f); });
    ASSERT_TRUE(frame_->run_command(ID_VORN_MSG));
    EXPECT_EQ(opened, (std::vector<std::string>{"VODIVIV.EXE"}));

    // The real opener starts a program of that name in the working
    // directory, and says nothing when there is none.
    ui_set_shell_opener(nullptr);
    ui_shell_open("VODIVIV.EXE");
    std::string program = dir_.path() + "/VODIVIV.EXE";
    {
        std::ofstream out(program);
        out << "#!/bin/sh\ntouch \"" << dir_.path() << "/started\"\n";
    }
    ::chmod(program.c_str(), 0755);
    ui_shell_open("VODIVIV.EXE");
    EXPECT_TRUE(ui_wait_for([&] { return std::filesystem::exists(dir_.path() + "/started"); }));
}

TEST_F(CommandTest, StatusBarCommandShowsAndHidesTheBarAndChecksWhileShown) {
    QAction* action = frame_->command(ID_VIEW_STATUS_BAR);
    ASSERT_NE(action, nullptr);
    ASSERT_TRUE(frame_->statusBar()->isVisible());
    frame_->update_command(ID_VIEW_STATUS_BAR);
    EXPECT_TRUE(action->isChecked());
    ASSERT_TRUE(frame_->run_command(ID_VIEW_STATUS_BAR));
    EXPECT_FALSE(frame_->statusBar()->isVisible());
    frame_->update_command(ID_VIEW_STATUS_BAR);
    EXPECT_FALSE(action->isChecked());
    ASSERT_TRUE(frame_->run_command(ID_VIEW_STATUS_BAR));
    EXPECT_TRUE(frame_->statusBar()->isVisible());
}

TEST_F(CommandTest, QuickAmdKeyNeedsLinkedIdleAndTheAqcSwitch) {
    struct Case {
        int link_state;
        int aqc_mode;
        bool allowed;
    };
    const Case cases[] = {
        {ST_LINKED_IDLE, 1, true},
        {ST_LINKED_IDLE, 0, false},
        {ST_SCANNING, 1, false},
        {ST_IND_LINKED_WAIT_ACK, 1, false},
    };
    for (const Case& k : cases) {
        ale_ctrl().link_state = k.link_state;
        db_config()->aqc_mode = k.aqc_mode;
        EXPECT_EQ(app_quick_amd_key_allowed(), k.allowed) << k.link_state << " " << k.aqc_mode;
    }
}

TEST_F(CommandTest, RadioPanelFlagIsSetWhileThePanelIsShownAndItGetsTheChannelOnStatusUpdates) {
    put_channel(9, 1);
    db_select_channel(9);
    int refreshed = 0;
    int channel = -1;
    frame_->set_radio_panel_refresh([&](const ChannelRecord& ch) {
        ++refreshed;
        channel = ch.number;
    });
    frame_->OnStatusUpdate();
    EXPECT_EQ(refreshed, 0);
    bool open_inside = false;
    frame_->OnRadioControl([&] {
        open_inside = frame_->radio_panel_open();
        frame_->OnStatusUpdate();
    });
    EXPECT_TRUE(open_inside);
    EXPECT_FALSE(frame_->radio_panel_open());
    EXPECT_EQ(refreshed, 1);
    EXPECT_EQ(channel, 9);
}

TEST_F(CommandTest, ScreenshotOfTheMenuBarToolbarAndTheCallMenu) {
    apply(kLinked);
    frame_->update_tool_bar();
    QApplication::processEvents();
    QImage top = frame_->grab(QRect(0, 0, frame_->width(), frame_->tool_bar()->geometry().bottom() + 2)).toImage();
    ASSERT_TRUE(ui_save_picture(top, ui_picture_path("hfstation-menu-toolbar")));
    QMenu* call = menu_of(ID_CALL_INDIVIDUAL);
    ASSERT_NE(call, nullptr);
    call->popup(frame_->mapToGlobal(QPoint(300, 30)));
    QApplication::processEvents();
    ASSERT_TRUE(ui_save_picture(call->grab().toImage(), ui_picture_path("hfstation-call-menu")));
    // While linked no call may start: every call item is greyed, Kill is not.
    for (QAction* a : call->actions()) {
        if (a->isSeparator()) continue;
        EXPECT_EQ(a->isEnabled(), a->property("commandId").toInt() == ID_CALL_KILL) << a->text().toStdString();
    }
    call->hide();
}

TEST(RadioCommands, MutePushToTalkAndVoiceIdMoveTheRadiosLines) {
    // Lines of the CAT port; the port object outlives the station run.
    static std::atomic<int> rts{0};
    static std::atomic<int> dtr{0};
    ScopedWorkDir dir;
    radio_replace_port(RADIO_PORT_CAT, std::make_unique<LinesPort>(&rts, &dtr));
    {
        CAleControllerApp app;
        const char* argv[] = {"hfstation"};
        ASSERT_TRUE(app.InitInstance(1, argv)) << app.last_error();
        CMainFrame* frame = app.main_frame();
        // The engine runs: the settings are stored as the options dialog
        // stores them.
        db_store_config(&StationConfig::rts_ptt, 1);
        db_store_config(&StationConfig::dtr_ptt, 0);
        db_store_config(&StationConfig::rts_mute, 0);
        db_store_config(&StationConfig::dtr_mute, 1);
        db_store_config(&StationConfig::alt_ptt_port, 0);
        // A channel that may transmit.
        ChannelRecord* ch = db_channel(1);
        ch->number = 1;
        ch->in_use = 1;
        ch->permission = 3;
        ch->rx_freq = ch->tx_freq = 7001000;
        db_select_channel(1);
        radio_unmute();
        radio_plain_ptt_off();
        ASSERT_EQ(radio_muted.load(), 0);

        // Toggle Receiver Muting: DTR carries the mute here.
        ASSERT_TRUE(frame->run_command(ID_TOGGLE_MUTE));
        EXPECT_EQ(radio_muted.load(), 1);
        EXPECT_EQ(dtr.load(), 1);
        ASSERT_TRUE(frame->run_command(ID_TOGGLE_MUTE));
        EXPECT_EQ(radio_muted.load(), 0);
        EXPECT_EQ(dtr.load(), 0);
        // The mute and unmute commands that nothing on the window sends.
        ASSERT_TRUE(frame->run_command(ID_MUTE));
        EXPECT_EQ(radio_muted.load(), 1);
        ASSERT_TRUE(frame->run_command(ID_UNMUTE));
        EXPECT_EQ(radio_muted.load(), 0);

        // Push to Talk keys by RTS and shows TX; pressed again it unkeys.
        ASSERT_TRUE(frame->run_command(ID_TOGGLE_PTT));
        EXPECT_EQ(radio_ptt_state.load(), 1);
        EXPECT_EQ(rts.load(), 1);
        EXPECT_TRUE(ui_wait_for([&] { return frame->status_pane(PANE_TX_RX)->text() == "TX"; }));
        ASSERT_TRUE(frame->run_command(ID_TOGGLE_PTT));
        EXPECT_EQ(radio_ptt_state.load(), 0);
        EXPECT_EQ(rts.load(), 0);
        EXPECT_TRUE(ui_wait_for([&] { return frame->status_pane(PANE_TX_RX)->text() == "RX"; }));

        // Voice ID keys, plays (no sound card here: nothing, and the log
        // says so) and unkeys before it returns.
        std::string before = con_log_text();
        ASSERT_TRUE(frame->run_command(ID_VOICE_ID));
        std::string added = con_log_text().substr(0, con_log_text().size() - before.size());
        EXPECT_NE(added.find("* VOICE ID \"voice_id.wav\" NOT PLAYED: no sound device"), std::string::npos) << added;
        std::size_t released = added.find("RADIO: PTT now RELEASED]");
        std::size_t keyed = added.find("RADIO: PTT now ACTIVE]");
        ASSERT_NE(keyed, std::string::npos);
        ASSERT_NE(released, std::string::npos);
        EXPECT_LT(released, keyed);  // newest first
        EXPECT_EQ(rts.load(), 0);
        app.ExitInstance();
    }
    // The engine thread is gone: the real port goes back for later tests.
    radio_replace_port(RADIO_PORT_CAT, std::make_unique<SerialPort>());
}

}  // namespace

namespace {

// The menu commands that open a dialog: each opens its own (looked up by
// the window title the dialog gives itself), and Cancel leaves the window
// as it was.
TEST_F(CommandTest, DialogCommandsOpenTheirDialogs) {
    const struct {
        int id;
        const char* title;
    } cases[] = {
        {ID_CHANNEL_ADD, "Add Channel"}, {ID_CALL_INDIVIDUAL, "Individual Call"},
        {ID_OPTIONS_FS1052, "FS-1052"},  {ID_MODEM_MESSAGE, "MIL-STD 188-110 Message"},
        {ID_SOUNDCARD, "Sound"},
    };
    apply({"idle", ST_SCANNING_STOPPED, false, 0, FRAME_NORMAL, 0, 2});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_TRUE(frame_->has_handler(c.id));
        std::string seen;
        answer_next_modal([&seen](QWidget* w) {
            seen = w->windowTitle().toStdString();
            if (auto* box = qobject_cast<QMessageBox*>(w)) {
                box->close();
                return false;  // a notice first: the dialog comes next
            }
            w->close();
            return true;
        });
        frame_->run_command(c.id);
        QApplication::processEvents();
        EXPECT_NE(seen.find(c.title), std::string::npos) << seen;
    }
}

}  // namespace

namespace {

// The log pane prints its text (here into a PDF); Ctrl+P's print command
// opens the print dialog only while the log pane is the active pane.
TEST_F(CommandTest, LogPanePrintsWhenItIsTheActivePane) {
    // One file per test program: a run beside this one prints its own.
    const std::string path =
        (std::filesystem::temp_directory_path() / ("hfstation-log-print-" + std::to_string(::getpid()) + ".pdf"))
            .string();
    std::filesystem::remove(path);
    QPrinter printer;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(path));
    frame_->log_view()->print_to(&printer);
    std::ifstream pdf(path, std::ios::binary);
    std::string head(4, '\0');
    pdf.read(head.data(), 4);
    EXPECT_EQ(head, "%PDF");
    EXPECT_GT(std::filesystem::file_size(path), 500u);
    std::filesystem::remove(path);

    // The data pane active: nothing opens (a print dialog would wait here
    // for an answer that never comes).
    QTest::mouseClick(frame_->data_view()->control()->viewport(), Qt::LeftButton);
    frame_->run_command(ID_FILE_PRINT);
    QApplication::processEvents();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    QTest::mouseClick(frame_->log_view()->control()->viewport(), Qt::LeftButton);
    auto dialog = std::make_shared<bool>(false);
    answer_next_modal([dialog](QWidget* w) {
        if (qobject_cast<QPrintDialog*>(w) == nullptr) return false;
        *dialog = true;
        w->close();
        return true;
    });
    frame_->run_command(ID_FILE_PRINT);
    QApplication::processEvents();
    EXPECT_TRUE(*dialog);
}

}  // namespace
