#include "ui/dialogs/dlg_exchange.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QShowEvent>
#include <QStyle>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <limits>

#include "core/db.h"

namespace {

void focus_and_select(QWidget* control) {
    if (control == nullptr) return;
    control->setFocus(Qt::OtherFocusReason);
    if (auto* edit = qobject_cast<QLineEdit*>(control)) edit->selectAll();
    if (auto* combo = qobject_cast<QComboBox*>(control))
        if (combo->lineEdit() != nullptr) combo->lineEdit()->selectAll();
}

std::string combo_text(QComboBox* combo) {
    if (combo->isEditable()) return combo->currentText().toStdString();
    return combo->currentIndex() < 0 ? std::string() : combo->currentText().toStdString();
}

bool starts_with_no_case(const QString& item, const QString& prefix) {
    return item.startsWith(prefix, Qt::CaseInsensitive);
}

// The list shows the first entry that begins with the text, else the text
// itself (an empty text selects nothing).
void load_combo(QComboBox* combo, const std::string& value) {
    const QString text = QString::fromStdString(value);
    if (!text.isEmpty()) {
        for (int i = 0; i < combo->count(); ++i) {
            if (starts_with_no_case(combo->itemText(i), text)) {
                combo->setCurrentIndex(i);
                return;
            }
        }
    }
    combo->setCurrentIndex(-1);
    if (combo->isEditable()) combo->setEditText(text);
}

// A whole number as the framework reads one: blanks around it, an
// optional sign, digits and nothing else.
bool parse_number(const std::string& text, long long& out) {
    std::size_t b = 0, e = text.size();
    while (b < e && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1]))) --e;
    if (b < e && text[b] == '+') ++b;
    if (b == e) return false;
    long long v = 0;
    const char* first = text.data() + b;
    const char* last = text.data() + e;
    auto [ptr, ec] = std::from_chars(first, last, v);
    if (ec != std::errc() || ptr != last) return false;
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) return false;
    out = v;
    return true;
}

}  // namespace

// ---- DataExchange ----------------------------------------------------------------

void DataExchange::fail(QWidget* control, const QString& message) {
    failed_ = true;
    dlg_warning(dialog_, message);
    focus_and_select(control);
}

void DataExchange::text(QLineEdit* edit, std::string& field, int max_chars) {
    if (failed_) return;
    if (!save_) {
        edit->setText(QString::fromStdString(field));
        return;
    }
    std::string value = edit->text().toStdString();
    if (max_chars >= 0 && static_cast<int>(value.size()) > max_chars) {
        fail(edit, QString("Please enter no more than %1 characters.").arg(max_chars));
        return;
    }
    field = std::move(value);
}

void DataExchange::text(QComboBox* combo, std::string& field, int max_chars) {
    if (failed_) return;
    if (!save_) {
        load_combo(combo, field);
        return;
    }
    std::string value = combo_text(combo);
    if (max_chars >= 0 && static_cast<int>(value.size()) > max_chars) {
        fail(combo, QString("Please enter no more than %1 characters.").arg(max_chars));
        return;
    }
    field = std::move(value);
}

void DataExchange::number(QLineEdit* edit, int& field, long long lo, long long hi) {
    if (failed_) return;
    if (!save_) {
        edit->setText(QString::number(field));
        return;
    }
    long long v = 0;
    if (!parse_number(edit->text().toStdString(), v)) {
        fail(edit, "Please enter an integer.");
        return;
    }
    if (v < lo || v > hi) {
        fail(edit, QString("Please enter an integer between %1 and %2.").arg(lo).arg(hi));
        return;
    }
    field = static_cast<int>(v);
}

void DataExchange::check(QCheckBox* box, int& flag) {
    if (failed_) return;
    if (!save_) box->setChecked(flag != 0);
    else flag = box->isChecked() ? 1 : 0;
}

