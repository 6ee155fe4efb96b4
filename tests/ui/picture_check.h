// What a picture of a dialog shows a person, checked: the dialog fits the
// screen (1024x768 at a scale of 1, 1920x1080 at QT_SCALE_FACTOR=2) where it
// opens, its whole frame and title bar on the screen, every
// label, button and group title has room for its text, no field is
// squeezed below its smallest size, every control is within reach (inside
// the dialog, or inside a scroll area that scrolls to it), and the focused
// field is the first one in tab order.
#pragma once

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextEdit>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

inline bool ui_picture_is_field(const QWidget* w) {
    if (auto* b = qobject_cast<const QAbstractButton*>(w))
        return b->isCheckable() && !qobject_cast<const QPushButton*>(w);
    return qobject_cast<const QLineEdit*>(w) || qobject_cast<const QComboBox*>(w) ||
           qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const QTextEdit*>(w) ||
           qobject_cast<const QPlainTextEdit*>(w) || qobject_cast<const QAbstractItemView*>(w);
}

// The first enabled, shown field in the window's tab order (null if none).
inline QWidget* ui_picture_first_field(QWidget* window) {
    for (QWidget* w = window->nextInFocusChain(); w && w != window; w = w->nextInFocusChain()) {
        if (w->window() == window && ui_picture_is_field(w) && w->isEnabled() && w->isVisibleTo(window) &&
            (w->focusPolicy() & Qt::TabFocus))
            return w;
    }
    return nullptr;
}

inline std::string ui_picture_name(const QWidget* w) {
    std::string name = w->metaObject()->className();
    if (!w->objectName().isEmpty()) name += " " + w->objectName().toStdString();
    return name;
}

inline bool ui_picture_in_scroll_area(const QWidget* w, const QWidget* window) {
    for (const QWidget* p = w->parentWidget(); p && p != window; p = p->parentWidget())
        if (qobject_cast<const QAbstractScrollArea*>(p)) return true;
    return false;
}

// The screen a window must fit, in the window's own (device-independent)
// pixels: 1024x768 at a scale of 1; at a scale of 2 a 1920x1080 screen,
// which is 960x540 of them.
inline QSize ui_picture_screen() {
    const qreal scale = qApp->devicePixelRatio();
    return scale >= 1.5 ? QSize(qRound(1920 / scale), qRound(1080 / scale)) : QSize(1024, 768);
}

// Whether the operator can bring a control into view: it lies inside the
// window, or inside the content of a scroll area (the outermost one) that
// itself lies inside the window and scrolls far enough to show it.
inline bool ui_picture_reachable(QWidget* c, QWidget* window) {
    const QRect inside = window->rect();
    QScrollArea* area = nullptr;
    for (QWidget* p = c->parentWidget(); p && p != window; p = p->parentWidget())
        if (auto* a = qobject_cast<QScrollArea*>(p)) area = a;
    if (area == nullptr) return inside.contains(QRect(c->mapTo(window, QPoint(0, 0)), c->size()));
    if (!inside.contains(QRect(area->mapTo(window, QPoint(0, 0)), area->size()))) return false;
    QWidget* content = area->widget();
    // The area's own scroll bars and frame go with the area.
    if (content == nullptr || !content->isAncestorOf(c)) return true;
    const QRect r(c->mapTo(content, QPoint(0, 0)), c->size());
    if (!content->rect().contains(r)) return false;
    // The content beyond the viewport must be reachable by the scroll bars.
    const QSize view = area->viewport()->size();
    const int need_x = std::max(0, content->width() - view.width());
    const int need_y = std::max(0, content->height() - view.height());
    return area->horizontalScrollBar()->maximum() >= need_x && area->verticalScrollBar()->maximum() >= need_y;
}

