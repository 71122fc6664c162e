#pragma once
// A peer that knows only the older peer protocol, scripted in the test: it speaks the
// wire messages byte by byte on plain sockets, none of the client's own framing code, so
// a client that drifts from them shows. Fields: a 3-byte code and a 5-byte length, both
// decimal digits padded with NULs; a string is a length and its bytes; "Ok" is "O", "k",
// NUL. With an older peer every data block of at most 2048 bytes is followed by the
// sender's control byte and then the receiver's ("O" go on, "P" paused, "C" cancelled).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace tdv::test {

inline constexpr std::size_t OlderBlockBytes = 2048;
inline constexpr int PauseMs = 300;  // how long a scripted pause lasts

// One TCP connection with the protocol's fields. Reads collect until the wanted count
// arrived, and give up after 30 s of silence, so a stuck client fails the test.
class WireConnection {
public:
    explicit WireConnection(int fd) : fd_(fd) {
        if (fd_ < 0) return;
        timeval limit{30, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    }
    ~WireConnection() {
        if (fd_ >= 0) ::close(fd_);
    }
    WireConnection(const WireConnection&) = delete;
    WireConnection& operator=(const WireConnection&) = delete;

    // A connection to host:port (dotted quad); invalid when it cannot be made.
    static WireConnection to(const std::string& host, int port) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in peer{};
        peer.sin_family = AF_INET;
        peer.sin_port = htons(static_cast<std::uint16_t>(port));
        if (fd < 0 || ::inet_pton(AF_INET, host.c_str(), &peer.sin_addr) != 1 ||
            ::connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0) {
            if (fd >= 0) ::close(fd);
            return WireConnection(-1);
        }
        return WireConnection(fd);
    }
    WireConnection(WireConnection&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

    bool valid() const { return fd_ >= 0; }

    bool send(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }
    // Exactly n bytes; nullopt when the peer closed or stayed silent first.
    std::optional<std::string> read(std::size_t n) {
        std::string out(n, '\0');
        for (std::size_t got = 0; got < n;) {
            const ssize_t r = ::recv(fd_, out.data() + got, n - got, 0);
            if (r <= 0) return std::nullopt;
            got += static_cast<std::size_t>(r);
        }
        return out;
    }
    // True when the peer closed the connection with nothing more to read.
    bool closedByPeer() {
        char c;
        return ::recv(fd_, &c, 1, 0) == 0;
    }

    // True when the peer sends nothing within ms: a paused peer stays silent until resumed.
    bool quietFor(int ms) {
        pollfd p{fd_, POLLIN, 0};
        return ::poll(&p, 1, ms) == 0;
    }

    bool sendCode(int code) { return send(field(code, 3)); }
    std::optional<int> readCode() {
        auto bytes = read(3);
        if (!bytes) return std::nullopt;
        return fieldValue(*bytes);
    }
    bool sendString(const std::string& text) { return send(field(static_cast<long>(text.size()), 5)) && send(text); }
    std::optional<std::string> readString() {
        auto length = read(5);
        if (!length) return std::nullopt;
        return read(static_cast<std::size_t>(fieldValue(*length)));
    }
    bool sendOk() { return send(std::string_view("Ok\0", 3)); }
    bool expectOk() { return read(3) == std::string("Ok\0", 3); }

private:
    static std::string field(long value, std::size_t width) {
        std::string text = std::to_string(value);
        text.resize(width, '\0');
        return text;
    }
    static int fieldValue(const std::string& bytes) {
        int value = 0;
        for (char c : bytes) {
            if (c < '0' || c > '9') break;
            value = value * 10 + (c - '0');
        }
        return value;
    }

    int fd_;
};

// What one side does after a data block: go on to the end, pause once after block
// `block` (0 is the first), cancel after it, or fall silent after it as a sender whose host
// died does (the connection stays open, nothing more comes).
struct BlockScript {
    enum Action { ToTheEnd, PauseAfter, CancelAfter, SilentAfter } action = ToTheEnd;
    std::size_t block = 0;
};

// The older sharer: listens on its host, answers only the older banner, and serves the
// files it was given by the path a downloader asks for (folder, "\", name). Connections are
// served one at a time, as they come.
class OlderProtocolSharer {
public:
    struct Served {
        std::string banner;             // the downloader's banner
        std::string peerName;           // the member name it gave
        std::string path;               // the request; empty when the banner was refused
        std::string sizeText, offsetText;
        std::string answer;             // the downloader's answer to "Begin"
        std::size_t blocksSent = 0;
        std::string receiverBytes;      // the downloader's control bytes, one per block
        bool closedAtTheEnd = false;    // nothing more came before the downloader closed
        bool quietWhilePaused = false;  // the downloader sent nothing while paused
    };

