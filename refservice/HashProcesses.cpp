/*
 * Runs password hash jobs in a fixed pool of child processes. A public call builds a request;
 * exchange borrows one idle child, sends the message, reads the answer and hands the child back,
 * restarted if no well-formed answer came. The mutex covers the idle and busy lists, not the
 * exchange itself, during which the borrowing thread alone holds the child.
 */
#include "refservice/HashProcesses.h"

#include "platform/Files.h"
#include "platform/Paths.h"

#include <algorithm>

namespace tdv::refservice {

std::string hasherProgramPath() {
    const std::string self = platform::executablePath();
    // For a program at /usr/bin/x with no hasher beside it, the result is
    // /usr/bin/../libexec/tolvane-refservice/tolvane-refservice-hasher.
    const auto slash = self.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : self.substr(0, slash);
    const std::string beside = folder + "/tolvane-refservice-hasher";
    if (platform::fileExists(beside)) return beside;
    return folder + "/../libexec/tolvane-refservice/tolvane-refservice-hasher";
}

// A count of 0 still makes one child, since take() would otherwise wait forever. The children are
// not started here.
HashProcesses::HashProcesses(std::string hasherPath, std::size_t count) : path_(std::move(hasherPath)) {
    for (std::size_t i = 0; i < std::max<std::size_t>(count, 1); ++i)
        idle_.push_back(std::make_unique<platform::ChildProcess>());
}

bool HashProcesses::start(std::string& error) {
    std::lock_guard<std::mutex> guard(mutex_);
    for (auto& p : idle_)
        if (!p->running() && !p->start(path_, {}, error)) {
            error = "the password hasher cannot be started: " + error;
            return false;
        }
    return true;
}

HashProcesses::Process HashProcesses::take() {
    std::unique_lock<std::mutex> lock(mutex_);
    freed_.wait(lock, [this] { return !idle_.empty(); });  // the hash gate lets in no more callers than hashers
    Process p = std::move(idle_.back());
    idle_.pop_back();
    busy_.push_back(p->pid());
    return p;
}

// takenAs is the pid that take() noted, which may differ from the child's present one: taken as
// 4100 and restarted as 4107, it is 4100 that must leave busy_. It has to be in the list, because
// erasing end() is undefined.
void HashProcesses::giveBack(Process p, pid_t takenAs) {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        busy_.erase(std::find(busy_.begin(), busy_.end(), takenAs));
        idle_.push_back(std::move(p));
    }
    freed_.notify_one();
}

std::optional<HashAnswer> HashProcesses::exchange(const HashRequest& request) {
    // Encoded before a child is taken, so an oversized request occupies no hasher.
    const auto message = encodeHashRequest(request);
    if (!message) return std::nullopt;
    Process p = take();
    const pid_t takenAs = p->pid();
    std::optional<HashAnswer> answer;
    if (!p->running()) {  // lost earlier and not yet replaced
        std::string error;
        p->start(path_, {}, error);
    }
    if (p->running() && p->channel().setRecvTimeout(HasherAnswerMs, realTime_) && p->channel().sendAll(*message))
        answer = readAnswer(p->channel(), request.job);
    if (!answer) {
        // Whatever it was doing, its channel is out of step now: a fresh one takes its place.
        p->stop();
        // A failed restart is not reported: the child goes back stopped, and the next exchange
        // that takes it tries to start it again.
        std::string error;
        p->start(path_, {}, error);
    }
    giveBack(std::move(p), takenAs);
    return answer;
}

// An 'N', or a 'Y' to Verify, is the whole answer; a 'Y' to NewHash is followed by four length
// bytes and the hash. An empty result makes exchange replace the child.
std::optional<HashAnswer> HashProcesses::readAnswer(platform::LocalSocket& channel, HashJob job) {
    unsigned char first = 0;
    if (channel.recvAll(&first, 1) != 1 || (first != 'Y' && first != 'N')) return std::nullopt;
    HashAnswer answer;
    answer.yes = first == 'Y';
    if (!answer.yes || job == HashJob::Verify) return answer;
    unsigned char length[4];
    if (channel.recvAll(length, sizeof length) != sizeof length) return std::nullopt;
    const auto n = decodeNewHashLength(length);
    if (!n) return std::nullopt;
    answer.newHash.resize(*n);
    if (channel.recvAll(answer.newHash.data(), *n) != *n) return std::nullopt;
    return answer;
}

std::optional<std::string> HashProcesses::hash(const std::string& password) {
    auto answer = exchange({HashJob::NewHash, password, {}});
    if (!answer || !answer->yes) return std::nullopt;
    return std::move(answer->newHash);
}

std::optional<bool> HashProcesses::verify(const std::string& storedHash, const std::string& password) {
    // Anything longer is no hash this service stored: a mismatch, as libsodium would say.
    if (storedHash.empty() || storedHash.size() > MaxEncodedHashBytes) return false;
    if (password.size() > MaxHashedPasswordBytes) return false;
    auto answer = exchange({HashJob::Verify, password, storedHash});
    if (!answer) return std::nullopt;
    return answer->yes;
}

std::vector<pid_t> HashProcesses::processIds() const {
    std::lock_guard<std::mutex> guard(mutex_);
    // Children in use are held by other threads, so their noted pids are copied without asking
    // whether they run.
    std::vector<pid_t> ids = busy_;
    for (const auto& p : idle_)
        if (p->running()) ids.push_back(p->pid());
    return ids;
}

}  // namespace tdv::refservice
