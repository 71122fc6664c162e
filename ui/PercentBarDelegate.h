#pragma once
// Draws the transfer list's percent cell as a progress bar with its percentage on it.
#include <QStyledItemDelegate>

namespace tdv::ui {

class PercentBarDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace tdv::ui
