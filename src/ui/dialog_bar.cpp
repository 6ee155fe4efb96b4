#include "ui/dialog_bar.h"

#include <QButtonGroup>
#include <QFontMetricsF>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>

#include "ui/tone_display.h"

namespace {

// The bar's template is 632 x 65 dialog units; its shown controls end at
// 499 units (the sliders beyond are hidden), so the bar takes 501 and the
// window fits a screen 960 pixels wide (1920 at a scale of 2).
constexpr int kBarWidthDu = 501;
constexpr int kBarHeightDu = 65;

QString control_name(int id) { return QString("control%1").arg(id); }

QLabel* sunken_label(QWidget* parent, int id, const QString& text) {
    auto* l = new QLabel(text, parent);
    if (id) l->setObjectName(control_name(id));
    l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    return l;
}

QLabel* bordered_label(QWidget* parent, int id, const QString& text) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(control_name(id));
    l->setFrameStyle(QFrame::Box | QFrame::Plain);
    return l;
}

QPushButton* switch_button(QWidget* parent, int id, const QString& text) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(control_name(id));
    b->setCheckable(true);
    return b;
}

ChoiceList* choice_list(QWidget* parent, int id, const QStringList& rows) {
    auto* l = new ChoiceList(parent);
    l->setObjectName(control_name(id));
    l->addItems(rows);
    l->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    l->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    l->setCurrentRow(-1);
    l->clearSelection();
    return l;
}

}  // namespace

int ChoiceList::selected_row() const {
    QList<QListWidgetItem*> items = selectedItems();
    return items.isEmpty() ? -1 : row(items.front());
}

void ChoiceList::mouseDoubleClickEvent(QMouseEvent* e) {
    QListWidget::mouseDoubleClickEvent(e);
    emit double_clicked();
}

CDialogBar::CDialogBar(QWidget* parent) : QWidget(parent) {
    setObjectName("dialogBar59393");
    // Dialog units as the template's font defines them: a quarter of the
    // average character width and an eighth of the character height.
    QFontMetricsF fm(font());
    du_x_ = fm.horizontalAdvance("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ") / 52.0 / 4.0;
    du_y_ = fm.height() / 8.0;

    auto* tune = sunken_label(this, 0, "T\nU\nN\nE");
    tune->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    place(tune, 2, 4, 8, 35);

    tone_display_ = new ToneDisplay(this);
    place(tone_display_, 11, 5, 136, 40);

    record_text_ = sunken_label(this, kRecordText, "");
    place(record_text_, 186, 54, 50, 9);
    record_text_->hide();

    tones_ = new QRadioButton("Tones", this);
    tones_->setObjectName(control_name(kTones));
    place(tones_, 150, 6, 36, 10);
    sync_ = new QRadioButton("Sync", this);
    sync_->setObjectName(control_name(kSync));
    place(sync_, 150, 18, 32, 10);
    auto* off = new QRadioButton("OFF", this);
    off->setObjectName(control_name(kOff));
    off->setEnabled(false);
    place(off, 150, 31, 33, 8);
    auto* modes = new QButtonGroup(this);
    modes->addButton(tones_);
    modes->addButton(sync_);
    modes->addButton(off);
    sync_->setChecked(true);

    auto* modem = new QGroupBox("MIL-STD-188-110A Serial Modem", this);
    place(modem, 188, 2, 113, 51);
    modem_tx_ = sunken_label(this, kModemTx, "");
    place(modem_tx_, 193, 13, 102, 10);
    modem_rx_ = sunken_label(this, kModemRx, "");
    place(modem_rx_, 193, 26, 102, 10);
    place(new QLabel("RX Error", this), 194, 39, 30, 8);
    freq_offset_ = sunken_label(this, kFreqOffset, "");
    place(freq_offset_, 226, 38, 69, 10);

    place(new QLabel("Scan Group", this), 309, 4, 39, 8);
    scan_group_ = bordered_label(this, kScanGroup, "Static");
    place(scan_group_, 350, 4, 113, 12);
    place(new QLabel("ALE Mode", this), 309, 18, 34, 8);
    frame_mode_ = bordered_label(this, kFrameMode, "NEITHER");
    place(frame_mode_, 350, 18, 113, 12);

    aqc_ale_ = switch_button(this, kAqcAle, "AQC-ALE");
    place(aqc_ale_, 350, 34, 58, 15);
    sounding_ = switch_button(this, kSounding, "SOUNDING");
    place(sounding_, 350, 48, 57, 15);
    aqc_burst_ = switch_button(this, kAqcBurst, "AQC-BURST");
    aqc_burst_->setEnabled(false);
    place(aqc_burst_, 407, 34, 57, 15);
    linked_twx_ = switch_button(this, kLinkedTwx, "Linked TWX");
    place(linked_twx_, 407, 48, 57, 15);

    place(new QLabel("TWA", this), 472, 3, 17, 8);
    twa_list_ = choice_list(this, kTwaList, {"0", "60", "120", "180", "240", "300"});
    place(twa_list_, 465, 12, 34, 20);
    place(new QLabel("SCLC", this), 472, 33, 20, 8);
    sclc_list_ = choice_list(this, kSclcList, {"0", "4", "8", "12", "16", "20"});
    place(sclc_list_, 466, 42, 33, 20);

    // The template's audio sliders and their button have no role in the
    // bar; they exist hidden, the button greyed.
    auto* rx_level = new QSlider(Qt::Horizontal, this);
    rx_level->setObjectName(control_name(1510));
    place(rx_level, 525, 4, 97, 16);
    rx_level->hide();
    auto* tx_level = new QSlider(Qt::Horizontal, this);
    tx_level->setObjectName(control_name(1511));
    place(tx_level, 525, 22, 97, 16);
    tx_level->hide();
    auto* update = new QPushButton("Update", this);
    update->setObjectName(control_name(1513));
    update->setEnabled(false);
    place(update, 527, 43, 40, 16);
    update->hide();

    setMinimumSize(sizeHint());
}

// NOLINTBEGIN(bugprone-incorrect-roundings): sizes and scales are positive, where adding a half rounds as
// lround does.
void CDialogBar::place(QWidget* w, int x, int y, int cx, int cy) {
    w->setGeometry(static_cast<int>(x * du_x_), static_cast<int>(y * du_y_), static_cast<int>(cx * du_x_ + 0.5),
                   static_cast<int>(cy * du_y_ + 0.5));
}
// NOLINTEND(bugprone-incorrect-roundings)

QSize CDialogBar::sizeHint() const {
    return QSize(static_cast<int>(kBarWidthDu * du_x_), static_cast<int>(kBarHeightDu * du_y_));
}
