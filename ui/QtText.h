#pragma once
// Conversions between the program's byte strings and Qt's texts.
#include <QString>
#include <string>

namespace tdv::ui {

// Bytes in the local 8-bit encoding, "\r\n" (and a lone "\r") as line breaks.
QString historyText(const std::string& text);
QString displayText(const std::string& text);  // same conversion, for dialogs
// A setting's bytes for an edit control and back: the local 8-bit encoding, unchanged otherwise.
QString localText(const std::string& bytes);
std::string localBytes(const QString& text);

}  // namespace tdv::ui
