#pragma once
// Replaces the program's deployment for one test and puts the built-in values back after.
// Readers hold the copy they were handed, so the swap never changes a value under one.
#include "platform/Deployment.h"

#include <functional>

namespace tdv::test {

class ScopedDeployment {
public:
    explicit ScopedDeployment(const std::function<void(platform::Deployment&)>& edit = {}) { change(edit); }
    ~ScopedDeployment() { platform::setDeployment(platform::Deployment::defaults()); }
    ScopedDeployment(const ScopedDeployment&) = delete;
    ScopedDeployment& operator=(const ScopedDeployment&) = delete;

    // Edits the values in force now.
    void change(const std::function<void(platform::Deployment&)>& edit) {
        platform::Deployment d = *platform::deployment();
        if (edit) edit(d);
        platform::setDeployment(d);
    }
};

}  // namespace tdv::test
