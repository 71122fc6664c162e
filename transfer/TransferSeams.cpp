#include "transfer/TransferSeams.h"

#include "transfer/protocol/WireFields.h"
#include "transfer/records/TransferRecord.h"

namespace tdv::transfer {

bool matchesPushedFile(const TransferRecord& song, const std::string& peerUserId, const std::string& fileName,
                       std::int64_t size) {
    return song.peerUserId() == peerUserId && song.fileName == fileName && decimalValue(song.sizeText) == size;
}

}  // namespace tdv::transfer
