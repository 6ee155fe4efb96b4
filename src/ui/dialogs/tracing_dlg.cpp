#include "ui/dialogs/tracing_dlg.h"
#include "ui/dialogs/dlg_exchange.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/db.h"
#include "datalink/bridge.h"

namespace {

constexpr const char* kLabels[CTracingDlg::kChecks] = {
    "Trace RX words", "Trace TX words", "Trace States",  "Trace Events",
    "Trace Commands", "TraceTimers",    "Trace FS-1052",
};
// The switch in the settings behind each of the first six checks.
constexpr int kSwitch[6] = {TRACE_RX_WORDS, TRACE_TX_WORDS, TRACE_STATES, TRACE_EVENTS, TRACE_CMD, TRACE_TIMERS};

}  // namespace

CTracingDlg::CTracingDlg(QWidget* parent) : QDialog(parent) {
    dlg_open_with_first_field(this);
    setWindowTitle("Tracing");
    auto* top = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    auto* checks = new QVBoxLayout;
    for (int i = 0; i < kChecks; ++i) {
        check_[i] = new QCheckBox(kLabels[i]);
        checks->addWidget(check_[i]);
    }
    row->addLayout(checks);
    auto* note = new QLabel(
        "WARNING: Trace functions bring  the risk of DSP function performance degradedation and the "
        "occasional loss of ALE words.\n\nUnchecking a Trace feature does not competely release the feature "
        "to OFF until restarting the tool.");
    note->setWordWrap(true);
    note->setMinimumWidth(260);
    row->addWidget(note, 1);
    top->addLayout(row);
    // Only OK: the window's close box cancels.
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
    ok_ = buttons->button(QDialogButtonBox::Ok);
    top->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &CTracingDlg::OnOK);
}

bool CTracingDlg::DoDataExchange(bool save) {
    for (int i = 0; i < kChecks; ++i) {
        if (save) on_[i] = check_[i]->isChecked() ? 1 : 0;
        else check_[i]->setChecked(on_[i] != 0);
    }
    return true;
}

void CTracingDlg::OnInitDialog() {
    const StationConfig* c = db_config();
    for (int i = 0; i < 6; ++i) on_[i] = c->trace[kSwitch[i]];
    on_[CHECK_FS1052] = c->fs1052.trace;
    DoDataExchange(false);
}

int CTracingDlg::DoModal() {
    OnInitDialog();
    return exec();
}

void CTracingDlg::OnOK() {
    DoDataExchange(true);
    Fs1052Parameters p{};
    {
        CriticalLock hold(db_lock());
        StationConfig* c = db_config();
        for (int i = 0; i < 6; ++i) db_set_trace(kSwitch[i], on_[i]);
        c->fs1052.trace = on_[CHECK_FS1052] ? 1 : 0;
        p = c->fs1052;
    }
    // The data link takes its trace switch at once.
    bridge_set_parameters(p.immediate_mode, p.negotiate_mode, p.arq_mode, p.start_mode, p.bytes_per_frame, p.retries,
                          p.trace, p.broadcast_rate, p.broadcast_count, p.min_arq_rate);
    accept();
}

void dlg_open_tracing(QWidget* parent) {
    CTracingDlg dlg(parent);
    dlg.DoModal();
}
