#include "core/ChannelRecorder.h"
#include "core/CommandChannel.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace tdv::core {
namespace {

class SavedTicketTest : public testing::Test {
protected:
    void TearDown() override {
        setSavedTicket({});
        setTicketHandler({});
    }
};

TEST_F(SavedTicketTest, IsHandedOverExactlyOnceAfterLoginAndNeverBefore) {
    test::ChannelRecorder recorder;
    const std::string ticket = test::binaryTicket(200);
    setSavedTicket(ticket);
    EXPECT_TRUE(hasSavedTicket());
    EXPECT_TRUE(recorder.tickets().empty());

    handleSavedTicket();  // the first login
    EXPECT_EQ(recorder.tickets(), std::vector<std::string>{ticket});
    EXPECT_FALSE(hasSavedTicket());

    handleSavedTicket();  // later logins find nothing
    EXPECT_EQ(recorder.tickets().size(), 1u);
}

TEST_F(SavedTicketTest, NothingIsHandedWhenNoTicketWaits) {
    test::ChannelRecorder recorder;
    handleSavedTicket();
    EXPECT_TRUE(recorder.tickets().empty());
}

TEST_F(SavedTicketTest, HandlerRunsWithTheLockHeld) {
    bool heldElsewhere = false;
    setTicketHandler([&](std::string&) {
        std::thread other([&] {
            bool got = SavedTicketLock().try_lock();
            if (got) SavedTicketLock().unlock();
            heldElsewhere = !got;
        });
        other.join();
    });
    setSavedTicket("t");
    handleSavedTicket();
    EXPECT_TRUE(heldElsewhere);
}

TEST_F(SavedTicketTest, HandlerThatThrowsStillEmptiesTheSlot) {
    int calls = 0;
    setTicketHandler([&](std::string&) {
        ++calls;
        throw std::runtime_error("bad");
    });
    setSavedTicket("t");
    EXPECT_THROW(handleSavedTicket(), std::runtime_error);
    EXPECT_FALSE(hasSavedTicket());
    handleSavedTicket();
    EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace tdv::core
