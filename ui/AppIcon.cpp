#include "ui/AppIcon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace tdv::ui {

namespace {

// A blue disc with a white eighth note, drawn at the given size.
QPixmap drawIcon(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    p.setPen(QPen(QColor(10, 40, 110), s / 16.0));
    p.setBrush(QColor(40, 100, 200));
    p.drawEllipse(QRectF(s * 0.04, s * 0.04, s * 0.92, s * 0.92));

    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(s * 0.26, s * 0.58, s * 0.26, s * 0.19));  // note head
    p.drawRect(QRectF(s * 0.46, s * 0.22, s * 0.07, s * 0.46));     // stem
    QPainterPath flag;
    flag.moveTo(s * 0.53, s * 0.22);
    flag.cubicTo(s * 0.62, s * 0.30, s * 0.78, s * 0.34, s * 0.70, s * 0.52);
    flag.cubicTo(s * 0.70, s * 0.40, s * 0.62, s * 0.36, s * 0.53, s * 0.34);
    flag.closeSubpath();
    p.drawPath(flag);
    return pixmap;
}

}  // namespace

QIcon appIcon() {
    static const QIcon icon = [] {
        QIcon i;
        for (int size : {16, 22, 24, 32, 48, 64}) i.addPixmap(drawIcon(size));
        return i;
    }();
    return icon;
}

}  // namespace tdv::ui
