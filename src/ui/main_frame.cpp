#include "ui/main_frame.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QFontInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QTextBrowser>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <mutex>
#include <vector>

#include "ale/link/ale_ctrl.h"
#include "audio/fsk.h"
#include "audio/snd.h"
#include "core/con.h"
#include "core/db.h"
#include "core/timer.h"
#include "platform/plat_notice.h"
#include "platform/plat_time.h"
#include "radio/radio.h"
#include "station/engine.h"
#include "ui/ale_doc.h"
#include "ui/ale_view.h"
#include "ui/dialog_bar.h"
#include "ui/ui_shell.h"

CMainFrame* ui_main_frame = nullptr;

namespace {

// Set while a repaint of the panes is queued: one repaint covers every
// change made before it runs.
std::atomic<bool> g_redraw_pending{false};

// Work handed to the GUI thread from any thread, run there in order. It
// waits here under a lock of its own, and the queued call that runs it
// carries none of it: what Qt's event queue hands from thread to thread is
// ordered by Qt's own locks, which the thread checker cannot see.
// Never destroyed: a thread may still hand work over while the process exits.
struct GuiWork {
    std::mutex lock;
    std::vector<std::function<void()>> queued;
    bool run_pending = false;
};
GuiWork& gui_work() {
    static GuiWork* work = new GuiWork;
    return *work;
}

void run_gui_work() {
    GuiWork& w = gui_work();
    std::vector<std::function<void()>> batch;
    {
        std::lock_guard<std::mutex> hold(w.lock);
        batch.swap(w.queued);
        w.run_pending = false;
    }
    for (auto& fn : batch) fn();
}

void run_on_gui(std::function<void()> fn) {
    GuiWork& w = gui_work();
    {
        std::lock_guard<std::mutex> hold(w.lock);
        w.queued.push_back(std::move(fn));
        if (w.run_pending) return;
        w.run_pending = true;
    }
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { run_gui_work(); }, Qt::QueuedConnection);
}

// The console's sink for the whole run. It outlives every window, so a
// thread that prints while the window closes never reaches a destroyed
// object: each call only queues work on the GUI thread, which finds the
// window there if there still is one.
class WindowConsoleSink : public ConsoleSink {
public:
    void invalidate() override {
        if (g_redraw_pending.exchange(true)) return;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [] {
                g_redraw_pending = false;
                if (ui_main_frame) ui_main_frame->OnDraw();
            },
            Qt::QueuedConnection);
    }
    void post(int message, std::intptr_t a, std::intptr_t b) override {
        run_on_gui([message, a, b] {
            if (ui_main_frame) ui_main_frame->OnMessage(message, a, b);
        });
    }
};

WindowConsoleSink& window_sink() {
    static WindowConsoleSink* sink = new WindowConsoleSink;  // lives until the process ends
    return *sink;
}

// Status-bar pane widths in pixels (the least a pane takes; it grows to
// fit its text) and whether it shares the spare width.
struct PaneLayout {
    int width;
    bool stretch;
};
constexpr PaneLayout kPaneLayout[kStatusTextPanes] = {
    {100, false}, {90, false}, {10, false}, {20, true}, {20, true}, {10, true}, {18, true}, {34, true}, {15, true},
    {15, true},   {8, false},  {8, false},  {8, false}, {8, false}, {15, true}, {10, true}, {6, true},  {14, true},
};

// A status-bar pane: at least its guide width, wider when its text needs it.
class PaneLabel : public QLabel {
public:
    PaneLabel(const QString& text, int guide, QWidget* parent) : QLabel(text, parent), guide_(guide) {
        setFrameStyle(QFrame::Panel | QFrame::Sunken);
    }
    // The text's trailing blanks need no room: the status texts are padded
    // to fixed widths, and the bar must fit a 1024-pixel screen.
    QSize minimumSizeHint() const override {
        QSize s = QLabel::minimumSizeHint();
        QString shown = text();
        while (shown.endsWith(' ')) shown.chop(1);
        const int need = fontMetrics().horizontalAdvance(shown) + 2 * frameWidth() + 2 * margin() + 2;
        return QSize(std::max(need, guide_), s.height());
    }
    QSize sizeHint() const override { return minimumSizeHint(); }

private:
    int guide_;
};

// Opened through the shell from the Help menu; it lies outside the station.
constexpr const char* kMessageProgram = "VODIVIV.EXE";

// One toolbar button: its command, its face and its tooltip.
struct ToolButton {
    int id;  // 0: separator
    const char* face;
    const char* tip;
};
constexpr ToolButton kToolButtons[] = {
    {ID_CLEAR_SCREEN, "CLR", "Clear Screen"},
    {ID_TOGGLE_MUTE, "MUTE", "Toggle Receiver Muting"},
    {ID_TOGGLE_PTT, "PTT", "Push to Talk"},
    {0, nullptr, nullptr},
    {ID_TOOL_STEP_BACK, "<<", "Step Back a Channel"},
    {ID_SCAN_STOP, "||", "Pause Scan"},
    {ID_SCAN_STEP_FORWARD, ">>", "Step Forward a Channel"},
    {ID_SCAN_START, "|>", "Resume Scan"},
    {0, nullptr, nullptr},
    {ID_TOOL_INDIVIDUAL_CALL, "CALL", "Individual Call"},
    {ID_TOOL_SEND_AMD, "AMD", "Send AMD Message"},
    {ID_TOOL_INDIVIDUAL_CLEAR, "CLEAR", "Individual Clear"},
    {ID_CALL_KILL, "KILL", "Kill current Link or Outgoing Call"},
    {0, nullptr, nullptr},
    {ID_RADIO_CONTROL, "RADIO", "Manually Control Radio  Assets"},
    {0, nullptr, nullptr},
    {ID_VOICE_ID, "VID", "Manual Voice ID"},
    {0, nullptr, nullptr},
    {ID_TOOL_SPARE_1, "", ""},
    {ID_TOOL_SPARE_2, "", ""},
};

