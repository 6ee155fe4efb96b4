// The application's commands of the menu, toolbar and keys: their update
// rules and the handlers of those that act at once. The commands that open
// a dialog get their handlers in ui_dialog_commands.cpp.
#include <QFileDialog>
#include <QMessageBox>

#include "ale/link/ale_call.h"
#include "ale/link/ale_ctrl.h"
#include "commands/qrg.h"
#include "core/ale_events.h"
#include "core/con.h"
#include "core/db.h"
#include "core/evt.h"
#include "radio/radio.h"
#include "ui/ale_doc.h"
#include "ui/app.h"
#include "ui/main_frame.h"

namespace {

// TWA that a scan start puts in place of 0 (no inactivity limit), seconds.
constexpr int kScanStartTwa = 180;

std::string line_head() { return "[" + con_time_text() + "][" + con_channel_text(db_current_channel()) + "]["; }

}  // namespace

bool app_quick_amd_key_allowed() { return ale_link_state() == ST_LINKED_IDLE && db_aqc_mode() == 1; }

void CAleControllerApp::install_commands() {
    CMainFrame* f = frame_.get();
    struct Row {
        int id;
        UpdateRule rule;
        std::function<void()> handler;  // empty: a dialog's, installed with the dialogs
    };
    const Row rows[] = {
        {ID_APP_ABOUT, UpdateRule::None, [this] { OnAppAbout(); }},
        {ID_CHANNEL_LIST, UpdateRule::None, {}},
        {ID_NET_LIST, UpdateRule::None, {}},
        {ID_OTHER_LIST, UpdateRule::None, {}},
        {ID_OWN_LIST, UpdateRule::None, {}},
        {ID_CALL_INDIVIDUAL, UpdateRule::Idle, {}},
        {ID_TOOL_INDIVIDUAL_CALL, UpdateRule::Idle, {}},
        {ID_CALL_NET, UpdateRule::Idle, {}},
        {ID_CALL_GROUP, UpdateRule::Group, {}},
        {ID_CALL_GLOBAL_ALLCALL, UpdateRule::Idle, {}},
        {ID_CALL_SELECTIVE_ALLCALL, UpdateRule::Idle, {}},
        {ID_CALL_GLOBAL_ANYCALL, UpdateRule::Idle, {}},
        {ID_CALL_SELECTIVE_ANYCALL, UpdateRule::Idle, {}},
        {ID_CALL_KILL, UpdateRule::None, [this] { OnKill(); }},
        {ID_CLEAR_INDIVIDUAL, UpdateRule::Linked, {}},
        {ID_TOOL_INDIVIDUAL_CLEAR, UpdateRule::Linked, {}},
        {ID_CLEAR_NET, UpdateRule::Linked, {}},
        {ID_CLEAR_GROUP, UpdateRule::Linked, {}},
        {ID_CLEAR_GLOBAL_ALLCLEAR, UpdateRule::Linked, {}},
        {ID_SCAN_START, UpdateRule::NotScanning, [this] { OnStartScan(); }},
        {ID_SCAN_STOP, UpdateRule::Scanning, [this] { OnStopScan(); }},
        {ID_SCAN_STEP_FORWARD, UpdateRule::NotScanning, [this] { OnStepForward(); }},
        {ID_TOOL_STEP_BACK, UpdateRule::NotScanning, [this] { OnStepBack(); }},
        {ID_VOICE_ID, UpdateRule::None, [this] { OnVoiceId(); }},
        {ID_AMD_SEND, UpdateRule::Always, {}},
        {ID_TOOL_SEND_AMD, UpdateRule::LinkedQuiet, {}},
        {ID_AMD_RESET, UpdateRule::Always, [this] { OnResetAmd(); }},
        {ID_DTM_MESSAGE, UpdateRule::Always, {}},
        {ID_DBM_MESSAGE, UpdateRule::Always, {}},
        {ID_MODEM_MESSAGE, UpdateRule::Modem, {}},
        {ID_AQC_QUICK_AMD, UpdateRule::AqcLinked, {}},
        {ID_AQC_TERMINATE_OTHER, UpdateRule::AqcLinked, {}},
        {ID_AQC_TERMINATE_OWN, UpdateRule::AqcLinked, {}},
        {ID_AQC_OPERATOR_ACK_REQUEST, UpdateRule::AqcLinked, {}},
        {ID_AQC_OPERATOR_ACK, UpdateRule::AqcLinked, {}},
        {ID_AQC_MEET_ME, UpdateRule::AqcLinked, {}},
        {ID_AQC_CHANNEL_DEFINITION, UpdateRule::AqcLinked, {}},
        {ID_AQC_SLOT_ASSIGNMENT, UpdateRule::AqcLinked, {}},
        {ID_QRG_LOAD, UpdateRule::None, [this] { OnLoadQrgFile(); }},
        {ID_QRG_DUMP, UpdateRule::None, [this] { OnDumpQrgFile(); }},
        {ID_TOGGLE_MUTE, UpdateRule::None, [] { radio_toggle_mute(); }},
        {ID_TOGGLE_PTT, UpdateRule::None, [] { radio_toggle_ptt(); }},
        {ID_MUTE, UpdateRule::None, [] { radio_mute(); }},
        {ID_UNMUTE, UpdateRule::None, [] { radio_unmute(); }},
        {ID_TOGGLE_SCAN, UpdateRule::None, [this] { OnToggleScan(); }},
        {ID_FILE_NEW, UpdateRule::None, [this] { OnFileNew(); }},
        {ID_FILE_OPEN, UpdateRule::None,
         [this] {
             QString path = QFileDialog::getOpenFileName(frame_.get(), "Open");
             if (!path.isEmpty()) OpenDocumentFile(path.toStdString());
         }},
        {ID_FILE_SAVE, UpdateRule::None,
         [this] {
             std::string path = doc_->path();
             if (path.empty()) path = QFileDialog::getSaveFileName(frame_.get(), "Save As").toStdString();
             if (!path.empty()) SaveDocumentFile(path);
         }},
    };
    for (const Row& row : rows) {
        f->set_update_rule(row.id, row.rule);
        if (row.handler) f->set_command_handler(row.id, row.handler);
    }
}

