#pragma once
// Running one call with a variable added to the process environment, which is as it was
// afterwards, so that programs started later (the browser) never inherit it.
#include <functional>
#include <string>

namespace tdv::platform {

// Runs `call` with NAME=VALUE in the environment unless NAME is already there (the user's
// own value then holds). The environment array is replaced as a whole for the call and
// put back after it, never edited in place: a thread reading the environment meanwhile
// sees one whole array or the other, and neither is freed. Not for use while another
// thread changes the environment (nothing in this program does).
void withEnvironmentVariable(const std::string& name, const std::string& value, const std::function<void()>& call);

}  // namespace tdv::platform