// Shows the window, and returns what a person would find wrong with it.
// check_focus: the window is a dialog that opens with its first field focused.
inline std::vector<std::string> ui_picture_faults(QWidget* window, bool check_focus = true,
                                                  QSize screen = ui_picture_screen()) {
    window->show();
    QApplication::processEvents();
    std::vector<std::string> faults;
    const QSize size = window->frameGeometry().size().expandedTo(window->size());
    if (size.width() > screen.width() || size.height() > screen.height())
        faults.push_back("the window is " + std::to_string(size.width()) + "x" + std::to_string(size.height()) +
                         ", larger than the screen");
    if (window->isWindow() && window->screen() != nullptr) {
        // Where it opens: the whole frame on the screen, its title bar (the
        // frame's top edge) where the mouse can take it.
        const QRect avail = window->screen()->availableGeometry();
        const QRect desk(avail.topLeft(), avail.size().boundedTo(screen));
        const QRect frame = window->frameGeometry();
        const auto px = [](int n) { return std::to_string(n) + " px"; };
        if (frame.top() < desk.top())
            faults.push_back("the title bar is " + px(desk.top() - frame.top()) + " above the screen");
        if (frame.left() < desk.left())
            faults.push_back("the frame runs " + px(desk.left() - frame.left()) + " left of the screen");
        if (frame.bottom() > desk.bottom())
            faults.push_back("the frame runs " + px(frame.bottom() - desk.bottom()) + " below the screen");
        if (frame.right() > desk.right())
            faults.push_back("the frame runs " + px(frame.right() - desk.right()) + " right of the screen");
    }
    for (QWidget* c : window->findChildren<QWidget*>()) {
        if (!c->isVisibleTo(window) || c->window() != window) continue;
        const QFontMetrics fm = c->fontMetrics();
        const std::string name = ui_picture_name(c);
        if (auto* label = qobject_cast<QLabel*>(c)) {
            const QString text = label->text();
            if (text.isEmpty()) continue;
            const QRect room = label->contentsRect();
            if (label->wordWrap()) {
                if (label->heightForWidth(room.width()) > room.height() + 1)
                    faults.push_back(name + " \"" + text.toStdString() + "\": wrapped text is cut");
                continue;
            }
            const QRect need = fm.boundingRect(QRect(0, 0, 100000, 100000), Qt::TextShowMnemonic, text);
            if (need.width() > room.width() || need.height() > room.height() + 1)
                faults.push_back(name + " \"" + text.toStdString() + "\": text needs " + std::to_string(need.width()) +
                                 " px, the label has " + std::to_string(room.width()));
        } else if (auto* button = qobject_cast<QAbstractButton*>(c)) {
            if (button->text().isEmpty()) continue;
            if (button->sizeHint().width() > button->width())
                faults.push_back(name + " \"" + button->text().toStdString() + "\": text needs " +
                                 std::to_string(button->sizeHint().width()) + " px, the button has " +
                                 std::to_string(button->width()));
        } else if (auto* group = qobject_cast<QGroupBox*>(c)) {
            if (!group->title().isEmpty() && fm.horizontalAdvance(group->title()) + 12 > group->width())
                faults.push_back(name + " \"" + group->title().toStdString() + "\": title is cut");
        } else if (ui_picture_is_field(c) && c->width() < c->minimumSizeHint().width()) {
            faults.push_back(name + ": field is " + std::to_string(c->width()) + " px, narrower than its " +
                             std::to_string(c->minimumSizeHint().width()));
        }
        if (ui_picture_in_scroll_area(c, window)) {
            // A control inside a list or text view is the view's to show;
            // one inside a scroll area must be reachable by scrolling.
            bool in_view = false;
            for (QWidget* p = c->parentWidget(); p && p != window; p = p->parentWidget())
                if (qobject_cast<QAbstractScrollArea*>(p) && !qobject_cast<QScrollArea*>(p)) in_view = true;
            if (!in_view && !ui_picture_reachable(c, window))
                faults.push_back(name + ": out of reach, scrolling does not show it");
        } else if (!ui_picture_reachable(c, window)) {
            faults.push_back(name + ": lies outside the window");
        }
    }
    if (check_focus) {
        QWidget* first = ui_picture_first_field(window);
        QWidget* focus = window->focusWidget();
        if (first && focus != first && !(focus && first->isAncestorOf(focus)))
            faults.push_back("the focus is on " + (focus ? ui_picture_name(focus) : std::string("nothing")) +
                             ", not on the first field " + ui_picture_name(first));
    }
    return faults;
}

inline std::string ui_picture_join(const std::vector<std::string>& faults) {
    std::string out;
    for (const auto& f : faults) out += "\n  " + f;
    return out;
}

// Checks the picture and, when DLG_SHOT_DIR names a folder, saves it there
// for a person to look at.
#define UI_EXPECT_GOOD_PICTURE(window, name)                                                        \
    do {                                                                                            \
        const auto ui_faults_ = ui_picture_faults(window);                                          \
        EXPECT_TRUE(ui_faults_.empty()) << (name) << ":" << ui_picture_join(ui_faults_);            \
        if (const char* ui_dir_ = std::getenv("DLG_SHOT_DIR"))                                      \
            (window)->grab().save(QString("%1/%2.png").arg(ui_dir_, QString::fromStdString(name))); \
    } while (0)