// The menu bar: a top-level title starts a menu, ">" opens a submenu and
// "<" closes it, "-" is a separator.
struct MenuRow {
    const char* text;
    int id;  // -1: top-level menu; -2: separator; -3: submenu; -4: end of submenu
};
constexpr int kMenu = -1;
constexpr int kSep = -2;
constexpr int kSub = -3;
constexpr int kEnd = -4;
constexpr MenuRow kMenuBar[] = {
    {"&File", kMenu},
    {"E&xit", ID_APP_EXIT},
    {"&Edit", kMenu},
    {"&Select All", ID_EDIT_SELECT_ALL},
    {"&Copy", ID_EDIT_COPY},
    {"Cu&t", ID_EDIT_CUT},
    {"&Paste", ID_EDIT_PASTE},
    {"&Undo", ID_EDIT_UNDO},
    {"Tool &Bar", kMenu},
    {"&Dock Home", ID_EDIT_COPY},
    {"C&onfiguration", kMenu},
    {"MIL-STD 188-141 &Options", ID_OPTIONS_ALE},
    {"", kSep},
    {"MIL-STD 188-110 Options", ID_OPTIONS_MODEM},
    {"", kSep},
    {"FS-1052 Appendix B Options", ID_OPTIONS_FS1052},
    {"", kSep},
    {"Soundcard", ID_SOUNDCARD},
    {"", kSep},
    {"&Recorder", ID_RECORDER},
    {"", kSep},
    {"Linking Protection &Keys", ID_LP_KEYS},
    {"Data Transfer Encryption Key", ID_TRANSFER_KEY},
    {"", kSep},
    {"&TCP Command Interface (QUELM)", ID_QUELM_CONFIG},
    {"&FTP", ID_FTP_CONFIG},
    {"&Email", ID_EMAIL_CONFIG},
    {"&Tools", kMenu},
    {"Voice ID", ID_VOICE_ID},
    {"", kSep},
    {"&Radio Control", ID_RADIO_CONTROL},
    {"", kSep},
    {"Reset Modem", ID_RESET_MODEM},
    {"", kSep},
    {"&Tracing", ID_TRACING},
    {"&Channels", kMenu},
    {"&Add", ID_CHANNEL_ADD},
    {"&Delete", ID_CHANNEL_DELETE},
    {"&Modify", ID_CHANNEL_MODIFY},
    {"&List", ID_CHANNEL_LIST},
    {"", kSep},
    {"Groups", ID_GROUPS},
    {"", kSep},
    {"&Goto", ID_CHANNEL_GOTO},
    {"&Addresses", kMenu},
    {"&Add", kSub},
    {"&Other", ID_OTHER_ADD},
    {"&Net", ID_NET_ADD},
    {"O&wn", ID_OWN_ADD},
    {"", kEnd},
    {"&Delete", kSub},
    {"&Other", ID_OTHER_DELETE},
    {"&Net", ID_NET_DELETE},
    {"O&wn", ID_OWN_DELETE},
    {"", kEnd},
    {"&Modify", kSub},
    {"&Other", ID_OTHER_MODIFY},
    {"&Net", ID_NET_MODIFY},
    {"O&wn", ID_OWN_MODIFY},
    {"", kEnd},
    {"&List", kSub},
    {"&Other", ID_OTHER_LIST},
    {"&Net", ID_NET_LIST},
    {"O&wn", ID_OWN_LIST},
    {"", kEnd},
    {"Lin&ked", ID_STATIONS_LINKED},
    {"Reset", ID_ADDRESSES_RESET},
    {"&Scan", kMenu},
    {"&Start Scan", ID_SCAN_START},
    {"S&top Scan", ID_SCAN_STOP},
    {"Step Back", ID_SCAN_STEP_BACK},
    {"Step Forward", ID_SCAN_STEP_FORWARD},
    {"Cal&l", kMenu},
    {"&Individual", ID_CALL_INDIVIDUAL},
    {"", kSep},
    {"&Net", ID_CALL_NET},
    {"", kSep},
    {"G&roup", ID_CALL_GROUP},
    {"", kSep},
    {"&Global Allcall", ID_CALL_GLOBAL_ALLCALL},
    {"Selective Allcall", ID_CALL_SELECTIVE_ALLCALL},
    {"", kSep},
    {"Global Anycall", ID_CALL_GLOBAL_ANYCALL},
    {"Selective Anycall", ID_CALL_SELECTIVE_ANYCALL},
    {"", kSep},
    {"&Kill", ID_CALL_KILL},
    {"&Data", kMenu},
    {"&AMD MSG", kSub},
    {"&Send", ID_AMD_SEND},
    {"&List", ID_AMD_LIST},
    {"&Reset AMD", ID_AMD_RESET},
    {"", kEnd},
    {"D&TM MSG", ID_DTM_MESSAGE},
    {"D&BM MSG", ID_DBM_MESSAGE},
    {"&FS-1052 MSG", ID_MODEM_MESSAGE},
    {"FT&P XFER", ID_FILE_TRANSFER},
    {"AQC", kMenu},
    {"Dictionary AMD", ID_AQC_QUICK_AMD},
    {"", kSep},
    {"Terminate Other", ID_AQC_TERMINATE_OTHER},
    {"", kSep},
    {"Terminate Own", ID_AQC_TERMINATE_OWN},
    {"", kSep},
    {"Operator ACK REQ", ID_AQC_OPERATOR_ACK_REQUEST},
    {"", kSep},
    {"Operator ACK", ID_AQC_OPERATOR_ACK},
    {"", kSep},
    {"Meet Me", ID_AQC_MEET_ME},
    {"", kSep},
    {"Channel Definition", ID_AQC_CHANNEL_DEFINITION},
    {"", kSep},
    {"Slot Assignment", ID_AQC_SLOT_ASSIGNMENT},
    {"Cl&ear", kMenu},
    {"&Individual", ID_CLEAR_INDIVIDUAL},
    {"&Net", ID_CLEAR_NET},
    {"&Group", ID_CLEAR_GROUP},
    {"Globall &Allclear", ID_CLEAR_GLOBAL_ALLCLEAR},
    {"F&ill", kMenu},
    {"&Load QRG File", ID_QRG_LOAD},
    {"", kSep},
    {"&Dump QRG File", ID_QRG_DUMP},
    {"&Help", kMenu},
    {"&About ALE...", ID_APP_ABOUT},
    {"", kSep},
    {"VORN&MSG", ID_VORN_MSG},
    {"", kSep},
    {"&Help", ID_HELP},
};

