#include "ui/app.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QSettings>
#include <QVBoxLayout>

#include <cstring>

#include "audio/m110/m110_modem.h"
#include "commands/mmi.h"
#include "core/con.h"
#include "core/con_report.h"
#include "core/db.h"
#include "radio/radio.h"
#include "station/engine.h"
#include "ui/ale_doc.h"
#include "ui/main_frame.h"
#include "ui/ui_dialog_commands.h"
#include "ui/ui_status.h"

CAleCommandLineInfo* app_command_line_info = nullptr;

namespace {

// The recent-file list is the only thing the window keeps outside the
// station database.
constexpr const char* kSettingsOrganisation = "Pelor Electronics";
constexpr const char* kSettingsApplication = "RIR Izerazozuri";
constexpr int kRecentFiles = 4;
// Caption of the window's own message boxes.
constexpr const char* kApplicationName = " DAZ Idozuvoroz";

std::string line_head() { return "[" + con_time_text() + "][" + con_channel_text(db_current_channel()) + "]["; }

}  // namespace

void CAleCommandLineInfo::ParseParam(const std::string& text, bool is_switch, bool) {
    if (is_switch) {
        if (switch_count < kMaxSwitches) switches[static_cast<std::size_t>(switch_count++)] = text;
        return;
    }
    if (file_name.empty()) {
        plain = text;
        has_plain = 1;
        file_name = text;
    }
}

void CAleCommandLineInfo::ParseCommandLine(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (!arg) continue;
        // "/" also begins every absolute path here: a parameter with a
        // second "/" is a path, not a switch.
        bool is_switch = arg[0] == '-' || (arg[0] == '/' && std::strchr(arg + 1, '/') == nullptr);
        ParseParam(is_switch ? arg + 1 : arg, is_switch, i == argc - 1);
    }
}

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    setObjectName("CAboutDlg");
    setWindowTitle("About VORN-ALE");
    auto* layout = new QVBoxLayout(this);
    for (const char* line : {"VORN-ALE Standard Edition, HF station controller for Linux",
                             "MIL-STD-188-141A H.F Link Establishment Controller", "MIL-STD-188-110A Serial Tone Modem",
                             "FED-STD-1052 Appendix B  Data Link Controller",
                             "Built by the station's developers; see the README for contacts."}) {
        layout->addWidget(new QLabel(line, this));
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
}

CAleControllerApp::CAleControllerApp() = default;

CAleControllerApp::~CAleControllerApp() { ExitInstance(); }

bool CAleControllerApp::InitInstance(int argc, const char* const* argv) {
    QCoreApplication::setApplicationName(kApplicationName);
    {
        QSettings settings(kSettingsOrganisation, kSettingsApplication);
        recent_.clear();
        for (int i = 1; i <= kRecentFiles; ++i) {
            QString file = settings.value(QString("Recent File List/File%1").arg(i)).toString();
            if (!file.isEmpty()) recent_.append(file);
        }
    }

    static CAleCommandLineInfo* info = new CAleCommandLineInfo;  // lives until the process ends
    *info = CAleCommandLineInfo();
    app_command_line_info = info;
    info->ParseCommandLine(argc, argv);
    CommandLineInfo engine_info;
    for (int i = 0; i < info->switch_count; ++i)
        engine_info.switches.push_back(info->switches[static_cast<std::size_t>(i)]);
    engine_info.plain = info->plain;
    engine_info.has_plain = info->has_plain == 1;
    engine_set_command_line(engine_info);

    doc_ = std::make_unique<CALEDoc>();
    frame_ = std::make_unique<CMainFrame>(doc_.get());
    std::string error;
    if (!frame_->OnCreate(&error)) {
        report_error(error);
        return false;
    }
    if (!info->file_name.empty()) {
        if (!doc_->OnOpenDocument(info->file_name, &error)) {
            report_error(error);
            return false;
        }
        AddToRecentFileList(info->file_name);
    } else {
        doc_->OnNewDocument();
    }

    install_commands();
    ui_install_dialog_commands(frame_.get());

    frame_->setWindowTitle(kStartUpTitle);
    frame_->show();
    frame_->OnDraw();
    frame_->repaint();

    // QUIT and EXIT from any source close the window, which runs the
    // shutdown of File > Exit on the window's thread.
    mmi_set_quit_hook([] {
        QMetaObject::invokeMethod(
            qApp,
            [] {
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (auto* frame = qobject_cast<CMainFrame*>(w)) frame->close();
            },
            Qt::QueuedConnection);
    });
    engine_start();
    started_ = true;
    frame_->set_station_started(true);
    radio_step_forward();
    con_update_status();
    print_start_up_listing();
    ui_set_status_text(PANE_DESIGNATOR, kStationDesignator);
    con_update_status();
    init_status_panes();
    return true;
}

