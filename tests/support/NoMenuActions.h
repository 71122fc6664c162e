#pragma once
// The window's commands reaching nothing; fakes that count some of them derive from it.
#include "core/UiInterfaces.h"

#include <string>

namespace tdv::test {

class NoMenuActions : public core::MenuActions {
public:
    void openStartPage() override {}
    void openChat() override {}
    void exitProgram(bool) override {}
    void sendNewOptions() override {}
    bool sessionBusy() override { return false; }
    bool checkMemberId(const std::string&, const std::string&) override { return true; }
    void sendAcceptChat() override {}
};

}  // namespace tdv::test