// Accelerators handled by the frame; the first entry of a key wins.
struct Accelerator {
    QKeyCombination key;
    int id;
};
const Accelerator kAccelerators[] = {
    {Qt::CTRL | Qt::Key_D, ID_DOCK_TOOLBAR},      {Qt::CTRL | Qt::Key_Insert, ID_DOCK_TOOLBAR},
    {Qt::CTRL | Qt::Key_C, ID_EDIT_COPY},         {Qt::CTRL | Qt::Key_Insert, ID_EDIT_COPY},
    {Qt::SHIFT | Qt::Key_Delete, ID_EDIT_CUT},    {Qt::CTRL | Qt::Key_X, ID_EDIT_CUT},
    {Qt::CTRL | Qt::Key_V, ID_EDIT_PASTE},        {Qt::SHIFT | Qt::Key_Insert, ID_EDIT_PASTE},
    {Qt::CTRL | Qt::Key_A, ID_EDIT_SELECT_ALL},   {Qt::CTRL | Qt::Key_Insert, ID_EDIT_SELECT_ALL},
    {Qt::ALT | Qt::Key_Backspace, ID_EDIT_UNDO},  {Qt::CTRL | Qt::Key_Z, ID_EDIT_UNDO},
    {Qt::CTRL | Qt::Key_N, ID_FILE_NEW},          {Qt::CTRL | Qt::Key_O, ID_FILE_OPEN},
    {Qt::CTRL | Qt::Key_P, ID_FILE_PRINT},        {Qt::CTRL | Qt::Key_S, ID_FILE_SAVE},
    {QKeyCombination(Qt::Key_F6), ID_NEXT_PANE},  {Qt::SHIFT | Qt::Key_F6, ID_PREV_PANE},
    {Qt::ALT | Qt::Key_Z, ID_KEY_SEND_AMD},       {Qt::CTRL | Qt::Key_M, ID_KEY_MODEM_MESSAGE},
    {Qt::CTRL | Qt::Key_B, ID_KEY_DBM_MESSAGE},   {Qt::CTRL | Qt::Key_T, ID_KEY_DTM_MESSAGE},
    {Qt::CTRL | Qt::Key_F, ID_KEY_FILE_TRANSFER}, {Qt::CTRL | Qt::Key_Q, ID_KEY_QUICK_AMD},
    {Qt::CTRL | Qt::Key_L, ID_KEY_AMD_LIST},      {Qt::CTRL | Qt::Key_I, ID_TOOL_INDIVIDUAL_CLEAR},
};

// Commands that have a handler but no menu item, button or key: they get
// an action of their own so that they can be sent all the same.
constexpr int kUnreachableCommands[] = {
    ID_MUTE,       ID_UNMUTE,       ID_TOGGLE_SCAN,  ID_LP_KEYS,         ID_QUELM_CONFIG,
    ID_FTP_CONFIG, ID_EMAIL_CONFIG, ID_TRANSFER_KEY, ID_VIEW_STATUS_BAR,
};

// The beginning of every event line: "[time][channel][".
std::string line_head() { return "[" + con_time_text() + "][" + con_channel_text(db_current_channel()) + "]["; }

void print_option_line(const char* text) { con_print("%s%s]\n", line_head().c_str(), text); }

}  // namespace

CMainFrame::CMainFrame(CALEDoc* doc) : doc_(doc) {
    setObjectName("CMainFrame");
    // No context menus: neither the panes nor the bars have one.
    setContextMenuPolicy(Qt::NoContextMenu);
    db_load();
    tone_source_ = [] {
        ToneDisplayInput in;
        std::array<float, kFskBins> levels = fsk_display_levels();
        std::copy(levels.begin(), levels.end(), in.levels.begin());
        std::array<float, kFskWindow> metric = fsk_metric_history();
        std::copy(metric.begin(), metric.end(), in.metric.begin());
        in.synchronised = fsk_is_synchronised() != 0;
        in.sync_offset = fsk_sync_offset();
        return in;
    };
}

