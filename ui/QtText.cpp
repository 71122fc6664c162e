/*
 * Converts through Qt's local 8-bit codec; historyText and displayText also normalise line breaks.
 */
#include "ui/QtText.h"

namespace tdv::ui {

QString historyText(const std::string& text) {
    QString s = localText(text);
    // Pairs go first: otherwise one "\r\n" would become two line breaks.
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    s.replace(QChar(u'\r'), QChar(u'\n'));
    return s;
}

QString displayText(const std::string& text) { return historyText(text); }

QString localText(const std::string& bytes) {
    return QString::fromLocal8Bit(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

std::string localBytes(const QString& text) { return text.toLocal8Bit().toStdString(); }

}  // namespace tdv::ui