    // Listens on `address`, port chosen by the system: make it on a thread of the sharer's host.
    explicit OlderProtocolSharer(const std::string& address) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        ::inet_pton(AF_INET, address.c_str(), &at.sin_addr);
        socklen_t size = sizeof at;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
            ::listen(listener_, 5) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&at), &size) != 0)
            return;
        port_ = ntohs(at.sin_port);
    }
    ~OlderProtocolSharer() {
        if (listener_ >= 0) ::shutdown(listener_, SHUT_RDWR);
        if (thread_.joinable()) thread_.join();
        if (listener_ >= 0) ::close(listener_);
    }
    OlderProtocolSharer(const OlderProtocolSharer&) = delete;
    OlderProtocolSharer& operator=(const OlderProtocolSharer&) = delete;

    int port() const { return port_; }

    void share(const std::string& path, std::string bytes, BlockScript script = {}) {
        files_[path] = File{std::move(bytes), script};
    }

    // Starts serving as the session `userId` of member `name`, with its banner.
    void serve(const std::string& banner, const std::string& userId, const std::string& name) {
        banner_ = banner;
        userId_ = userId;
        name_ = name;
        thread_ = std::thread([this] {
            for (int fd; (fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
                WireConnection c(fd);
                Served served;
                serveOne(c, served);
                std::lock_guard<std::mutex> guard(mutex_);
                served_.push_back(std::move(served));
            }
        });
    }

    // True once a SilentAfter script has fallen silent.
    bool silent() const { return silent_.load(); }

    // Every connection served so far, in order.
    std::vector<Served> served() const {
        std::lock_guard<std::mutex> guard(mutex_);
        return served_;
    }

private:
    struct File {
        std::string bytes;
        BlockScript script;
    };

    void serveOne(WireConnection& c, Served& s) {
        auto banner = c.readCode() == 0 ? c.readString() : std::nullopt;
        if (!banner) return;
        s.banner = *banner;
        // An older client knows no other banner: anything else ends the connection.
        if (s.banner != banner_) return;
        if (!c.sendOk() || !c.readString()) return;
        s.peerName = c.readString().value_or("");
        if (!c.sendOk()) return;
        if (!c.sendCode(0) || !c.sendString(banner_) || !c.expectOk() || !c.sendString(userId_) ||
            !c.sendString(name_) || !c.expectOk())
            return;
        if (c.readCode() != 5) return;
        auto path = c.readString();
        auto size = c.readString();
        auto offset = c.readString();
        if (!path || !size || !offset) return;
        s.path = *path;
        s.sizeText = *size;
        s.offsetText = *offset;
        const auto file = files_.find(s.path);
        if (file == files_.end() || *size != std::to_string(file->second.bytes.size())) {
            c.sendCode(2);
            return;
        }
        if (!c.sendCode(3) || !c.send("Begin")) return;
        s.answer = c.read(2).value_or("");
        if (s.answer != "OK") return;
        sendBlocks(c, s, file->second, std::strtoull(offset->c_str(), nullptr, 10));
    }

    void sendBlocks(WireConnection& c, Served& s, const File& file, std::size_t offset) {
        const std::string& bytes = file.bytes;
        for (std::size_t at = std::min(offset, bytes.size()); at < bytes.size(); at += OlderBlockBytes) {
            const std::size_t block = s.blocksSent;
            if (!c.send(std::string_view(bytes).substr(at, OlderBlockBytes))) return;
            ++s.blocksSent;
            const bool here = file.script.block == block;
            if (here && file.script.action == BlockScript::CancelAfter) {
                c.send("C");
                return;
            }
            // Paused, then going on: "P", then the byte that resumes. The downloader answers
            // only once it has that byte.
            if (here && file.script.action == BlockScript::PauseAfter) {
                if (!c.send("P")) return;
                s.quietWhilePaused = c.quietFor(PauseMs);
            }
            if (!c.send("O")) return;
            auto answer = c.read(1);
            if (!answer) return;
            s.receiverBytes += *answer;
            if (*answer == "C") return;
            if (here && file.script.action == BlockScript::SilentAfter) {
                silent_ = true;
                // Held until the downloader lets go (each look waits up to 30 s).
                for (int looks = 0; looks < 10 && !c.closedByPeer(); ++looks) {
                }
                return;
            }
        }
        s.closedAtTheEnd = c.closedByPeer();
    }

    int listener_ = -1;
    int port_ = 0;
    std::string banner_, userId_, name_;
    std::map<std::string, File> files_;  // written before serve()
    std::thread thread_;
    std::atomic<bool> silent_{false};
    mutable std::mutex mutex_;
    std::vector<Served> served_;
};

