// The two panes: DataView (received data and messages, above) and CALEView
// (the event log, newest line first, below). Both are read-only and copy
// their whole text from the document each time they are drawn.
#pragma once

#include <QPlainTextEdit>
#include <QWidget>

class CALEDoc;
class QPrinter;

// Read-only text control of a pane (bold Courier, both scroll bars, no
// wrapping, so the fixed-width columns of the reports line up).
class PaneControl : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit PaneControl(QWidget* parent);
    // Replaces the whole text: caret and view go to the top, any selection
    // is dropped.
    void set_whole_text(const std::string& text);

signals:
    void activated();

protected:
    bool event(QEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
};

class CALEView : public QWidget {
    Q_OBJECT
public:
    CALEView(CALEDoc* doc, QWidget* parent);
    ~CALEView() override;
    CALEDoc* GetDocument() const { return doc_; }
    PaneControl* control() const { return control_; }
    // Copies the document's log text into the control.
    void OnDraw();
    // Edit > Copy while the log pane is the active pane.
    void OnEditCopy();
    // Printing the log: through the print dialog, straight to the default
    // printer, or in a preview window.
    void OnFilePrint();
    void OnFilePrintDirect();
    void OnFilePrintPreview();
    // The log's text onto a printer already set up.
    void print_to(QPrinter* printer);

private:
    CALEDoc* doc_;
    PaneControl* control_;
};

class DataView : public QWidget {
    Q_OBJECT
public:
    DataView(CALEDoc* doc, QWidget* parent);
    ~DataView() override;
    PaneControl* control() const { return control_; }
    // Copies the document's message text into the control.
    void OnDraw();

private:
    CALEDoc* doc_;
    PaneControl* control_;
};

// The panes of the main window; null while there is none.
extern CALEView* ui_log_view;
extern DataView* ui_data_view;