CMainFrame::~CMainFrame() {
    if (ui_main_frame == this) {
        plat_set_notice_handler(nullptr);
        con_attach(nullptr);
        ui_main_frame = nullptr;
    }
}

QAction* CMainFrame::make_command(int id, const QString& text) {
    auto it = commands_.find(id);
    if (it != commands_.end()) return it->second;
    auto* action = new QAction(text, this);
    action->setObjectName(QString("command%1").arg(id));
    action->setProperty("commandId", id);
    // A command without a handler is greyed, as the framework does.
    action->setEnabled(false);
    connect(action, &QAction::triggered, this, [this, id] { run_command(id); });
    commands_[id] = action;
    views_[id].push_back(action);
    return action;
}

QAction* CMainFrame::command(int id) const {
    auto it = commands_.find(id);
    return it == commands_.end() ? nullptr : it->second;
}

void CMainFrame::set_command_handler(int id, std::function<void()> handler) {
    make_command(id, QString());
    handlers_[id] = std::move(handler);
    update_command(id);
}

bool CMainFrame::has_handler(int id) const {
    auto h = handlers_.find(id);
    return h != handlers_.end() && h->second;
}

void CMainFrame::set_update_rule(int id, UpdateHandler rule) {
    make_command(id, QString());
    if (rule) {
        rules_[id] = std::move(rule);
    } else {
        rules_.erase(id);
    }
    update_command(id);
}

void CMainFrame::set_update_rule(int id, UpdateRule rule) {
    if (rule == UpdateRule::None) {
        set_update_rule(id, UpdateHandler());
        return;
    }
    set_update_rule(id, [rule](CommandUpdate& u) { u.enabled = ui_rule_state(rule); });
}

bool CMainFrame::update_command(int id) {
    CommandUpdate u;
    auto r = rules_.find(id);
    if (r != rules_.end()) {
        // A copy: the rule may replace rules while it runs.
        UpdateHandler rule = r->second;
        rule(u);
    }
    bool enabled = u.enabled.value_or(has_handler(id));
    auto v = views_.find(id);
    if (v != views_.end()) {
        for (QAction* action : v->second) {
            action->setEnabled(enabled);
            if (u.checked) {
                action->setCheckable(true);
                action->setChecked(*u.checked);
            }
        }
    }
    return enabled;
}

bool CMainFrame::run_command(int id) {
    if (!update_command(id)) return false;
    auto h = handlers_.find(id);
    if (h == handlers_.end() || !h->second) return false;
    // A copy: a handler may install handlers (or close the window) while it runs.
    std::function<void()> handler = h->second;
    handler();
    return true;
}

void CMainFrame::update_tool_bar() {
    if (!tool_bar_) return;
    for (QAction* action : tool_bar_->actions()) {
        QVariant id = action->property("commandId");
        if (id.isValid()) update_command(id.toInt());
    }
}

void CMainFrame::on_menu_about_to_show(QMenu* menu) {
    for (QAction* action : menu->actions()) {
        QVariant id = action->property("commandId");
        if (id.isValid()) update_command(id.toInt());
    }
}

void CMainFrame::refresh_scan_group_label() {
    const StationConfig* config = db_config();
    int group = config->scan_group;
    if (group >= 0 && group < kDbScanGroups) {
        dialog_bar_->scan_group()->setText(QString::fromLatin1(config->groups[group].label));
    }
}

void CMainFrame::OnRadioControl(const std::function<void()>& show) {
    radio_panel_open_ = true;
    if (show) show();
    radio_panel_open_ = false;
}

bool CMainFrame::OnCreate(std::string*) {
    OnCreateClient();

    dialog_bar_ = new CDialogBar(this);
    dialog_bar_holder_ = new QToolBar("Dialog Bar", this);
    dialog_bar_holder_->setObjectName("dialogBarHolder");
    dialog_bar_holder_->setMovable(false);
    dialog_bar_holder_->setFloatable(false);
    dialog_bar_holder_->addWidget(dialog_bar_);
    addToolBar(Qt::TopToolBarArea, dialog_bar_holder_);
    addToolBarBreak(Qt::TopToolBarArea);

    build_status_bar();
    build_menus();
    build_tool_bar();
    init_dialog_bar();
    // The toolbar's buttons follow their update rules whenever the GUI
    // thread has nothing else to do, as the framework's idle update does.
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance()) {
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &CMainFrame::update_tool_bar);
    }
    update_tool_bar();

    ui_main_frame = this;
    con_attach(&window_sink());
    // The notice goes to the application object, which lives as long as
    // the process; on the GUI thread it finds the window, if there still is one.
    plat_set_notice_handler([](const std::string& text) {
        run_on_gui([text] {
            if (ui_main_frame) ui_main_frame->show_notice(QString::fromStdString(text));
        });
    });
    return true;
}

void CMainFrame::OnCreateClient() {
    splitter_ = new QSplitter(Qt::Vertical, this);
    splitter_->setObjectName("splitter59648");
    splitter_->setChildrenCollapsible(false);
    data_view_ = new DataView(doc_, splitter_);
    log_view_ = new CALEView(doc_, splitter_);
    splitter_->addWidget(data_view_);
    splitter_->addWidget(log_view_);
    // The data pane starts 100 pixels high; the log pane takes the rest.
    splitter_->setStretchFactor(0, 0);
    splitter_->setStretchFactor(1, 1);
    splitter_->setSizes({100, 10000});
    setCentralWidget(splitter_);
    connect(log_view_->control(), &PaneControl::activated, this, [this] { log_pane_active_ = true; });
    connect(data_view_->control(), &PaneControl::activated, this, [this] { log_pane_active_ = false; });
}

