/*
 * Accepts connections from users who push a file and keeps each one until a download claims it.
 * One thread accepts and greets connections one at a time, then stores the socket with its
 * announcement, newest first. Downloads look there by name and size, and the first such request
 * starts the listener. The mutex guards the list, the flags and the pointer to the connection
 * being greeted, but is not held during network calls that may block. Once stopped, the listener
 * cannot be started again.
 */
#include "napster/PushListener.h"

#include "platform/SocketDeadline.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace tdv::napster {

namespace {

bool equalIgnoringCase(const std::string& a, const std::string& b) {
    // Folds only A to Z, independent of the locale; other bytes have to be equal.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace

PushListener::PushListener(platform::Clock& clock, PushListenerPlace place) : clock_(clock), place_(std::move(place)) {}

bool PushListener::start() {
    std::lock_guard<std::mutex> g(mutex_);
    if (running_) return true;
    if (stopped_) return false;
    // A thread that stopped the listener has cleared the flag as its last step.
    if (thread_.joinable()) thread_.join();
    // Set up in a local socket, so a failed step leaves the members as they were and a later call
    // can try again.
    platform::TcpSocket socket;
    if (!socket.create() || !socket.bind(place_.address, place_.port) || !socket.listen(PushListenBacklog))
        return false;
    listenSocket_ = std::move(socket);
    port_ = listenSocket_.localPort();
    running_ = true;
    thread_ = std::thread([this] { acceptThread(); });
    return true;
}

void PushListener::stop() {
    {
        std::lock_guard<std::mutex> g(mutex_);
        stopped_ = true;
        // Shut down, not closed, because the accept thread may still be using the socket; that
        // thread closes it as it ends.
        listenSocket_.shutdown();
        if (greeting_) greeting_->shutdown();
    }
    // Joined without the mutex, which the accept thread needs for its last steps.
    if (thread_.joinable()) thread_.join();
    std::lock_guard<std::mutex> g(mutex_);
    pending_.clear();
}

void PushListener::dropStaleLocked() {
    const std::uint64_t now = clock_.tickCount();
    std::erase_if(pending_, [now](const PendingPush& p) { return now - p.arrivedAt >= UnclaimedPushLifetimeMs; });
    while (pending_.size() > MaxPendingPushes) pending_.pop_back();  // the oldest
}

// An empty socket means that the listener could not start or that no matching push has arrived so
// far. When several match, the newest is taken.
platform::TcpSocket PushListener::takePendingPush(const std::string& key, std::int64_t size) {
    if (!start()) return {};
    std::lock_guard<std::mutex> g(mutex_);
    // The push a download asks for is its own however long it waited; only the others are
    // dropped for their age.
    platform::TcpSocket socket;
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
        if (it->announcement.size != size || !equalIgnoringCase(it->announcement.text, key)) continue;
        socket = std::move(it->socket);
        pending_.erase(it);
        break;
    }
    dropStaleLocked();
    return socket;
}

bool PushListener::running() const {
    std::lock_guard<std::mutex> g(mutex_);
    return running_;
}

std::uint16_t PushListener::port() const {
    std::lock_guard<std::mutex> g(mutex_);
    return running_ ? port_ : 0;
}

std::size_t PushListener::pendingCount() const {
    std::lock_guard<std::mutex> g(mutex_);
    const std::uint64_t now = clock_.tickCount();
    return static_cast<std::size_t>(std::count_if(pending_.begin(), pending_.end(), [now](const PendingPush& p) {
        return now - p.arrivedAt < UnclaimedPushLifetimeMs;
    }));
}

void PushListener::acceptThread() {
    // Counts failures in a row: a failed accept or greeting adds one and a good greeting resets
    // the count. At the limit the listener closes, and the next start() opens it anew.
    for (int failures = 0; failures < PushFailuresToStop;) {
        platform::TcpSocket connection = listenSocket_.accept();
        {
            std::lock_guard<std::mutex> g(mutex_);
            if (stopped_) break;
            // Lets stop() interrupt a greeting that hangs. The pointer refers to a local of this
            // loop, so it is cleared under the mutex before the socket is moved or destroyed.
            greeting_ = &connection;
        }
        auto announcement = connection.valid() ? greet(connection) : std::nullopt;
        std::lock_guard<std::mutex> g(mutex_);
        greeting_ = nullptr;
        if (stopped_) break;
        if (!announcement) {
            ++failures;
            continue;  // the connection closes as it goes
        }
        failures = 0;
        pending_.push_front({std::move(*announcement), std::move(connection), clock_.tickCount()});
        dropStaleLocked();
    }
    std::lock_guard<std::mutex> g(mutex_);
    running_ = false;
    port_ = 0;
    listenSocket_.close();
}

std::optional<PushAnnouncement> PushListener::greet(platform::TcpSocket& connection) {
    connection.setRecvTimeout(PushReceiveTimeoutMs, clock_);
    connection.setSendTimeout(PushReceiveTimeoutMs, clock_);
    const std::uint64_t deadline = clock_.realMs(PushReceiveTimeoutMs);
    // The socket time-outs apply to single calls; this deadline bounds the greeting as a whole, so
    // a user sending byte by byte cannot stretch it.
    const platform::SocketDeadline whole(deadline);
    if (!connection.sendAll("1", 1)) return std::nullopt;
    std::array<char, 4> send{};
    if (connection.recvAllWithin(send.data(), send.size(), deadline) != send.size() ||
        std::memcmp(send.data(), "SEND", send.size()) != 0)
        return std::nullopt;
    if (whole.passed()) return std::nullopt;
    return parsePushAnnouncement(collectAnnouncement(connection, whole.remainingMs()));
}

// TCP may hand the announcement over in pieces: it is collected until it ends in its size
// field and the user pauses, within what is left of the greeting's time-out.
std::string PushListener::collectAnnouncement(platform::TcpSocket& connection, std::uint64_t deadlineRealMs) {
    const platform::SocketDeadline deadline(deadlineRealMs);
    const std::uint64_t settle = clock_.realMs(AnnouncementSettleMs);
    std::string text;
    std::array<char, MaxPushAnnouncement> buffer{};
    while (text.size() < MaxPushAnnouncement) {
        std::uint64_t wait = deadline.remainingMs();
        // Digits may still follow: a size of 1234 can arrive as 12 and then 34. Once the text
        // could be complete, only a short pause is waited for, and if nothing comes the number
        // stands.
        if (endsInSizeField(text)) wait = std::min(wait, settle);
        if (wait == 0 || !connection.readableWithin(wait)) break;
        // Asks for no more than the room left, so the text cannot outgrow MaxPushAnnouncement.
        const ssize_t n = connection.recv(buffer.data(), MaxPushAnnouncement - text.size());
        if (n <= 0) break;
        text.append(buffer.data(), static_cast<std::size_t>(n));
    }
    return text;
}

}  // namespace tdv::napster
