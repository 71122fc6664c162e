#pragma once
// The frame every page of the web site shares: an HTML5 head with the site's own small
// stylesheet, the title and the heading, and the end of the page. No scripts.
#include <string>

namespace tdv::refservice {

inline constexpr const char* SiteStylesheetPath = "/stuff/tdv.css";

std::string sitePageHead(const std::string& title);
inline constexpr const char* SitePageTail = "</body>\n</html>\n";
const std::string& siteStylesheet();

// A query value as a link carries it: letters, digits and "-._~" as they are, every other
// byte as %XX.
std::string queryValue(const std::string& text);

}  // namespace tdv::refservice
