#pragma once
// The options dialog's check of a member id and password with the service.
#include "core/SessionValues.h"
#include "platform/Clock.h"

#include <cstddef>
#include <string>

namespace tdv::service {

inline constexpr const char* CheckMemberIdPath = "/stuff/tdv/MP3CheckTolvID.asp";
inline constexpr std::size_t CheckMemberIdReplyBytes = 7;

// Posts "TolvID=" id "&TolvPW=" password, values as they are (as the login does, so
// that the check and the login judge the same id and password). True when the service
// answers "Good" (its first 7 bytes, cut at the first "?"), and also when the request
// fails: the entered identity is kept and the login decides. Any other reply gives
// false. Goes to ServiceHost; before start-up has set one (the first run's options
// dialog), to DefaultServiceHost. Blocking.
bool CheckMemberId(const std::string& memberId, const std::string& password, platform::Clock& clock,
                   const core::SessionValues& values);

}  // namespace tdv::service