// An older downloader's whole conversation with a client's listener.
struct OlderDownload {
    std::optional<int> code;     // the answer to the request: 3 go on, 2 no such file
    std::string bannerAnswered;  // the banner the client introduced itself with
    std::string peerName;        // the member name it gave
    bool offered = false;        // "Begin" came and was answered "OK"
    std::string data;
    std::string senderBytes;     // the client's control bytes, one per block
    bool closedAtTheEnd = false; // the client closed once the last block's bytes were exchanged
    bool quietWhilePaused = false;  // the client sent nothing while paused
};

// Asks the client at host:port for `path` as an older peer introducing itself as
// `userId` / `name`, and receives it block by block as `script` says.
inline OlderDownload fetchAsOlderPeer(const std::string& host, int port, const std::string& banner,
                                      const std::string& userId, const std::string& name, const std::string& path,
                                      std::size_t size, BlockScript script = {}) {
    OlderDownload d;
    WireConnection c = WireConnection::to(host, port);
    if (!c.valid() || !c.sendCode(0) || !c.sendString(banner) || !c.expectOk() || !c.sendString(userId) ||
        !c.sendString(name) || !c.expectOk() || c.readCode() != 0)
        return d;
    d.bannerAnswered = c.readString().value_or("");
    if (!c.sendOk() || !c.readString()) return d;
    d.peerName = c.readString().value_or("");
    if (!c.sendOk()) return d;
    if (!c.sendCode(5) || !c.sendString(path) || !c.sendString(std::to_string(size)) || !c.sendString("0")) return d;
    d.code = c.readCode();
    if (d.code != 3) return d;
    if (c.read(5) != "Begin" || !c.send("OK")) return d;
    d.offered = true;
    // After its "P" this side's next byte resumes and also answers the block after it.
    bool answered = false;
    for (std::size_t block = 0; d.data.size() < size; ++block) {
        auto bytes = c.read(std::min(OlderBlockBytes, size - d.data.size()));
        if (!bytes) return d;
        d.data += *bytes;
        auto control = c.read(1);
        if (!control) return d;
        d.senderBytes += *control;
        if (*control == "C") return d;
        if (std::exchange(answered, false)) continue;
        const bool here = script.block == block;
        if (here && script.action == BlockScript::CancelAfter) {
            c.send("C");
            return d;
        }
        if (here && script.action == BlockScript::PauseAfter) {
            if (!c.send("P")) return d;
            d.quietWhilePaused = c.quietFor(PauseMs);
            if (!c.send("O")) return d;
            answered = true;
            continue;
        }
        if (!c.send("O")) return d;
    }
    d.closedAtTheEnd = c.closedByPeer();
    return d;
}

}  // namespace tdv::test