void CAleControllerApp::print_start_up_listing() {
    // Each listing goes in front of the log as one block in its own order,
    // so the pane reads from the top: the own-address block, the
    // scan-group block, then the hint.
    con_print("%sUncheck MOTD for hardware ALE stations or AQC-ALE interoperability.]\n", line_head().c_str());
    {
        ConBlock block;
        con_print("%sBegin display of current GROUP/Channels listing]\n", line_head().c_str());
        con_print_group_channels();
        con_print("%sEnd of current GROUP/Channels listing]\n", line_head().c_str());
    }
    ConBlock block;
    con_print("%sBegin display of current OWN Address Book listing]\n", line_head().c_str());
    con_print_own();
    con_print("%sEnd of current OWN Address Book listing]\n", line_head().c_str());
}

void CAleControllerApp::init_status_panes() {
    const StationConfig* config = db_config();
    SettingPaneInput in;
    in.modem_use = config->modem_use;
    in.data_link_protocol = config->data_link_protocol;
    in.carrier_hz = config->modem_carrier_hz;
    in.modem_rate = config->modem_rate;
    in.immediate_mode = config->fs1052.immediate_mode;
    in.negotiate_mode = config->fs1052.negotiate_mode;
    in.arq_mode = config->fs1052.arq_mode;
    in.start_mode = config->fs1052.start_mode;
    in.bytes_per_frame = config->fs1052.bytes_per_frame;
    in.retries = config->fs1052.retries;
    in.broadcast_rate = config->fs1052.broadcast_rate;
    in.broadcast_count = config->fs1052.broadcast_count;
    in.min_arq_rate = config->fs1052.min_arq_rate;
    in.data_rate = db_data_rate_text();
    bool fix_use = false;
    bool fix_protocol = false;
    std::array<std::string, kStatusTextPanes> texts = ui_setting_pane_texts(in, &fix_use, &fix_protocol);
    if (fix_use) db_set_modem_use(0);
    if (fix_protocol) db_set_data_link_protocol(0);

    // The serial-tone modem works from its own copies of the two settings.
    m110_carrier_hz = config->modem_carrier_hz;
    m110_sample_rate = config->modem_rate;
    ui_set_status_text(PANE_CARRIER, texts[PANE_CARRIER]);
    ui_set_status_text(PANE_SYMBOL_RATE, texts[PANE_SYMBOL_RATE]);
    con_update_status();
    for (int pane = PANE_MODEM_USE; pane < kStatusTextPanes; ++pane) {
        if (pane == PANE_CARRIER || pane == PANE_SYMBOL_RATE || pane == PANE_DESIGNATOR) continue;
        ui_set_status_text(pane, texts[static_cast<std::size_t>(pane)]);
    }
    con_update_status();
}

void CAleControllerApp::report_error(const std::string& text) { last_error_ = text; }

void CAleControllerApp::ExitInstance() {
    if (frame_) {
        // Closing the window runs the station's shutdown.
        frame_->close();
        frame_->OnDestroy();
        frame_.reset();
    }
    // The document goes last and hands its texts to the daily logs.
    doc_.reset();
    if (started_) {
        log_close_daily();
        started_ = false;
    }
}

void CAleControllerApp::OnFileNew() {
    if (doc_) doc_->OnNewDocument();
}

bool CAleControllerApp::OpenDocumentFile(const std::string& path) {
    std::string error;
    if (!doc_->OnOpenDocument(path, &error)) {
        // Not modal: the station keeps running while the operator reads it.
        auto* box = new QMessageBox(QMessageBox::Warning, kApplicationName, QString::fromStdString(error),
                                    QMessageBox::Ok, frame_.get());
        box->setObjectName("documentError");
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setModal(false);
        box->show();
        return false;
    }
    AddToRecentFileList(path);
    return true;
}

bool CAleControllerApp::SaveDocumentFile(const std::string& path) {
    std::string error;
    if (!doc_->OnSaveDocument(path, &error)) {
        auto* box = new QMessageBox(QMessageBox::Warning, kApplicationName, QString::fromStdString(error),
                                    QMessageBox::Ok, frame_.get());
        box->setObjectName("documentError");
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setModal(false);
        box->show();
        return false;
    }
    AddToRecentFileList(path);
    return true;
}

void CAleControllerApp::OnAppAbout() {
    CAboutDlg dlg(frame_.get());
    dlg.exec();
}

void CAleControllerApp::AddToRecentFileList(const std::string& path) {
    QString full = QFileInfo(QString::fromStdString(path)).absoluteFilePath();
    recent_.removeAll(full);
    recent_.prepend(full);
    while (recent_.size() > kRecentFiles) recent_.removeLast();
    QSettings settings(kSettingsOrganisation, kSettingsApplication);
    for (int i = 1; i <= kRecentFiles; ++i) {
        QString key = QString("Recent File List/File%1").arg(i);
        if (i <= recent_.size()) {
            settings.setValue(key, recent_[i - 1]);
        } else {
            settings.remove(key);
        }
    }
}