void CMainFrame::build_status_bar() {
    QStatusBar* bar = statusBar();
    bar->setObjectName("statusBar101");
    // Eighteen texts and three indicators in one row of the screen: a
    // smaller face than the panes above, smaller still on a screen less
    // than 1,000 pixels wide (1920 at a scale of 2 is 960), and no size grip.
    bar->setSizeGripEnabled(false);
    QFont small = bar->font();
    const QScreen* screen = QGuiApplication::primaryScreen();
    const bool narrow = screen != nullptr && screen->availableGeometry().width() < 1000;
    // The face in use, whether the style gave it in points or in pixels.
    small.setPointSizeF(QFontInfo(small).pointSizeF() * (narrow ? 0.75 : 0.85));
    bar->setFont(small);
    panes_.clear();
    for (int i = 0; i < kStatusTextPanes; ++i) {
        auto* pane = new PaneLabel(QString(), kPaneLayout[i].width, bar);
        pane->setObjectName(QString("pane%1").arg(i));
        bar->addWidget(pane, kPaneLayout[i].stretch ? 1 : 0);
        panes_.push_back(pane);
    }
    // The keyboard indicators: the state of the lock keys is not known
    // here, so they stand greyed as the framework shows a key that is off.
    for (const char* text : {"CAP", "NUM", "SCRL"}) {
        auto* pane = new PaneLabel(text, 0, bar);
        pane->setObjectName(QString("pane%1").arg(panes_.size()));
        pane->setEnabled(false);
        bar->addPermanentWidget(pane);
        panes_.push_back(pane);
    }
}

void CMainFrame::build_menus() {
    QMenuBar* bar = menuBar();
    QMenu* menu = nullptr;
    QMenu* top = nullptr;
    auto open_menu = [this](QMenu* m) {
        // Before a menu is shown every item's update rule is asked.
        connect(m, &QMenu::aboutToShow, this, [this, m] { on_menu_about_to_show(m); });
        return m;
    };
    for (const MenuRow& row : kMenuBar) {
        if (row.id == kMenu) {
            top = menu = open_menu(bar->addMenu(row.text));
        } else if (row.id == kSub) {
            menu = open_menu(top->addMenu(row.text));
        } else if (row.id == kEnd) {
            menu = top;
        } else if (row.id == kSep) {
            menu->addSeparator();
        } else if (QAction* existing = command(row.id); existing && existing->text() != row.text) {
            // A second item of the same command with a text of its own
            // (Tool Bar > Dock Home is Edit > Copy).
            auto* alias = new QAction(row.text, this);
            alias->setProperty("commandId", row.id);
            alias->setEnabled(existing->isEnabled());
            const int id = row.id;
            connect(alias, &QAction::triggered, this, [this, id] { run_command(id); });
            views_[row.id].push_back(alias);
            menu->addAction(alias);
        } else {
            QAction* action = make_command(row.id, row.text);
            if (action->text().isEmpty()) action->setText(row.text);
            menu->addAction(action);
        }
    }

    // Each key has an action of its own that is never greyed, so that the
    // command's update rule is asked when the key is pressed rather than
    // when the state last changed. The first entry of a key wins.
    std::vector<QKeySequence> taken;
    for (const Accelerator& acc : kAccelerators) {
        make_command(acc.id, QString());
        QKeySequence key(acc.key);
        if (std::find(taken.begin(), taken.end(), key) != taken.end()) continue;
        taken.push_back(key);
        auto* action = new QAction(this);
        action->setObjectName(QString("key%1").arg(acc.id));
        action->setShortcut(key);
        action->setShortcutContext(Qt::WindowShortcut);
        const int id = acc.id;
        connect(action, &QAction::triggered, this, [this, id] { run_command(id); });
        addAction(action);
    }
    for (int id : kUnreachableCommands) make_command(id, QString());

    install_commands();
}

