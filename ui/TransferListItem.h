#pragma once
// One row of the transfer list. Sizes, speeds and percentages are shown as people read
// them ("4.0 KB", "12.5 KB/s", "45%") and sorted by their values, the other columns by
// their text.
#include <QTreeWidgetItem>

#include <string>

namespace tdv::ui {

class TransferListItem final : public QTreeWidgetItem {
public:
    static constexpr int SortRole = Qt::UserRole + 1;

    explicit TransferListItem(const QStringList& columns = {});

    // The text a transfer event gives a column, in the column's own form.
    void setColumnText(int column, const std::string& text);
    bool operator<(const QTreeWidgetItem& other) const override;
};

}  // namespace tdv::ui
