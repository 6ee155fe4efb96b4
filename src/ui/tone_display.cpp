#include "ui/tone_display.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

const QColor kGreen(0, 255, 0);
const QColor kYellow(255, 255, 0);
const QColor kRed(255, 0, 0);
const QColor kViolet(153, 0, 255);
const QColor kOrange(255, 128, 0);

constexpr int kBinWidth = 7;   // pixels per tone bin
constexpr int kTrackStep = 3;  // pixels per metric history entry

int clamp_height(double v, int h) {
    if (!(v > 0)) return 0;  // also NaN
    return v >= h ? h : static_cast<int>(v);
}

}  // namespace

ToneDrawing tone_display_compute(ToneMode mode, const ToneDisplayInput& in, int h, double* avg) {
    ToneDrawing d;
    if (mode == ToneMode::Tones) {
        d.pen = Qt::black;
        float max = 0;
        for (int k = 1; k <= 27; ++k) max = std::max(max, in.levels[static_cast<std::size_t>(k)]);
        for (int k = 1; k <= 27; ++k) {
            double level = in.levels[static_cast<std::size_t>(k)];
            // Bins 6..20 cover the ALE band; the even ones are the eight tones.
            QColor brush = kYellow;
            if (k >= 6 && k <= 20) brush = (k % 2 == 0 && in.synchronised) ? kRed : kGreen;
            *avg = level * 0.1 + *avg * 0.9;
            if (!(*avg > 0)) continue;
            int b = std::min(static_cast<int>(level / *avg * 20), h);
            if (b < 0) b = 0;
            d.rects.push_back({QRect(QPoint((k - 1) * kBinWidth, h - b), QPoint(k * kBinWidth, h - 1)), brush});
        }
        if (max > 0) {
            int p = clamp_height(std::log(static_cast<double>(max)) * 6 + 36, h);
            d.rects.push_back({QRect(QPoint(189, h - p), QPoint(195, h - 1)), kViolet});
        }
        return d;
    }
    d.pen = in.synchronised ? kOrange : Qt::black;
    float min = *std::min_element(in.metric.begin(), in.metric.end());
    if (min != 0) {
        for (int i = 0; i < 64; ++i) {
            int y = clamp_height((in.metric[static_cast<std::size_t>(i)] / min - 1.0) * 100, h);
            d.track.emplace_back(i * kTrackStep, h - y);
        }
    }
    d.rects.push_back({QRect(in.sync_offset * kTrackStep, 0, kTrackStep, h), in.synchronised ? kRed : kGreen, false});
    return d;
}

ToneDisplay::ToneDisplay(QWidget* parent) : QWidget(parent) {
    setObjectName("control1206");
    setAutoFillBackground(true);
}

void ToneDisplay::set_drawing(ToneDrawing drawing) {
    drawing_ = std::move(drawing);
    repaint();
}

void ToneDisplay::clear_drawing() {
    drawing_ = ToneDrawing{};
    repaint();
}

void ToneDisplay::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().window());
    p.setPen(QPen(drawing_.pen, 1));
    for (const ToneRect& r : drawing_.rects) {
        if (r.rect.height() <= 0) continue;
        if (r.outline) {
            p.setBrush(r.brush);
            p.drawRect(r.rect);
        } else {
            p.fillRect(r.rect, r.brush);
        }
    }
    if (drawing_.track.size() > 1) {
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(drawing_.track.data(), static_cast<int>(drawing_.track.size()));
    }
    p.setPen(QPen(palette().dark().color(), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}
