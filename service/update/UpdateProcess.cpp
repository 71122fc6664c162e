#include "service/update/UpdateNeeds.h"

#include "platform/Paths.h"
#include "platform/ReplaceProcess.h"

#include <cstdio>
#include <iostream>

namespace tdv::service {

namespace {

class SystemProcessControl final : public ProcessControl {
public:
    void startInPlace(const std::string& path, const std::vector<std::string>& passedOn) override {
        // The new program inherits standard output; what this one buffered must reach it first.
        std::cout.flush();
        std::cerr.flush();
        std::fflush(nullptr);
        platform::replaceProcess(path, passedOn);
    }
    void exitNow(int status) override { platform::exitProcess(status); }
};

}  // namespace

ProcessControl& systemProcessControl() {
    static SystemProcessControl control;
    return control;
}

}  // namespace tdv::service
