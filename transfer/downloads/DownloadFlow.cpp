#include "transfer/downloads/DownloadFlow.h"

namespace tdv::transfer {

DownloadFlow::DownloadFlow(const DownloadFlowCollaborators& with)
    : pending_(with.clock),
      destination_({with.settings, with.windows, with.library, with.sharing, with.history}),
      tickets_({with.identity, with.history, with.library, with.windows, with.relay, with.napster, destination_,
                pending_}),
      dispatcher_({with.clock, with.history, with.list, with.napster, with.directDownload, with.receiver, pending_}) {}

}  // namespace tdv::transfer
