// A ticket's download list, and the transfer records made from its entries.
#include "transfer/records/TransferDescription.h"
#include "transfer/records/TransferRecord.h"
#include "transfer/records/TransferRef.h"
#include "transfer/tickets/TicketFormat.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tdv::transfer;
    const std::string ticket(reinterpret_cast<const char*>(data), size);
    if (ticketTypeOf(ticket) != TicketType::DownloadList) return 0;
    for (const TicketEntry& entry : parseDownloadList(ticket)) {
        if (entry.text.size() > MaxEntryLength || entry.text.find('\0') != std::string::npos) std::abort();
        if (entry.kind != KindDirect && entry.kind != KindRelayed && entry.kind != KindPeerLoggedOut) std::abort();
        if (splitDescription(entry.text, TicketEntryFields).size() > TicketEntryFields) std::abort();
        try {
            (void)TransferRecord::fromTicketEntry(entry.kind, entry.text.c_str());  // the handle goes at once
        } catch (const RecordError&) {
            // too few fields: the ticket's reader skips the entry
        }
    }
    if (TransferRecord::liveCount() != 0) std::abort();  // every record made was freed
    return 0;
}