void CMainFrame::install_commands() {
    // The update rule of Edit > Copy (and Tool Bar > Dock Home) and of
    // Ctrl+D and Ctrl+Insert docks the toolbar at its home place every time
    // it is asked: when a menu holding the item opens and before the
    // command runs. It sets nothing, so the command is enabled by its handler.
    auto dock = [this](CommandUpdate&) { DockToolbarHome(); };
    set_update_rule(ID_EDIT_COPY, dock);
    set_update_rule(ID_DOCK_TOOLBAR, dock);
    set_update_rule(ID_EDIT_CUT, UpdateRule::Always);
    // The panes are read-only: there is never anything to undo in them,
    // so Undo is greyed unless the focus is on a text that can undo.
    set_update_rule(ID_EDIT_UNDO, [](CommandUpdate& u) {
        QWidget* focus = QApplication::focusWidget();
        auto* line = qobject_cast<QLineEdit*>(focus);
        auto* plain = qobject_cast<QPlainTextEdit*>(focus);
        u.enabled = (line && !line->isReadOnly() && line->isUndoAvailable()) ||
                    (plain && !plain->isReadOnly() && plain->document()->isUndoAvailable());
    });
    set_update_rule(ID_EDIT_SELECT_ALL, UpdateRule::Always);
    set_update_rule(ID_GROUPS, UpdateRule::Always);
    set_update_rule(ID_VIEW_STATUS_BAR, [this](CommandUpdate& u) { u.checked = statusBar()->isVisible(); });

    set_command_handler(ID_APP_EXIT, [this] { close(); });
    set_command_handler(ID_EDIT_COPY, [this] { OnEditCopy(); });
    // The log view's printing, only while it is the active pane.
    set_command_handler(ID_FILE_PRINT, [this] {
        if (log_pane_active_) log_view_->OnFilePrint();
    });
    set_command_handler(ID_FILE_PRINT_DIRECT, [this] {
        if (log_pane_active_) log_view_->OnFilePrintDirect();
    });
    set_command_handler(ID_FILE_PRINT_PREVIEW, [this] {
        if (log_pane_active_) log_view_->OnFilePrintPreview();
    });
    set_command_handler(ID_DOCK_TOOLBAR, [] {});
    set_command_handler(ID_EDIT_UNDO, [] {
        QWidget* focus = QApplication::focusWidget();
        if (auto* line = qobject_cast<QLineEdit*>(focus)) line->undo();
        if (auto* plain = qobject_cast<QPlainTextEdit*>(focus)) plain->undo();
    });
    // Select All takes the whole text of the active pane (the one Copy
    // copies from), and puts the focus there so the selection shows.
    set_command_handler(ID_EDIT_SELECT_ALL, [this] {
        PaneControl* pane = log_pane_active_ ? log_view_->control() : data_view_->control();
        QWidget* focus = QApplication::focusWidget();
        if (focus == log_view_->control() || focus == data_view_->control()) pane = static_cast<PaneControl*>(focus);
        pane->setFocus();
        pane->selectAll();
    });
    set_command_handler(ID_CLEAR_SCREEN, [this] { OnClearScreen(); });
    set_command_handler(ID_NEXT_PANE,
                        [this] { (log_pane_active_ ? data_view_->control() : log_view_->control())->setFocus(); });
    set_command_handler(ID_PREV_PANE,
                        [this] { (log_pane_active_ ? data_view_->control() : log_view_->control())->setFocus(); });
    set_command_handler(ID_HELP, [this] { OnHelpGuide(); });
    set_command_handler(ID_VORN_MSG, [this] {
        if (ui_shell_open(kMessageProgram)) return;
        const bool there = QFileInfo::exists(kMessageProgram);
        show_notice(QString(there ? "The message program %1 in the station's folder %2 could not be started."
                                  : "The message program %1 is not installed: it is not in the station's folder %2.")
                        .arg(kMessageProgram, QDir::currentPath()));
    });
    set_command_handler(ID_RESET_MODEM, [] { ale_reset_modem(); });
    set_command_handler(ID_VIEW_STATUS_BAR, [this] { statusBar()->setVisible(!statusBar()->isVisible()); });
}

void CMainFrame::build_tool_bar() {
    tool_bar_ = new QToolBar("Tool Bar", this);
    tool_bar_->setObjectName("toolBar59392");
    tool_bar_->setAllowedAreas(Qt::AllToolBarAreas);
    tool_bar_->setMovable(true);
    tool_bar_->setFloatable(true);
    tool_bar_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    for (const ToolButton& b : kToolButtons) {
        if (b.id == 0) {
            tool_bar_->addSeparator();
            continue;
        }
        QAction* action = make_command(b.id, b.tip);
        action->setIconText(b.face);
        action->setToolTip(b.tip);
        tool_bar_->addAction(action);
    }
    for (QWidget* w : tool_bar_->findChildren<QWidget*>()) {
        if (w->inherits("QToolButton")) w->setMinimumSize(30, 30);
    }
    addToolBar(Qt::TopToolBarArea, tool_bar_);
}

void CMainFrame::init_dialog_bar() {
    const StationConfig* config = db_config();
    refresh_scan_group_label();
    // The switch buttons show the stored settings from the start.
    dialog_bar_->aqc_ale()->setChecked(config->aqc_mode == 1);
    dialog_bar_->sounding()->setChecked(config->sounding == 1);
    dialog_bar_->aqc_burst()->setChecked(config->aqc_burst == 1);
    dialog_bar_->linked_twx()->setChecked(config->linked_twx == 1);

    connect(dialog_bar_->aqc_ale(), &QPushButton::clicked, this, [this] { on_switch_clicked(CDialogBar::kAqcAle); });
    connect(dialog_bar_->sounding(), &QPushButton::clicked, this, [this] { on_switch_clicked(CDialogBar::kSounding); });
    connect(dialog_bar_->aqc_burst(), &QPushButton::clicked, this,
            [this] { on_switch_clicked(CDialogBar::kAqcBurst); });
    connect(dialog_bar_->linked_twx(), &QPushButton::clicked, this,
            [this] { on_switch_clicked(CDialogBar::kLinkedTwx); });
    connect(dialog_bar_->twa_list(), &ChoiceList::double_clicked, this, &CMainFrame::OnTwaChoice);
    connect(dialog_bar_->sclc_list(), &ChoiceList::double_clicked, this, &CMainFrame::OnSclcChoice);
}

