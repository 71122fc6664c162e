/*
 * Checks the single slot in which CommandChannel keeps a ticket until handleSavedTicket passes it
 * to the client. The hand-over empties the slot, also when the client throws, so a ticket is
 * delivered at most once. ChannelRecorder plays the client and notes what it gets; a second client
 * checks from another thread that the lock is held during the call.
 */
#include "core/ChannelRecorder.h"
#include "core/CommandChannel.h"
#include "core/SessionValues.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace tdv::core {
namespace {

class SavedTicketTest : public testing::Test {
protected:
    test::ChannelRecorder recorder;
    SessionValues values;
    // Declared last because members are built in declaration order and this one takes the two
    // above.
    CommandChannel channel{recorder, platform::systemClock(), values};
};

TEST_F(SavedTicketTest, IsHandedOverExactlyOnceAfterLoginAndNeverBefore) {
    const std::string ticket = test::binaryTicket(200);
    channel.setSavedTicket(ticket);
    EXPECT_TRUE(channel.hasSavedTicket());
    EXPECT_TRUE(recorder.tickets().empty());

    channel.handleSavedTicket();  // the first login
    EXPECT_EQ(recorder.tickets(), std::vector<std::string>{ticket});
    EXPECT_FALSE(channel.hasSavedTicket());

    channel.handleSavedTicket();  // later logins find nothing
    EXPECT_EQ(recorder.tickets().size(), 1u);
}

TEST_F(SavedTicketTest, NothingIsHandedWhenNoTicketWaits) {
    channel.handleSavedTicket();
    EXPECT_TRUE(recorder.tickets().empty());
}

// A client that checks, from another thread, whether the saved-ticket lock is free.
class LockProbe : public test::ChannelRecorder {
public:
    // Keeps a reference to the caller's pointer, because the probe must exist before the channel
    // it looks at; the pointer is filled in afterwards.
    explicit LockProbe(CommandChannel*& channel) : channel_(channel) {}
    void handleTicket(std::string&) override {
        // The lock is tried from a second thread because the calling thread may own it already,
        // and a recursive lock would simply be granted again.
        std::thread other([&] {
            bool got = channel_->SavedTicketLock().try_lock();
            if (got) channel_->SavedTicketLock().unlock();
            heldElsewhere = !got;
        });
        other.join();
    }
    bool heldElsewhere = false;

private:
    CommandChannel*& channel_;
};

TEST(SavedTicketLockTest, HandlerRunsWithTheLockHeld) {
    CommandChannel* self = nullptr;
    LockProbe probe(self);
    SessionValues values;
    CommandChannel channel(probe, platform::systemClock(), values);
    // Has to happen before handleSavedTicket, since the handler follows this pointer.
    self = &channel;
    channel.setSavedTicket("t");
    channel.handleSavedTicket();
    EXPECT_TRUE(probe.heldElsewhere);
}

TEST_F(SavedTicketTest, HandlerThatThrowsStillEmptiesTheSlot) {
    recorder.throwOnTicket(true);
    channel.setSavedTicket("t");
    EXPECT_THROW(channel.handleSavedTicket(), std::runtime_error);
    EXPECT_FALSE(channel.hasSavedTicket());
    recorder.throwOnTicket(false);
    channel.handleSavedTicket();
    EXPECT_TRUE(recorder.tickets().empty()) << "the thrown-away ticket is not handed over again";
}

}  // namespace
}  // namespace tdv::core
