#pragma once
// Text placed in the service's HTML pages.
#include <string>

namespace tdv::refservice {

// "&", "<", ">", '"' and "'" as character references; everything else as it is.
std::string htmlEscape(const std::string& text);

}  // namespace tdv::refservice
