#pragma once
// Registers a ticket handler and a start-page starter that record what reaches them.
#include "core/CommandChannel.h"

#include <mutex>
#include <string>
#include <vector>

namespace tdv::test {

class ChannelRecorder {
public:
    ChannelRecorder() {
        core::setTicketHandler([this](std::string& ticket) {
            std::lock_guard<std::mutex> g(m_);
            tickets_.push_back(ticket);
        });
        core::setStartPageStarter([this] {
            std::lock_guard<std::mutex> g(m_);
            ++startPages_;
        });
    }
    ~ChannelRecorder() {
        core::setTicketHandler({});
        core::setStartPageStarter({});
    }
    ChannelRecorder(const ChannelRecorder&) = delete;
    ChannelRecorder& operator=(const ChannelRecorder&) = delete;

    std::vector<std::string> tickets() const {
        std::lock_guard<std::mutex> g(m_);
        return tickets_;
    }
    int startPages() const {
        std::lock_guard<std::mutex> g(m_);
        return startPages_;
    }

private:
    mutable std::mutex m_;
    std::vector<std::string> tickets_;
    int startPages_ = 0;
};

// Every byte value, NULs and 0xFF included, over `length` bytes.
inline std::string binaryTicket(std::size_t length) {
    std::string s(length, '\0');
    for (std::size_t i = 0; i < length; ++i) s[i] = static_cast<char>((i * 37 + 255) & 0xFF);
    return s;
}

}  // namespace tdv::test
