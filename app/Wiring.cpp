#include "app/Wiring.h"

#include "app/TicketInbox.h"
#include "core/CommandChannel.h"

namespace tdv::app {

void wireApplication() {
    core::setTicketHandler(saveTicketToInbox);
}

}  // namespace tdv::app
