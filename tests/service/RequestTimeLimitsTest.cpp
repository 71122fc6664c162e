// The limits of one HTTP request: the program's own, cut to a caller's deadline, turned
// into real time by the clock and never below their real-time floors.
#include "service/http/RequestTimeLimits.h"
#include "support/ManualClock.h"

#include <gtest/gtest.h>

#include <optional>

namespace tdv::service {
namespace {

struct LimitsCase {
    double socketScale;
    std::optional<std::uint64_t> withinMs;
    std::uint64_t connectRealMs, totalRealMs;
};

TEST(RequestTimeLimits, AreTheProgramsOwnCutToTheCallersDeadlineAboveTheirFloors) {
    const LimitsCase cases[] = {
        {1.0, std::nullopt, 30'000, 120'000},   // no deadline: the program's limits
        {1.0, 200'000, 30'000, 120'000},        // a later deadline changes nothing
        {1.0, 60'000, 30'000, 60'000},          // the rest of a minute's turn
        {1.0, 10'000, 10'000, 10'000},          // the connect is part of the whole
        {1.0, 500, 1'000, 2'000},               // almost nothing left: the floors
        {1.0, 0, 1'000, 2'000},                 // nothing left: the floors still
        {0.1, 60'000, 3'000, 6'000},            // program time turned into real time
        {0.01, std::nullopt, 1'000, 2'000},     // a tiny time scale: the floors
    };
    for (const LimitsCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "scale " << c.socketScale << ", within "
                                        << (c.withinMs ? std::to_string(*c.withinMs) : std::string("none")));
        tdv::test::ManualClock clock;
        clock.setSocketScale(c.socketScale);
        const RequestTimeLimits limits = requestTimeLimits(clock, c.withinMs);
        EXPECT_EQ(limits.connectRealMs, c.connectRealMs);
        EXPECT_EQ(limits.totalRealMs, c.totalRealMs);
    }
}

}  // namespace
}  // namespace tdv::service
