#include "ui/AppIcon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace tdv::ui {

// A blue disc with a white eighth note. Drawn into an image, not a pixmap, so that the
// build can write the installed icon files without a GUI application.
QImage appIconImage(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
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
    p.end();
    return image;
}

QIcon appIcon() {
    static const QIcon icon = [] {
        QIcon i;
        for (int size : {16, 22, 24, 32, 48, 64}) i.addPixmap(QPixmap::fromImage(appIconImage(size)));
        return i;
    }();
    return icon;
}

}  // namespace tdv::ui
