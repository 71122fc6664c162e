#include "service/http/ReplyText.h"

#include <vector>

namespace tdv::service {

std::string readReplyText(ServiceRequest& request, std::size_t maxBytes) {
    std::vector<char> buffer(maxBytes);
    std::size_t n = request.Read(buffer.data(), maxBytes);
    std::string text(buffer.data(), n);
    if (auto nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
    return text;
}

long leadingDecimal(const std::string& text, long limit) {
    long value = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9') break;
        value = value * 10 + (ch - '0');
        if (value >= limit) return limit;
    }
    return value;
}

}  // namespace tdv::service
