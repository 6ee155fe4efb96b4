#include "ui/main_frame.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>
#include <QStatusBar>
#include <QToolBar>

#include <algorithm>

#include "audio/fsk.h"
#include "audio/snd.h"
#include "core/con.h"
#include "core/db.h"
#include "core/engine.h"
#include "core/timer.h"
#include "platform/plat_notice.h"
#include "radio/radio.h"
#include "platform/plat_time.h"
#include "ui/ale_doc.h"
#include "ui/ale_view.h"
#include "ui/dialog_bar.h"

CMainFrame* ui_main_frame = nullptr;

namespace {

// Set while a repaint of the panes is queued: one repaint covers every
// change made before it runs.
std::atomic<bool> g_redraw_pending{false};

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
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [message, a, b] {
                if (ui_main_frame) ui_main_frame->OnMessage(message, a, b);
            },
            Qt::QueuedConnection);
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
    {100, false}, {90, false}, {10, false}, {20, true}, {20, true}, {10, true},
    {18, true},   {34, true},  {15, true},  {15, true}, {8, false}, {8, false},
    {8, false},   {8, false},  {15, true},  {10, true}, {6, true},  {14, true},
};

// A status-bar pane: at least its guide width, wider when its text needs it.
class PaneLabel : public QLabel {
public:
    PaneLabel(const QString& text, int guide, QWidget* parent) : QLabel(text, parent), guide_(guide) {
        setFrameStyle(QFrame::Panel | QFrame::Sunken);
    }
    QSize minimumSizeHint() const override {
        QSize s = QLabel::minimumSizeHint();
        return QSize(std::max(s.width(), guide_), s.height());
    }
    QSize sizeHint() const override { return minimumSizeHint(); }

private:
    int guide_;
};

// One toolbar button: its command, its face and its tooltip.
struct ToolButton {
    int id;         // 0: separator
    const char* face;
    const char* tip;
};
constexpr ToolButton kToolButtons[] = {
    {32835, "CLR", "Clear Screen"},
    {32833, "MUTE", "Toggle Receiver Muting"},
    {32828, "PTT", "Push to Talk"},
    {0, nullptr, nullptr},
    {32850, "<<", "Step Back a Channel"},
    {32813, "||", "Pause Scan"},
    {32849, ">>", "Step Forward a Channel"},
    {32812, "|>", "Resume Scan"},
    {0, nullptr, nullptr},
    {139, "CALL", "Individual Call"},
    {166, "AMD", "Send AMD Message"},
    {156, "CLEAR", "Individual Clear"},
    {32815, "KILL", "Kill current Link or Outgoing Call"},
    {0, nullptr, nullptr},
    {32853, "RADIO", "Manually Control Radio  Assets"},
    {0, nullptr, nullptr},
    {32866, "VID", "Manual Voice ID"},
    {0, nullptr, nullptr},
    {32900, "", ""},
    {32906, "", ""},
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
    {"&File", kMenu}, {"E&xit", ID_APP_EXIT},
    {"&Edit", kMenu}, {"&Select All", ID_EDIT_SELECT_ALL}, {"&Copy", ID_EDIT_COPY},
    {"Cu&t", ID_EDIT_CUT}, {"&Paste", ID_EDIT_PASTE}, {"&Undo", ID_EDIT_UNDO},
    {"Tool &Bar", kMenu}, {"&Dock Home", ID_EDIT_COPY},
    {"C&onfiguration", kMenu}, {"MIL-STD 188-141 &Options", 32810}, {"", kSep},
    {"MIL-STD 188-110 Options", 32867}, {"", kSep}, {"FS-1052 Appendix B Options", 32863},
    {"", kSep}, {"Soundcard", 32896}, {"", kSep}, {"&Recorder", 32839},
    {"&Tools", kMenu}, {"Voice ID", 32866}, {"", kSep}, {"&Radio Control", 32853}, {"", kSep},
    {"Reset Modem", 32901}, {"", kSep}, {"&Tracing", 32836},
    {"&Channels", kMenu}, {"&Add", 32796}, {"&Delete", 32772}, {"&Modify", 32773},
    {"&List", 32809}, {"", kSep}, {"Groups", 32894}, {"", kSep}, {"&Goto", 32823},
    {"&Addresses", kMenu},
    {"&Add", kSub}, {"&Other", 32798}, {"&Net", 32799}, {"O&wn", 32797}, {"", kEnd},
    {"&Delete", kSub}, {"&Other", 32801}, {"&Net", 32802}, {"O&wn", 32800}, {"", kEnd},
    {"&Modify", kSub}, {"&Other", 32804}, {"&Net", 32805}, {"O&wn", 32803}, {"", kEnd},
    {"&List", kSub}, {"&Other", 32807}, {"&Net", 32808}, {"O&wn", 32806}, {"", kEnd},
    {"Lin&ked", 32825}, {"Reset", 32834},
    {"&Scan", kMenu}, {"&Start Scan", 32812}, {"S&top Scan", 32813}, {"Step Back", 32847},
    {"Step Forward", 32849},
    {"Cal&l", kMenu}, {"&Individual", 32779}, {"", kSep}, {"&Net", 32780}, {"", kSep},
    {"G&roup", 32781}, {"", kSep}, {"&Global Allcall", 32782}, {"Selective Allcall", 32783},
    {"", kSep}, {"Global Anycall", 32784}, {"Selective Anycall", 32785}, {"", kSep},
    {"&Kill", 32815},
    {"&Data", kMenu},
    {"&AMD MSG", kSub}, {"&Send", 32820}, {"&List", 32821}, {"&Reset AMD", 32917}, {"", kEnd},
    {"D&TM MSG", 32817}, {"D&BM MSG", 32818}, {"&FS-1052 MSG", 32862}, {"FT&P XFER", 32845},
    {"AQC", kMenu}, {"Dictionary AMD", 32895}, {"", kSep}, {"Terminate Other", 32897},
    {"", kSep}, {"Terminate Own", 32898}, {"", kSep}, {"Operator ACK REQ", 32899}, {"", kSep},
    {"Operator ACK", 32905}, {"", kSep}, {"Meet Me", 32902}, {"", kSep},
    {"Channel Definition", 32903}, {"", kSep}, {"Slot Assignment", 32904},
    {"Cl&ear", kMenu}, {"&Individual", 32786}, {"&Net", 32787}, {"&Group", 32788},
    {"Globall &Allclear", 32789},
    {"F&ill", kMenu}, {"&Load QRG File", 32814}, {"", kSep}, {"&Dump QRG File", 32819},
    {"&Help", kMenu}, {"&About ALE...", ID_APP_ABOUT}, {"", kSep}, {"VORN&MSG", 32936}, {"", kSep},
    {"&Help", 57670},
};