void CMainFrame::on_switch_clicked(int id) {
    struct Switch {
        int id;
        const char* enabled;
        const char* disabled;
    };
    static constexpr Switch kSwitches[] = {
        {CDialogBar::kAqcAle, "OPTIONS: AQC MODE ENABLED", "OPTIONS: AQC MODE DISABLED"},
        {CDialogBar::kSounding, "OPTIONS: SOUNDING MODE ENABLED", "OPTIONS: SOUNDING MODE DISABLED"},
        {CDialogBar::kAqcBurst, "OPTIONS: AQC BURST MODE ENABLED", "OPTIONS: AQC BURST MODE DISABLED"},
        {CDialogBar::kLinkedTwx, "OPTIONS: LINKED TWX ENABLED", "OPTIONS: LINKED TWX DISABLED"},
    };
    StationConfig* config = db_config();
    std::int32_t* field = nullptr;
    QPushButton* button = nullptr;
    switch (id) {
        case CDialogBar::kAqcAle:
            field = &config->aqc_mode;
            button = dialog_bar_->aqc_ale();
            break;
        case CDialogBar::kSounding:
            field = &config->sounding;
            button = dialog_bar_->sounding();
            break;
        case CDialogBar::kAqcBurst:
            field = &config->aqc_burst;
            button = dialog_bar_->aqc_burst();
            break;
        case CDialogBar::kLinkedTwx:
            field = &config->linked_twx;
            button = dialog_bar_->linked_twx();
            break;
        default: return;
    }
    const Switch* sw = nullptr;
    for (const Switch& s : kSwitches) {
        if (s.id == id) sw = &s;
    }
    int value = *field;
    if (value == 1) {
        *field = 0;
        print_option_line(sw->disabled);
    } else if (value == 0) {
        *field = 1;
        print_option_line(sw->enabled);
    }
    // The button's look follows the setting, also for a value that is
    // neither 0 nor 1 and stays as it is.
    button->setChecked(*field == 1);
}

void CMainFrame::OnTwaChoice() {
    int row = dialog_bar_->twa_list()->selected_row();
    static constexpr int kTwa[] = {0, 60, 120, 180, 240, 300};
    static constexpr const char* kLines[] = {
        "OPTIONS: TWA SET TO 0. TIMEOUT DISABLED",
        "OPTIONS: TWA SET TO 60.",
        "OPTIONS: TWA SET TO 120.",
        "OPTIONS: TWA SET TO 180.",
        "OPTIONS: TWA SET TO 240.",
        "OPTIONS: TWA SET TO 300.",
    };
    if (row < 0 || row > 5) {
        db_set_twa(180);
        print_option_line("OPTIONS: ERROR. TWA SET TO 180 BY DEFAULT.");
        return;
    }
    db_set_twa(kTwa[row]);
    print_option_line(kLines[row]);
}

void CMainFrame::OnSclcChoice() {
    int row = dialog_bar_->sclc_list()->selected_row();
    static constexpr int kSclc[] = {0, 4, 8, 12, 16, 20};
    static constexpr const char* kLines[] = {
        "OPTIONS: SCLC SET TO 0. AUTOMATIC MODE",
        "OPTIONS: SCLC SET TO 4.",
        "OPTIONS: SCLC SET TO 8.",
        "OPTIONS: SCLC SET TO 12.",
        "OPTIONS: SCLC SET TO 16.",
        "OPTIONS: SCLC SET TO 20.",
    };
    if (row < 0 || row > 5) {
        db_set_sclc(4);
        print_option_line("OPTIONS: ERROR. SCLC SET TO 4 BY DEFAULT.");
        return;
    }
    db_set_sclc(kSclc[row]);
    print_option_line(kLines[row]);
}

void CMainFrame::invalidate() { window_sink().invalidate(); }

void CMainFrame::post(int message, std::intptr_t a, std::intptr_t b) { window_sink().post(message, a, b); }

int CMainFrame::OnMessage(int message, std::intptr_t a, std::intptr_t b) {
    switch (message) {
        case WM_ALE_STATUS: return OnStatusUpdate();
        case WM_ALE_TONES: return OnToneDisplay(a, b);
        case WM_ALE_RECORD_TEXT: return OnRecordText();
        case WM_ALE_MODEM_TEXT: return OnModemText();
        case WM_ALE_MODE_TEXT: return OnAleModeText();
        default: return 0;
    }
}

bool CMainFrame::event(QEvent* e) {
    // Menu and toolbar prompts never overwrite a status pane.
    if (e->type() == QEvent::StatusTip) return true;
    return QMainWindow::event(e);
}

void CMainFrame::OnDraw() {
    if (log_view_) log_view_->OnDraw();
    if (data_view_) data_view_->OnDraw();
}

int CMainFrame::OnStatusUpdate() {
    std::array<std::string, kStatusTextPanes> texts = ui_status_texts();
    if (isMinimized()) {
        std::string channel = texts[PANE_CHANNEL].size() > 4 ? texts[PANE_CHANNEL].substr(4) : "";
        std::string title = channel + " " + texts[PANE_LINK_STATE] + " " + texts[PANE_TX_RX];
        setWindowTitle(QString::fromLatin1(title.c_str()));
        title_changed_ = true;
        return 0;
    }
    for (int i = 0; i < kStatusTextPanes; ++i) {
        panes_[static_cast<std::size_t>(i)]->setText(QString::fromLatin1(texts[static_cast<std::size_t>(i)].c_str()));
    }
    statusBar()->update();
    keep_status_bar_readable();
    if (title_changed_) {
        setWindowTitle("MIL-STD 188-141A & MIL-STD 188-110 Controller");
        title_changed_ = false;
    }
    if (radio_panel_open_ && radio_panel_refresh_) {
        if (const ChannelRecord* ch = db_channel(db_current_channel())) radio_panel_refresh_(*ch);
    }
    return 0;
}

