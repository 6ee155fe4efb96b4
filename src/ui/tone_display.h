// The tone and timing display of the dialog bar: bars of the received tone
// levels, or the symbol-timing track of the ALE tone demodulator.
#pragma once

#include <QColor>
#include <QPoint>
#include <QRect>
#include <QWidget>

#include <array>
#include <vector>

// What one repaint shows, as the sound card and the tone demodulator hand it over.
struct ToneDisplayInput {
    std::array<float, 32> levels{};  // peak-hold level per 125 Hz DFT bin
    bool synchronised = false;       // the demodulator is synchronised to a word
    std::array<float, 64> metric{};  // timing metric history
    int sync_offset = 0;             // history offset 0, 16, 32 or 48 of the synced decoder
};

struct ToneRect {
    QRect rect;
    QColor brush;
    bool outline = true;  // outlined in the pen colour, else filled only
};

// The shapes of one repaint, in drawing order.
struct ToneDrawing {
    std::vector<ToneRect> rects;
    QColor pen = Qt::black;
    std::vector<QPoint> track;  // timing track, a line through the points
};

enum class ToneMode { Tones, Sync };

// Shapes for a display h pixels high. *avg is the running level average of
// the tone bars, kept between repaints (starts at 0). A bar or track whose
// value would divide by zero or take the logarithm of zero is left out.
ToneDrawing tone_display_compute(ToneMode mode, const ToneDisplayInput& in, int h, double* avg);

// Control 1206: draws the shapes it was last given on a black-bordered,
// cleared background.
class ToneDisplay : public QWidget {
    Q_OBJECT
public:
    explicit ToneDisplay(QWidget* parent);
    void set_drawing(ToneDrawing drawing);
    void clear_drawing();
    const ToneDrawing& drawing() const { return drawing_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    ToneDrawing drawing_;
};
