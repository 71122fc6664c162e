/*
 * Copies text byte by byte, swapping five markup characters for references; the bytes of
 * multi-byte UTF-8 characters match no case and pass through unchanged.
 */
#include "refservice/HtmlText.h"

namespace tdv::refservice {

std::string htmlEscape(const std::string& text) {
    std::string out;
    for (char ch : text) {
        switch (ch) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += ch;
        }
    }
    return out;
}

}  // namespace tdv::refservice
