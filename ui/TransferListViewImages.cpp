/*
 * Paints the list's three images in code, so no image resources are loaded. transferImage paints
 * them together on its first call and afterwards hands out the stored icons; since they are
 * pixmaps, that call needs a running GUI application.
 */
#include "ui/TransferListViewImages.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QTransform>

#include <array>

namespace tdv::ui {

namespace {

constexpr int Size = 16;

// A downward arrow, a shaft and a head; the upload arrow is its mirror image.
QPixmap drawDownArrow(const QColor& fill) {
    QPixmap pixmap(Size, Size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath arrow;
    // The shaft is 4 wide, from x 6 to 10, and the head 12 wide, from 2 to 14, both centred on x
    // 8, with the tip at y 15.
    arrow.moveTo(6, 1);
    arrow.lineTo(10, 1);
    arrow.lineTo(10, 8);
    arrow.lineTo(14, 8);
    arrow.lineTo(8, 15);
    arrow.lineTo(2, 8);
    arrow.lineTo(6, 8);
    arrow.closeSubpath();
    p.setPen(QPen(fill.darker(180), 1));
    p.setBrush(fill);
    p.drawPath(arrow);
    return pixmap;
}

// The negative y scale flips the picture, and transformed() shifts the result back into view: the
// tip at y 15 lands at 16 - 15 = 1.
QPixmap drawUpArrow(const QColor& fill) { return drawDownArrow(fill).transformed(QTransform().scale(1, -1)); }

QPixmap drawHourglass() {
    QPixmap pixmap(Size, Size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor frame(90, 60, 20);
    p.setPen(QPen(frame, 1.5));
    p.drawLine(QPointF(3, 1.5), QPointF(13, 1.5));
    p.drawLine(QPointF(3, 14.5), QPointF(13, 14.5));
    QPainterPath glass;
    glass.moveTo(4, 2);
    glass.lineTo(12, 2);
    // The neck is 1.2 wide, from x 7.4 to 8.6 at y 8; the upper sand's tip ends at its centre.
    glass.lineTo(8.6, 8);
    glass.lineTo(12, 14);
    glass.lineTo(4, 14);
    glass.lineTo(7.4, 8);
    glass.closeSubpath();
    p.setPen(QPen(frame, 1));
    p.setBrush(QColor(235, 235, 245));
    p.drawPath(glass);
    // Sand: a little left above, a heap below.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(220, 170, 40));
    QPainterPath top;
    top.moveTo(6, 5);
    top.lineTo(10, 5);
    top.lineTo(8, 8);
    top.closeSubpath();
    p.drawPath(top);
    QPainterPath heap;
    heap.moveTo(5, 13.5);
    heap.lineTo(11, 13.5);
    heap.lineTo(8, 10.5);
    heap.closeSubpath();
    p.drawPath(heap);
    return pixmap;
}

}  // namespace

QIcon transferImage(TransferImage image) {
    // The order must follow the TransferImage values, which index this array without a range
    // check; a new image needs an entry here and a larger size.
    static const std::array<QIcon, 3> images = {
        QIcon(drawDownArrow(QColor(40, 150, 60))),
        QIcon(drawUpArrow(QColor(40, 100, 200))),
        QIcon(drawHourglass()),
    };
    return images[static_cast<std::size_t>(image)];
}

}  // namespace tdv::ui
