// The dialog bar across the top of the main window: the tone and timing
// display with its mode buttons, the serial-tone modem fields, the scan
// group and ALE frame-mode fields, the four switch buttons and the TWA and
// SCLC lists. The controls are laid out in dialog units of the window's
// font, so the bar keeps its proportions at any desktop font size.
#pragma once

#include <QListWidget>
#include <QWidget>

class QLabel;
class QPushButton;
class QRadioButton;
class QSlider;
class ToneDisplay;

// A list box that reports a double click anywhere in it, on a row or not.
class ChoiceList : public QListWidget {
    Q_OBJECT
public:
    using QListWidget::QListWidget;
    // The selected row, or -1 when none is selected.
    int selected_row() const;

signals:
    void double_clicked();

protected:
    void mouseDoubleClickEvent(QMouseEvent* e) override;
};

class CDialogBar : public QWidget {
    Q_OBJECT
public:
    explicit CDialogBar(QWidget* parent);

    // Control ids of the bar's template.
    static constexpr int kToneDisplay = 1206;
    static constexpr int kRecordText = 1215;
    static constexpr int kTones = 1285;
    static constexpr int kSync = 1286;
    static constexpr int kOff = 1498;
    static constexpr int kModemTx = 1318;
    static constexpr int kModemRx = 1319;
    static constexpr int kFreqOffset = 1509;
    static constexpr int kScanGroup = 1378;
    static constexpr int kFrameMode = 1435;
    static constexpr int kAqcAle = 1518;
    static constexpr int kSounding = 1519;
    static constexpr int kAqcBurst = 1554;
    static constexpr int kLinkedTwx = 1555;
    static constexpr int kTwaList = 1559;
    static constexpr int kSclcList = 1560;

    ToneDisplay* tone_display() const { return tone_display_; }
    QLabel* record_text() const { return record_text_; }
    QRadioButton* tones_button() const { return tones_; }
    QRadioButton* sync_button() const { return sync_; }
    QLabel* modem_tx() const { return modem_tx_; }
    QLabel* modem_rx() const { return modem_rx_; }
    QLabel* freq_offset() const { return freq_offset_; }
    QLabel* scan_group() const { return scan_group_; }
    QLabel* frame_mode() const { return frame_mode_; }
    QPushButton* aqc_ale() const { return aqc_ale_; }
    QPushButton* sounding() const { return sounding_; }
    QPushButton* aqc_burst() const { return aqc_burst_; }
    QPushButton* linked_twx() const { return linked_twx_; }
    ChoiceList* twa_list() const { return twa_list_; }
    ChoiceList* sclc_list() const { return sclc_list_; }

    QSize sizeHint() const override;

private:
    // Places w at x, y, width, height in dialog units.
    void place(QWidget* w, int x, int y, int cx, int cy);

    double du_x_;  // pixels per horizontal dialog unit
    double du_y_;  // pixels per vertical dialog unit
    ToneDisplay* tone_display_;
    QLabel* record_text_;
    QRadioButton* tones_;
    QRadioButton* sync_;
    QLabel* modem_tx_;
    QLabel* modem_rx_;
    QLabel* freq_offset_;
    QLabel* scan_group_;
    QLabel* frame_mode_;
    QPushButton* aqc_ale_;
    QPushButton* sounding_;
    QPushButton* aqc_burst_;
    QPushButton* linked_twx_;
    ChoiceList* twa_list_;
    ChoiceList* sclc_list_;
};