int CMainFrame::OnToneDisplay(std::intptr_t w, std::intptr_t) {
    ToneDisplay* display = dialog_bar_->tone_display();
    if (w != 1 || !tone_source_) {
        display->clear_drawing();
        return 0;
    }
    ToneMode mode = dialog_bar_->tones_button()->isChecked() ? ToneMode::Tones : ToneMode::Sync;
    display->set_drawing(tone_display_compute(mode, tone_source_(), display->height(), &tone_avg_));
    return 0;
}

int CMainFrame::OnRecordText() {
    dialog_bar_->record_text()->setText(QString::fromLatin1(con_status().recording.c_str()));
    return 0;
}

int CMainFrame::OnModemText() {
    ConsoleStatus s = con_status();
    dialog_bar_->modem_tx()->setText(QString::fromLatin1(s.modem_tx.c_str()));
    dialog_bar_->modem_rx()->setText(QString::fromLatin1(s.modem_rx.c_str()));
    dialog_bar_->freq_offset()->setText(QString::fromLatin1(s.freq_offset.c_str()));
    return 0;
}

int CMainFrame::OnAleModeText() {
    dialog_bar_->frame_mode()->setText(QString::fromLatin1(con_status().frame_mode.c_str()));
    return 0;
}

void CMainFrame::OnEditCopy() {
    if (log_pane_active_) {
        log_view_->OnEditCopy();
        return;
    }
    // With a selection in both panes the data pane's is the one that stays.
    if (log_view_->control()->textCursor().hasSelection()) log_view_->control()->copy();
    if (data_view_->control()->textCursor().hasSelection()) data_view_->control()->copy();
}

void CMainFrame::OnClearScreen() { con_clear_screen(); }

void CMainFrame::DockToolbarHome() {
    if (!tool_bar_) return;
    // Home is a row of its own at the top, below the dialog bar. The rule
    // runs at every copy and every opening of the Edit menu, so a toolbar
    // already there is left alone; one taken away is put back on a new
    // row (added to the dialog bar's row it would run past the right edge
    // and hide its buttons).
    const bool home = !tool_bar_->isFloating() && toolBarArea(tool_bar_) == Qt::TopToolBarArea &&
                      toolBarBreak(tool_bar_) && !tool_bar_->isHidden();
    if (home) return;
    removeToolBar(tool_bar_);
    addToolBarBreak(Qt::TopToolBarArea);
    addToolBar(Qt::TopToolBarArea, tool_bar_);
    tool_bar_->show();
}

void CMainFrame::show_notice(const QString& text) {
    auto* box = new QMessageBox(QMessageBox::Warning, QApplication::applicationName(), text, QMessageBox::Ok, this);
    box->setObjectName("notice");
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
}

void CMainFrame::closeEvent(QCloseEvent* e) {
    OnDestroy();
    e->accept();
    // An operator notice still open must not keep the program running.
    for (QMessageBox* box : findChildren<QMessageBox*>()) box->close();
    QCoreApplication::quit();
}

void CMainFrame::OnDestroy() {
    if (destroyed_ || !station_started_) return;
    destroyed_ = true;
    radio_release_at_exit();
    plat_sleep_ms(100);
    engine_stop();
    // The engine thread must be gone before the sound card closes, the
    // timers stop and the database is written.
    engine_join();
    snd_close();
    timer_shutdown();
    db_save();
}

void CMainFrame::OnHelpGuide() {
    const std::string path = ui_operator_guide_path();
    if (path.empty()) {
        QString places;
        for (const std::string& p : ui_operator_guide_places()) places += "\n" + QString::fromStdString(p);
        show_notice("The operator's guide (operator-guide.md) is not installed. Looked in:" + places);
        return;
    }
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) return;
    const QString text = QString::fromUtf8(file.readAll());
    if (!guide_) {
        // A window of its own that does not block the station: Escape and
        // its Close button close it, also where the desktop gives the
        // window no title bar to close it by.
        auto* guide = new QDialog(this, Qt::Window);
        guide->setModal(false);
        guide_ = guide;
        guide_->setObjectName("OperatorGuide");
        guide_->setWindowTitle("Operator's Guide");
        auto* layout = new QVBoxLayout(guide_);
        auto* browser = new QTextBrowser(guide_);
        browser->setObjectName("guideText");
        browser->setOpenExternalLinks(false);
        layout->addWidget(browser);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, guide_);
        connect(buttons, &QDialogButtonBox::rejected, guide, &QDialog::reject);
        layout->addWidget(buttons);
        // Room for the guide's text, and never more than the screen has.
        QSize size(760, 600);
        if (const QScreen* s = screen()) size = size.boundedTo(s->availableGeometry().size() - QSize(40, 60));
        guide_->resize(size);
    }
    auto* browser = guide_->findChild<QTextBrowser*>("guideText");
    browser->setMarkdown(text);
    guide_->show();
    guide_->raise();
    guide_->activateWindow();
}

void CMainFrame::keep_status_bar_readable() {
    // The bar squeezes its panes below their texts when the window is
    // narrower than they are together: the window is never that narrow.
    QStatusBar* bar = statusBar();
    int spacing = 6;
    QMargins margins;
    if (QLayout* layout = bar->layout()) {
        spacing = std::max(spacing, layout->spacing());
        margins = layout->contentsMargins();
    }
    int need = margins.left() + margins.right() + 8;
    for (QLabel* pane : panes_) {
        if (!pane->isVisibleTo(bar)) continue;
        need += pane->minimumSizeHint().width() + spacing;
    }
    if (need > minimumWidth()) setMinimumWidth(need);
}
