#include "refservice/HashWorker.h"

#include "refservice/HashWire.h"
#include "refservice/Passwords.h"

namespace tdv::refservice {

namespace {

bool receive(platform::LocalSocket& channel, std::string& into, std::size_t bytes) {
    into.resize(bytes);
    return bytes == 0 || channel.recvAll(into.data(), bytes) == bytes;
}

}  // namespace

int serveHashRequests(platform::LocalSocket& channel) {
    for (;;) {
        unsigned char header[HashRequestHeaderBytes];
        const std::size_t got = channel.recvAll(header, sizeof header);
        if (got == 0) return 0;
        if (got != sizeof header) return 1;
        const auto h = decodeHashRequestHeader(header);
        if (!h) return 1;
        HashRequest request;
        request.job = h->job;
        if (!receive(channel, request.password, h->passwordBytes) ||
            !receive(channel, request.storedHash, h->storedHashBytes))
            return 1;
        HashAnswer answer;
        if (request.job == HashJob::NewHash) {
            auto hash = hashPassword(request.password);
            answer.yes = hash.has_value();
            if (hash) answer.newHash = std::move(*hash);
        } else {
            answer.yes = verifyPassword(request.storedHash, request.password);
        }
        if (!channel.sendAll(encodeHashAnswer(request.job, answer))) return 1;
    }
}

}  // namespace tdv::refservice
