#pragma once
// Reading a reply the way every page's caller does: one read into a fixed buffer.
#include "service/http/ServiceRequest.h"

#include <string>

namespace tdv::service {

// One read of at most maxBytes; the text ends at the first NUL, as in a terminated buffer.
std::string readReplyText(ServiceRequest& request, std::size_t maxBytes);

// Leading decimal digits as a number, saturating at `limit`; 0 when there are none.
// A sign or any other leading byte gives 0.
long leadingDecimal(const std::string& text, long limit);

}  // namespace tdv::service
