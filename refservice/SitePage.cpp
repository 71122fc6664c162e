/*
 * Builds the opening markup that pages put before their own content, holds the stylesheet that
 * markup links to, and encodes text for use in a link's query.
 */
#include "refservice/SitePage.h"

#include "refservice/Html.h"

namespace tdv::refservice {

// The title is escaped here, so callers pass it as plain text. The body is left open; SitePageTail
// closes it.
std::string sitePageHead(const std::string& title) {
    return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" +
           htmlEscape(title) + "</title>\n<link rel=\"stylesheet\" href=\"" + SiteStylesheetPath +
           "\">\n</head>\n<body>\n<h1>Tolvane Dovrel</h1>\n";
}

// Built on the first call and kept, so the returned reference stays valid while the program runs.
const std::string& siteStylesheet() {
    static const std::string css =
        "body { font-family: sans-serif; margin: 1em 2em; color: #222; background: #fdfdfd; }\n"
        "h1 { font-size: 1.4em; color: #1a4e8a; margin: 0 0 .6em; }\n"
        "form { margin: 0 0 1em; }\n"
        "input[type=search] { width: 22em; padding: .3em; }\n"
        "button { padding: .3em .9em; }\n"
        "table { border-collapse: collapse; min-width: 40em; }\n"
        "th, td { padding: .3em .8em; border-bottom: 1px solid #ddd; text-align: left; }\n"
        "th { background: #eef2f7; }\n"
        "th a { color: inherit; text-decoration: none; }\n"
        "th a:hover { text-decoration: underline; }\n"
        "td.size, td.rate { text-align: right; white-space: nowrap; }\n"
        "tr:nth-child(even) td { background: #f6f8fa; }\n"
        ".own { color: #666; font-style: italic; }\n";
    return css;
}

std::string queryValue(const std::string& text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    // Unsigned, so that bytes from 128 up give a valid index into hex. A space becomes %20, and a
    // two-byte UTF-8 letter becomes two escapes.
    for (unsigned char c : text) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

}  // namespace tdv::refservice
