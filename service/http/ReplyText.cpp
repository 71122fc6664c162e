#include "service/http/ReplyText.h"

#include <vector>

namespace tdv::service {

std::string readReplyText(ServiceRequest& request, std::size_t maxBytes) {
    std::vector<char> buffer(maxBytes);
    const std::size_t n = request.Read(buffer.data(), maxBytes);
    return replyTextOf(std::string_view(buffer.data(), n));
}

std::string replyTextOf(std::string_view bytes) { return std::string(bytes.substr(0, bytes.find('\0'))); }

std::string replyStatusOf(const std::string& reply) { return reply.substr(0, reply.find('?')); }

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