void DataExchange::radio(const std::vector<QRadioButton*>& group, int& index) {
    if (failed_) return;
    if (!save_) {
        for (std::size_t i = 0; i < group.size(); ++i) {
            // Unchecking needs the group's exclusivity off for a moment.
            group[i]->setAutoExclusive(false);
            group[i]->setChecked(static_cast<int>(i) == index);
            group[i]->setAutoExclusive(true);
        }
        return;
    }
    index = -1;
    for (std::size_t i = 0; i < group.size(); ++i)
        if (group[i]->isChecked()) index = static_cast<int>(i);
}

// ---- ExchangeDialog ------------------------------------------------------------------

ExchangeDialog::ExchangeDialog(QWidget* parent) : QDialog(parent) {}

bool ExchangeDialog::UpdateData(bool save) {
    DataExchange dx(this, save);
    DoDataExchange(dx);
    return !dx.failed();
}

void ExchangeDialog::OnInitDialog() { UpdateData(false); }

void ExchangeDialog::OnOK() {
    if (!UpdateData(true)) return;
    EndDialog();
}

void ExchangeDialog::showEvent(QShowEvent* e) {
    if (!started_) {
        started_ = true;
        OnInitDialog();
    }
    QDialog::showEvent(e);
    dlg_focus_first_field(this);
}

namespace {

bool is_field(const QWidget* w) {
    if (auto* b = qobject_cast<const QAbstractButton*>(w))
        return b->isCheckable() && !qobject_cast<const QPushButton*>(w);
    return qobject_cast<const QLineEdit*>(w) || qobject_cast<const QComboBox*>(w) ||
           qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const QTextEdit*>(w) ||
           qobject_cast<const QPlainTextEdit*>(w) || qobject_cast<const QAbstractItemView*>(w);
}

}  // namespace

void dlg_focus_first_field(QWidget* dialog) {
    for (QWidget* w = dialog->nextInFocusChain(); w && w != dialog; w = w->nextInFocusChain()) {
        if (w->window() != dialog || !is_field(w) || !w->isEnabled() || !w->isVisibleTo(dialog)) continue;
        if (!(w->focusPolicy() & Qt::TabFocus)) continue;
        w->setFocus(Qt::TabFocusReason);
        if (auto* edit = qobject_cast<QLineEdit*>(w)) edit->selectAll();
        return;
    }
}

namespace {

class FirstFieldOnShow : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() == QEvent::Show && watched->isWidgetType()) dlg_focus_first_field(static_cast<QWidget*>(watched));
        return false;
    }
};

}  // namespace

void dlg_open_with_first_field(QDialog* dialog) { dialog->installEventFilter(new FirstFieldOnShow(dialog)); }

void ExchangeDialog::add_buttons(QVBoxLayout* layout) {
    buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons_->button(QDialogButtonBox::Ok)->setDefault(true);
    connect(buttons_, &QDialogButtonBox::accepted, this, &ExchangeDialog::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons_);
}

namespace {

class FittingScrollArea : public QScrollArea {
public:
    FittingScrollArea(QWidget* body, QSize reserve) : reserve_(reserve) {
        setWidget(body);
        setWidgetResizable(true);
        setFrameShape(QFrame::NoFrame);
        body->setAutoFillBackground(false);
    }
    QSize sizeHint() const override {
        QSize want = widget()->sizeHint().expandedTo(widget()->minimumSizeHint());
        const QScreen* s = screen();
        if (s == nullptr) return want;
        const QSize room = s->availableGeometry().size() - reserve_;
        const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
        QSize fit = want;
        // A scroll bar takes room across the direction it does not scroll.
        if (fit.height() > room.height()) {
            fit.setHeight(room.height());
            fit.rwidth() += bar;
        }
        if (fit.width() > room.width()) {
            fit.setWidth(room.width());
            fit.rheight() = std::min(fit.height() + bar, std::max(room.height(), 0));
        }
        return fit;
    }
    // The dialog opens as large as the screen lets it (a window left to
    // its own devices would open at two thirds of the screen and scroll
    // where it need not).
    QSize minimumSizeHint() const override { return sizeHint(); }

private:
    QSize reserve_;
};

}  // namespace

