// Starts the command channel as the running instance does. Each message box is written
// to standard output as "<icon>|<text>" before the box "returns"; when the channel
// started, "serving" is written and the program ends with status 0.
#include "core/CommandChannel.h"
#include "core/History.h"
#include "core/SessionValues.h"

#include <cstdio>

namespace {

class PrintingPrompts : public tdv::core::Prompts {
public:
    tdv::core::MsgAnswer messageBox(const std::string& text, tdv::core::MsgIcon icon,
                                    tdv::core::MsgButtons buttons) override {
        std::printf("%d|%d|%s\n", static_cast<int>(icon), static_cast<int>(buttons), text.c_str());
        std::fflush(stdout);
        return tdv::core::MsgAnswer::Ok;
    }
    bool askScanYesNo() override { return false; }
};

class NoClient : public tdv::core::ChannelClient {
public:
    void handleTicket(std::string&) override {}
    void startStartPage() override {}
    void appendHistory(const std::string&) override {}
};

}  // namespace

int main() {
    PrintingPrompts prompts;
    tdv::core::setPrompts(&prompts);
    NoClient client;
    tdv::core::SessionValues session;
    tdv::core::CommandChannel channel(client, tdv::platform::systemClock(), session);
    channel.startServerThread();
    std::printf("serving\n");
    std::fflush(stdout);
    channel.closeServer();
    return 0;
}
