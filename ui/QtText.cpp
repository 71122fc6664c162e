#include "ui/QtText.h"

namespace tdv::ui {

QString historyText(const std::string& text) {
    QString s = QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    s.replace(QChar(u'\r'), QChar(u'\n'));
    return s;
}

QString displayText(const std::string& text) { return historyText(text); }

}  // namespace tdv::ui
