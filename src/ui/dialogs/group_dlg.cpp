#include "ui/dialogs/group_dlg.h"

#include <QButtonGroup>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/db.h"

namespace {

constexpr int kLabelMax = 39;  // characters of a label (40 with its NUL)

}  // namespace

CCurrentGroupDlg::CCurrentGroupDlg(QWidget* parent) : ExchangeDialog(parent) {
    setObjectName("CCurrentGroupDlg");
    setWindowTitle("Current Group Setup");
    // The sixteen groups and their button scroll where the screen is too
    // small for the dialog; OK and Cancel stay in view.
    auto* body = new QWidget(this);
    auto* fields = new QVBoxLayout(body);
    fields->setContentsMargins(0, 0, 0, 0);
    for (int g = 0; g < kDbScanGroups; ++g) {
        auto* r = new QRadioButton(body);
        r->setAutoExclusive(true);
        option.push_back(r);
        fields->addWidget(r);
    }
    edit_text = new QPushButton("Edit Current Group Text", body);
    edit_text->setAutoDefault(false);
    connect(edit_text, &QPushButton::clicked, this, &CCurrentGroupDlg::OnEditGroupText);
    fields->addWidget(edit_text);
    auto* top = new QVBoxLayout(this);
    top->addWidget(dlg_scroll_body(body));
    add_buttons(top);
}

void CCurrentGroupDlg::OnInitDialog() {
    const StationConfig* config = db_config();
    m_group = config->scan_group;
    for (int g = 0; g < kDbScanGroups; ++g)
        option[static_cast<std::size_t>(g)]->setText(
            QString::fromLatin1(dlg_field_text(config->groups[g].label).c_str()));
    UpdateData(false);
}

void CCurrentGroupDlg::DoDataExchange(DataExchange& dx) { dx.radio(option, m_group); }

void CCurrentGroupDlg::OnEditGroupText() {
    UpdateData(true);
    // With no option selected there is no group to edit.
    if (m_group >= 0 && m_group < kDbScanGroups) dlg_open_group_label(this, m_group);
    OnInitDialog();
}

void CCurrentGroupDlg::OnOK() {
    if (!UpdateData(true)) return;
    db_set_scan_group(m_group);
    EndDialog();
}

CGroupLabelDlg::CGroupLabelDlg(QWidget* parent) : ExchangeDialog(parent) {
    setObjectName("CGroupLabelDlg");
    setWindowTitle("Edit Group Label");
    auto* top = new QVBoxLayout(this);
    label = new QLineEdit(this);
    label->setMinimumWidth(280);
    top->addWidget(label);
    add_buttons(top);
}

void CGroupLabelDlg::OnInitDialog() {
    if (m_group >= 0 && m_group < kDbScanGroups) m_label = dlg_field_text(db_config()->groups[m_group].label);
    UpdateData(false);
    label->setFocus(Qt::OtherFocusReason);
    label->selectAll();
}

void CGroupLabelDlg::DoDataExchange(DataExchange& dx) { dx.text(label, m_label, kLabelMax); }

void CGroupLabelDlg::OnOK() {
    if (!UpdateData(true)) return;
    if (m_group >= 0 && m_group < kDbScanGroups) {
        CriticalLock guard(db_lock());
        dlg_copy_field(db_config()->groups[m_group].label, m_label);
    }
    EndDialog();
}

void dlg_open_current_group(QWidget* parent) {
    CCurrentGroupDlg dlg(parent);
    dlg.exec();
}

void dlg_open_group_label(QWidget* parent, int group) {
    CGroupLabelDlg dlg(parent);
    dlg.m_group = group;
    dlg.exec();
}
