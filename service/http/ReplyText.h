#pragma once
// Reading a reply the way every page's caller does: one read into a fixed buffer.
#include "service/http/ServiceRequest.h"

#include <string>
#include <string_view>

namespace tdv::service {

// One read of at most maxBytes; the text ends at the first NUL, as in a terminated buffer.
std::string readReplyText(ServiceRequest& request, std::size_t maxBytes);
// The bytes read, up to their first NUL.
std::string replyTextOf(std::string_view bytes);
// A status reply's status: the text before its first "?" (all of it without one).
std::string replyStatusOf(const std::string& reply);

// Leading decimal digits as a number, saturating at `limit`; 0 when there are none.
// A sign or any other leading byte gives 0.
long leadingDecimal(const std::string& text, long limit);

}  // namespace tdv::service