// Accelerators handled by the frame; the first entry of a key wins.
struct Accelerator {
    QKeyCombination key;
    int id;
};
const Accelerator kAccelerators[] = {
    {Qt::CTRL | Qt::Key_D, ID_DOCK_TOOLBAR},
    {Qt::CTRL | Qt::Key_Insert, ID_DOCK_TOOLBAR},
    {Qt::CTRL | Qt::Key_C, ID_EDIT_COPY},
    {Qt::SHIFT | Qt::Key_Delete, ID_EDIT_CUT},
    {Qt::CTRL | Qt::Key_X, ID_EDIT_CUT},
    {Qt::CTRL | Qt::Key_V, ID_EDIT_PASTE},
    {Qt::SHIFT | Qt::Key_Insert, ID_EDIT_PASTE},
    {Qt::CTRL | Qt::Key_A, ID_EDIT_SELECT_ALL},
    {Qt::ALT | Qt::Key_Backspace, ID_EDIT_UNDO},
    {Qt::CTRL | Qt::Key_Z, ID_EDIT_UNDO},
    {Qt::CTRL | Qt::Key_N, ID_FILE_NEW},
    {Qt::CTRL | Qt::Key_O, ID_FILE_OPEN},
    {Qt::CTRL | Qt::Key_S, ID_FILE_SAVE},
    {QKeyCombination(Qt::Key_F6), ID_NEXT_PANE},
    {Qt::SHIFT | Qt::Key_F6, ID_PREV_PANE},
};

// The beginning of every event line: "[time][channel][".
std::string line_head() {
    return "[" + con_time_text() + "][" + con_channel_text(db_current_channel()) + "][";
}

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
    // A command without a handler is greyed, as the framework does.
    action->setEnabled(false);
    connect(action, &QAction::triggered, this, [this, id] {
        auto h = handlers_.find(id);
        if (h != handlers_.end() && h->second) h->second();
    });
    commands_[id] = action;
    return action;
}

QAction* CMainFrame::command(int id) const {
    auto it = commands_.find(id);
    return it == commands_.end() ? nullptr : it->second;
}

