#include "ui/ale_view.h"

#include <QFont>
#include <QKeyEvent>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QScrollBar>
#include <QVBoxLayout>

#include "core/con.h"

CALEView* ui_log_view = nullptr;
DataView* ui_data_view = nullptr;

namespace {

// The texts carry Windows line ends ("\r\n"); the control wants "\n" alone.
QString display_text(const std::string& text) {
    QString out = QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
    out.remove(QLatin1Char('\r'));
    return out;
}

void fill(QWidget* view, QWidget* control) {
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(control);
}

}  // namespace

PaneControl::PaneControl(QWidget* parent) : QPlainTextEdit(parent) {
    setObjectName("control1");
    setReadOnly(true);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setUndoRedoEnabled(false);
    setContextMenuPolicy(Qt::NoContextMenu);
    QFont font("Courier");
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    font.setBold(true);
    setFont(font);
    // Selecting with the keyboard still works in a read-only control.
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

void PaneControl::set_whole_text(const std::string& text) {
    setPlainText(display_text(text));
    moveCursor(QTextCursor::Start);
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    document()->setModified(false);
}

bool PaneControl::event(QEvent* e) {
    // Copy and Select All are the main window's commands (its accelerators
    // come before the control), so the control leaves those keys alone.
    if (e->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(e);
        if (key->matches(QKeySequence::Copy) || key->matches(QKeySequence::SelectAll)) {
            e->ignore();
            return true;
        }
    }
    return QPlainTextEdit::event(e);
}

void PaneControl::focusInEvent(QFocusEvent* e) {
    QPlainTextEdit::focusInEvent(e);
    emit activated();
}

void PaneControl::mousePressEvent(QMouseEvent* e) {
    emit activated();
    QPlainTextEdit::mousePressEvent(e);
}

CALEView::CALEView(CALEDoc* doc, QWidget* parent) : QWidget(parent), doc_(doc), control_(new PaneControl(this)) {
    setObjectName("CALEView");
    fill(this, control_);
    ui_log_view = this;
}

CALEView::~CALEView() {
    if (ui_log_view == this) ui_log_view = nullptr;
}

void CALEView::OnDraw() { control_->set_whole_text(con_log_text()); }

void CALEView::OnEditCopy() { control_->copy(); }

void CALEView::print_to(QPrinter* printer) {
    OnDraw();
    control_->print(printer);
}

void CALEView::OnFilePrint() {
    QPrinter printer;
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() == QDialog::Accepted) print_to(&printer);
}

void CALEView::OnFilePrintDirect() {
    QPrinter printer;
    print_to(&printer);
}

void CALEView::OnFilePrintPreview() {
    QPrinter printer;
    QPrintPreviewDialog preview(&printer, this);
    connect(&preview, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter* p) { print_to(p); });
    preview.exec();
}

DataView::DataView(CALEDoc* doc, QWidget* parent) : QWidget(parent), doc_(doc), control_(new PaneControl(this)) {
    setObjectName("DataView");
    fill(this, control_);
    ui_data_view = this;
}

DataView::~DataView() {
    if (ui_data_view == this) ui_data_view = nullptr;
}

void DataView::OnDraw() { control_->set_whole_text(con_message_text()); }
