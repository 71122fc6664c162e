/*
 * Wires the engine's parts together from the collaborators handed in.
 */
#include "transfer/TransferEngine.h"

namespace tdv::transfer {

// Members are built in declaration order: the handshake before the table, the table before the
// dialogues and listener using it.
TransferEngine::TransferEngine(const TransferCollaborators& with)
    : handshake_(with.banners, with.identity),
      table_(handshake_, with.history, with.uploads, with.relayed, with.receiver),
      downloadSlots_(with.clock, with.settings),
      uploadSlots_(with.clock, with.settings),
      directDownload_(with.clock, table_),
      pushedUpload_(with.clock, table_),
      listener_(with.clock, with.settings, with.history, table_, with.probeServerHost) {}

}  // namespace tdv::transfer
