// The dialogue with the Napster user offering the file: a direct connection to it, or a
// push it makes to this client's push listener. Neither holds napsterLock while it waits
// for the user.
#include "napster/NapsterDownloads.h"

#include "napster/Redirector.h"
#include "napster/TextNumbers.h"
#include "platform/SocketDeadline.h"
#include "transfer/TransferSeams.h"
#include "transfer/records/TransferTexts.h"
#include "transfer/protocol/PeerConnection.h"
#include "transfer/records/TransferRecord.h"

namespace tdv::napster {

namespace {

bool receiveByte(platform::TcpSocket& socket, const platform::SocketDeadline& deadline, char& byte) {
    return deadline.limitReceive(socket) && socket.recv(&byte, 1) == 1;
}

// The user announces the size in decimal right before the data, without a separator: the
// announcement ends where its value equals the size expected.
bool readSizeAnnouncement(platform::TcpSocket& socket, const platform::SocketDeadline& deadline, std::int64_t size) {
    std::string text;
    while (textToInt(text) != size) {
        char byte = 0;
        if (text.size() >= MaxSizeAnnouncement || !receiveByte(socket, deadline, byte)) return false;
        text += byte;
    }
    return true;
}

}  // namespace

bool NapsterDownloads::directDownload(transfer::TransferRecord& song, const DownloadAck& ack, const std::string& ownNick,
                                      Wanted wanted) {
    const auto name = storedFileName(ack.fileName);
    if (!name || ownNick.empty()) return false;
    platform::TcpSocket handle;
    if (!connectWithin(handle, napAddressText(ack.ip), static_cast<std::uint16_t>(ack.port), c_.clock)) return false;
    transfer::PeerConnection socket(std::move(handle), c_.clock);
    const transfer::ConnectionThreads::Tracked tracked(threads_, socket.handle());
    song.statusText(transfer::StatusConnected);

    // Greeting, request and size announcement together within one receive time-out, so a
    // user that dribbles its bytes cannot stretch the dialogue.
    const platform::SocketDeadline deadline(c_.clock.realMs(transfer::PeerReceiveTimeoutMs));
    char greeting = 0;
    if (!receiveByte(socket.handle(), deadline, greeting) || greeting != '1') return false;
    const std::string request = nickAndQuotedName(ownNick, ack.fileName) + " " + std::to_string(wanted.offset);
    if (!socket.sendBytes("GET") || !socket.sendBytes(request)) return false;
    if (!readSizeAnnouncement(socket.handle(), deadline, wanted.size)) return false;
    receive(socket, song, *name, wanted);
    return true;
}

bool NapsterDownloads::pushDownload(transfer::TransferRecord& song, const DownloadAck& ack, Wanted wanted) {
    const auto name = storedFileName(ack.fileName);
    if (!name || !push_.start()) return false;
    const std::string key = nickAndQuotedName(ack.nick, ack.fileName);
    {
        const Napster::Hold hold(c_.napster);
        if (!c_.napster.sendNapMessage(NapMsgPushRequest, key)) {
            // No push can come of a request that did not leave.
            c_.napster.dropConnection();
            return false;
        }
    }
    platform::TcpSocket pushed;
    for (int tries = 0; tries < PushWaitTries && !pushed.valid(); ++tries) {
        if (!song.isActive()) return false;
        pushed = push_.takePendingPush(key, wanted.size);
        if (!pushed.valid() && !pause(PushWaitStepMs)) return false;
    }
    if (!pushed.valid()) return false;
    transfer::PeerConnection socket(std::move(pushed), c_.clock);
    const transfer::ConnectionThreads::Tracked tracked(threads_, socket.handle());
    if (!socket.sendBytes(std::to_string(wanted.offset))) return false;
    receive(socket, song, *name, wanted);
    return true;
}

void NapsterDownloads::receive(transfer::PeerConnection& socket, transfer::TransferRecord& song, const std::string& name,
                               Wanted wanted) {
    socket.setReceiveTimeout(transfer::PeerReceiveTimeoutMs);
    socket.attachSong(transfer::TransferRef(song));
    c_.receiver.receiveFile(socket, name, wanted.size, wanted.offset, true);
}

}  // namespace tdv::napster
