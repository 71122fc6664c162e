#pragma once
// Text placed in the web site's HTML: every byte that could start markup or end an
// attribute value is written as an entity, so names from share lists stay text.
#include <string>

namespace tdv::refservice {

// "&", "<", ">", '"' and "'" as character references; everything else as it is.
std::string htmlEscape(const std::string& text);

}  // namespace tdv::refservice
