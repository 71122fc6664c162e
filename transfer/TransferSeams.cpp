/*
 * Matches a pushed file to a record by numeric size: size text "0123" equals 123, and text without
 * digits equals 0.
 */
#include "transfer/TransferSeams.h"

#include "transfer/WireFields.h"
#include "transfer/mp3dSong.h"

namespace tdv::transfer {

bool matchesPushedFile(const mp3dSong& song, const std::string& peerUserId, const std::string& fileName,
                       std::int64_t size) {
    return song.peerUserId() == peerUserId && song.fileName == fileName && decimalValue(song.sizeText) == size;
}

}  // namespace tdv::transfer