void CMainFrame::set_command_handler(int id, std::function<void()> handler) {
    QAction* action = make_command(id, QString());
    handlers_[id] = std::move(handler);
    action->setEnabled(true);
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

    ui_main_frame = this;
    con_attach(&window_sink());
    // The notice goes to the application object, which lives as long as
    // the process; on the GUI thread it finds the window, if there still is one.
    plat_set_notice_handler([](const std::string& text) {
        QString q = QString::fromStdString(text);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [q] {
                if (ui_main_frame) ui_main_frame->show_notice(q);
            },
            Qt::QueuedConnection);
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
    bar->setSizeGripEnabled(true);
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
    for (const MenuRow& row : kMenuBar) {
        if (row.id == kMenu) {
            top = menu = bar->addMenu(row.text);
        } else if (row.id == kSub) {
            menu = top->addMenu(row.text);
        } else if (row.id == kEnd) {
            menu = top;
        } else if (row.id == kSep) {
            menu->addSeparator();
        } else if (QAction* existing = command(row.id); existing && existing->text() != row.text) {
            // A second item of the same command with a text of its own
            // (Tool Bar > Dock Home is Edit > Copy).
            auto* alias = new QAction(row.text, this);
            alias->setEnabled(existing->isEnabled());
            connect(alias, &QAction::triggered, existing, &QAction::trigger);
            connect(existing, &QAction::changed, alias, [alias, existing] { alias->setEnabled(existing->isEnabled()); });
            menu->addAction(alias);
        } else {
            QAction* action = make_command(row.id, row.text);
            if (action->text().isEmpty()) action->setText(row.text);
            menu->addAction(action);
        }
        // The update rule of Edit > Copy (and Tool Bar > Dock Home) docks
        // the toolbar whenever a menu holding the item opens.
        if (row.id == ID_EDIT_COPY) connect(menu, &QMenu::aboutToShow, this, &CMainFrame::DockToolbarHome);
    }

    for (const Accelerator& acc : kAccelerators) {
        QAction* action = make_command(acc.id, QString());
        QList<QKeySequence> keys = action->shortcuts();
        bool taken = false;
        for (const auto& [id, other] : commands_) {
            for (const QKeySequence& k : other->shortcuts()) taken = taken || k == QKeySequence(acc.key);
        }
        if (taken) continue;
        keys.append(QKeySequence(acc.key));
        action->setShortcuts(keys);
        action->setShortcutContext(Qt::WindowShortcut);
        addAction(action);
    }

    set_command_handler(ID_APP_EXIT, [this] { close(); });
    // The update rule runs before the command too.
    set_command_handler(ID_EDIT_COPY, [this] {
        DockToolbarHome();
        OnEditCopy();
    });
    // The update rule of Ctrl+D and Ctrl+Insert docks the toolbar before
    // the command runs; the command does nothing else.
    set_command_handler(ID_DOCK_TOOLBAR, [this] { DockToolbarHome(); });
    set_command_handler(ID_EDIT_UNDO, [] {});
    set_command_handler(ID_EDIT_SELECT_ALL, [] {});
    set_command_handler(ID_CLEAR_SCREEN, [this] { OnClearScreen(); });
    set_command_handler(ID_NEXT_PANE, [this] {
        (log_pane_active_ ? data_view_->control() : log_view_->control())->setFocus();
    });
    set_command_handler(ID_PREV_PANE, [this] {
        (log_pane_active_ ? data_view_->control() : log_view_->control())->setFocus();
    });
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
    int group = config->scan_group;
    if (group >= 0 && group < kDbScanGroups) dialog_bar_->scan_group()->setText(QString::fromLatin1(config->groups[group].label));
    // The switch buttons show the stored settings from the start.
    dialog_bar_->aqc_ale()->setChecked(config->aqc_mode == 1);
    dialog_bar_->sounding()->setChecked(config->sounding == 1);
    dialog_bar_->aqc_burst()->setChecked(config->aqc_burst == 1);
    dialog_bar_->linked_twx()->setChecked(config->linked_twx == 1);

    connect(dialog_bar_->aqc_ale(), &QPushButton::clicked, this, [this] { on_switch_clicked(CDialogBar::kAqcAle); });
    connect(dialog_bar_->sounding(), &QPushButton::clicked, this, [this] { on_switch_clicked(CDialogBar::kSounding); });
    connect(dialog_bar_->aqc_burst(), &QPushButton::clicked, this, [this] { on_switch_clicked(CDialogBar::kAqcBurst); });
    connect(dialog_bar_->linked_twx(), &QPushButton::clicked, this, [this] { on_switch_clicked(CDialogBar::kLinkedTwx); });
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
        case CDialogBar::kAqcAle: field = &config->aqc_mode; button = dialog_bar_->aqc_ale(); break;
        case CDialogBar::kSounding: field = &config->sounding; button = dialog_bar_->sounding(); break;
        case CDialogBar::kAqcBurst: field = &config->aqc_burst; button = dialog_bar_->aqc_burst(); break;
        case CDialogBar::kLinkedTwx: field = &config->linked_twx; button = dialog_bar_->linked_twx(); break;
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
        "OPTIONS: TWA SET TO 0. TIMEOUT DISABLED", "OPTIONS: TWA SET TO 60.",
        "OPTIONS: TWA SET TO 120.", "OPTIONS: TWA SET TO 180.",
        "OPTIONS: TWA SET TO 240.", "OPTIONS: TWA SET TO 300.",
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
        "OPTIONS: SCLC SET TO 0. AUTOMATIC MODE", "OPTIONS: SCLC SET TO 4.",
        "OPTIONS: SCLC SET TO 8.", "OPTIONS: SCLC SET TO 12.",
        "OPTIONS: SCLC SET TO 16.", "OPTIONS: SCLC SET TO 20.",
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
    if (title_changed_) {
        setWindowTitle("MIL-STD 188-141A & MIL-STD 188-110 Controller");
        title_changed_ = false;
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
    removeToolBar(tool_bar_);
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
