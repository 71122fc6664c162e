/*
 * Paints a list cell as a progress bar when its item holds a value under SortRole, and as an
 * ordinary cell otherwise. The bar's length comes from that value and its caption from the display
 * text.
 */
#include "ui/PercentBarDelegate.h"

#include "ui/TransferListItem.h"

#include <QApplication>
#include <QPainter>
#include <QStyleOptionProgressBar>

namespace tdv::ui {

void PercentBarDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const QVariant percent = index.data(TransferListItem::SortRole);
    if (!percent.isValid()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    // The selection's background first, so a selected row stays marked behind the bar.
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    // Without this the style would draw the cell's text under the bar as well as in it.
    background.text.clear();
    // A view item painted without a widget falls back to the application's style.
    QStyle* style = option.widget ? option.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, option.widget);

    QStyleOptionProgressBar bar;
    bar.rect = option.rect.adjusted(1, 1, -1, -1);
    bar.minimum = 0;
    bar.maximum = 100;
    // Values are kept within the bar's range: 130 draws as 100 and -5 as 0.
    bar.progress = qBound(0, percent.toInt(), 100);
    bar.text = index.data(Qt::DisplayRole).toString();
    bar.textVisible = true;
    bar.textAlignment = Qt::AlignCenter;
    bar.state = option.state | QStyle::State_Horizontal;
    bar.direction = option.direction;
    bar.fontMetrics = option.fontMetrics;
    bar.palette = option.palette;
    style->drawControl(QStyle::CE_ProgressBar, &bar, painter, option.widget);
}

}  // namespace tdv::ui
