/*
 * Turns the raw texts of transfer events into what a row shows plus a numeric sort key.
 * setColumnText writes text and key together, and operator< compares keys first and texts second,
 * so a value changed by setText alone would still sort by its old key.
 */
#include "ui/TransferListItem.h"

#include "core/ByteSizeText.h"
#include "transfer/records/TransferRowObserver.h"
#include "ui/QtText.h"

#include <cstdlib>

namespace tdv::ui {

namespace {

// "12.50" (KB per second, as the rate events give it): its value, or nullopt.
std::optional<double> kilobytesPerSecond(const std::string& text) {
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // The whole text has to parse: "12.5x" gives nullopt. Written as !(value >= 0), the test also
    // turns away NaN, and the upper bound keeps the later conversion to an integer in range.
    if (end != text.c_str() + text.size() || !(value >= 0) || value > 1e12) return std::nullopt;
    return value;
}

}  // namespace

TransferListItem::TransferListItem(const QStringList& columns) : QTreeWidgetItem(columns) {
    for (int column = 0; column < columns.size(); ++column) setColumnText(column, columns[column].toStdString());
}

void TransferListItem::setColumnText(int column, const std::string& text) {
    QString shown = displayText(text);
    QVariant key;
    switch (column) {
    case transfer::ColumnSize:
        if (auto bytes = core::decimalBytes(text)) {
            shown = QString::fromStdString(core::byteSizeText(*bytes));
            key = static_cast<qulonglong>(*bytes);
        }
        break;
    case transfer::ColumnRate:
        if (auto kb = kilobytesPerSecond(text)) {
            // "12.50" becomes 12.5 * 1024 + 0.5 = 12800.5, cut to 12800 bytes.
            shown = QString::fromStdString(core::byteRateText(static_cast<std::uint64_t>(*kb * 1024 + 0.5)));
            key = *kb;
        }
        break;
    case transfer::ColumnPercent:
        if (auto percent = core::decimalBytes(text)) {
            shown += QStringLiteral("%");
            key = static_cast<qulonglong>(*percent);
        }
        break;
    default:
        break;
    }
    setText(column, shown);
    // An invalid key is stored too, which clears the one an earlier text left.
    setData(column, SortRole, key);
}

bool TransferListItem::operator<(const QTreeWidgetItem& other) const {
    const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
    const QVariant mine = data(column, SortRole), theirs = other.data(column, SortRole);
    if (mine.isValid() && theirs.isValid()) return mine.toDouble() < theirs.toDouble();
    if (mine.isValid() != theirs.isValid()) return theirs.isValid();  // rows without a value first
    return text(column).compare(other.text(column), Qt::CaseInsensitive) < 0;
}

}  // namespace tdv::ui