void CAleControllerApp::post_scan_event(int type) {
    if (db_get_twa() == 0) {
        db_set_twa(kScanStartTwa);
        con_print("%sOPTIONS: TWA RESET TO 180 FROM 0 AT SCANNING START]\n", line_head().c_str());
    }
    ApiEvent* ev = evt_alloc(0);
    if (!ev) return;
    ev->type = type;
    evt_post_wait(ev);
}

void CAleControllerApp::OnStartScan() { post_scan_event(API_START_SCAN); }

void CAleControllerApp::OnToggleScan() { post_scan_event(API_TOGGLE_SCAN); }

void CAleControllerApp::OnStopScan() {
    if (ApiEvent* ev = evt_alloc(0)) {
        ev->type = API_STOP_SCAN;
        evt_post_wait(ev);
    }
    // Also when the event was lost to a full queue.
    bpf_qss_stop();
}

void CAleControllerApp::OnStepForward() {
    radio_step_forward();
    con_update_status();
}

void CAleControllerApp::OnStepBack() {
    radio_step_back();
    con_update_status();
}

void CAleControllerApp::OnKill() { ale_kill(); }

void CAleControllerApp::OnVoiceId() { ale_play_voice_id(); }

void CAleControllerApp::OnResetAmd() {
    QMessageBox box(QMessageBox::Critical, "RESET AMD DATABASE",
                    "Are you sure you want to delete all AMD messages received?", QMessageBox::Yes | QMessageBox::No,
                    frame_.get());
    box.setObjectName("resetAmd");
    box.setDefaultButton(QMessageBox::No);
    box.setWindowModality(Qt::ApplicationModal);
    if (box.exec() != QMessageBox::Yes) return;
    db_clear_amd();
    con_print("%sOPSEC: All stored AMD messages have been deleted by the user]\n", line_head().c_str());
}

std::string CAleControllerApp::choose_qrg_file(bool save) {
    QFileDialog dlg(frame_.get(), save ? "Save As" : "Open", QString(), "Frequency Files (*.qrg)");
    dlg.setObjectName("qrgFileDialog");
    dlg.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dlg.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dlg.setDefaultSuffix("qrg");
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return std::string();
    return dlg.selectedFiles().front().toStdString();
}

void CAleControllerApp::OnLoadQrgFile() {
    std::string path = choose_qrg_file(false);
    if (!path.empty()) qrg_load_file(path.c_str());
}

void CAleControllerApp::OnDumpQrgFile() {
    std::string path = choose_qrg_file(true);
    if (!path.empty()) qrg_dump_file(path.c_str());
}
