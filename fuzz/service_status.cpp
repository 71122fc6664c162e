// The status replies of the chat pages and of the member-id check, cut to the one read
// each gets.
#include "service/chat/Chat.h"
#include "service/http/ReplyText.h"
#include "service/session/CheckMemberId.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tdv::service;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    for (std::size_t read : {ChatStatusReadBytes, ChatRequestReadBytes, CheckMemberIdReplyBytes}) {
        const std::string text = replyTextOf(bytes.substr(0, read));
        if (text.size() > read || text.find('\0') != std::string::npos) std::abort();
        const std::string status = replyStatusOf(text);
        if (status.find('?') != std::string::npos || text.compare(0, status.size(), status) != 0) std::abort();
    }
    return 0;
}