QScrollArea* dlg_scroll_body(QWidget* body, QSize reserve) { return new FittingScrollArea(body, reserve); }

void dlg_warning(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::Warning, QCoreApplication::applicationName(), text, QMessageBox::Ok, parent);
    box.setObjectName("dlgWarning");
    box.exec();
}

// ---- Controls --------------------------------------------------------------------------

UpperCaseEdit::UpperCaseEdit(QWidget* parent) : QLineEdit(parent) {
    connect(this, &QLineEdit::textChanged, this, [this](const QString& t) {
        const QString upper = t.toUpper();
        if (upper == t) return;
        const int pos = cursorPosition();
        setText(upper);
        setCursorPosition(pos);
    });
}

QComboBox* dlg_make_list(QWidget* parent, bool editable) {
    auto* combo = new QComboBox(parent);
    combo->setEditable(editable);
    combo->setInsertPolicy(QComboBox::NoInsert);
    if (editable) combo->setCompleter(nullptr);
    combo->setMaxVisibleItems(12);
    return combo;
}

void dlg_fill_sorted(QComboBox* combo, std::vector<std::string> items) {
    std::stable_sort(items.begin(), items.end(), [](const std::string& a, const std::string& b) {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
            return std::toupper(static_cast<unsigned char>(x)) < std::toupper(static_cast<unsigned char>(y));
        });
    });
    combo->clear();
    for (const auto& s : items) combo->addItem(QString::fromStdString(s));
    combo->setCurrentIndex(-1);
}

std::vector<std::string> dlg_own_names() {
    std::vector<std::string> names;
    for (int i = 0; i < kDbOwnAddresses; ++i)
        if (const OwnAddressRecord* r = db_own(i); r != nullptr && r->in_use) names.push_back(dlg_field_text(r->name));
    return names;
}

std::vector<std::string> dlg_other_names() {
    std::vector<std::string> names;
    for (int i = 0; i < kDbOtherAddresses; ++i)
        if (const OtherAddressRecord* r = db_other(i); r != nullptr && r->in_use)
            names.push_back(dlg_field_text(r->name));
    return names;
}

std::vector<std::string> dlg_net_names() {
    std::vector<std::string> names;
    for (int i = 0; i < kDbNets; ++i)
        if (const NetRecord* r = db_net(i); r != nullptr && r->in_use) names.push_back(dlg_field_text(r->name));
    return names;
}

std::vector<std::string> dlg_channel_lines() {
    std::vector<std::string> lines;
    for (int n = 1; n < kDbChannels; ++n) {
        const ChannelRecord* ch = db_channel(n);
        if (ch == nullptr || !ch->in_use) continue;
        char line[80];
        std::snprintf(line, sizeof line, "%.2d  RX %9ldHz - TX %9ldHz", n, static_cast<long>(ch->rx_freq),
                      static_cast<long>(ch->tx_freq));
        lines.emplace_back(line);
    }
    return lines;
}

bool dlg_is_channel_choice(const QComboBox* box, const std::string& text) {
    const QString q = QString::fromStdString(text);
    for (int i = 0; i < box->count(); ++i)
        if (box->itemText(i) == q) return true;
    const QString bare = q.trimmed();
    if (bare.isEmpty()) return false;
    return std::all_of(bare.begin(), bare.end(), [](QChar c) { return c >= '0' && c <= '9'; });
}

QString dlg_no_channel_text(const std::string& text) {
    return QString("\"%1\" is not a channel: choose one from the list or type its number, 0 to 256.")
        .arg(QString::fromStdString(text));
}

int dlg_leading_number(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    long v = 0;
    bool any = false;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        any = true;
        v = v * 10 + (text[i] - '0');
        if (v > 100000) return -1;
    }
    return any ? static_cast<int>(v) : 0;
}
