#pragma once
// The password hasher processes (tolvane-refservice-hasher), one per place in the
// hash gate. Each Argon2id hash maps and drops 64 MiB; made by threads of the
// service they queue on its one memory map, together with every worker that
// starts a thread or grows its heap, so hashes on every core stalled heartbeats
// for 100 ms and more. In processes of their own they share no map with the
// pages, and each runs at a priority below the workers'.
#include "platform/ChildProcess.h"
#include "platform/Clock.h"
#include "refservice/HashWire.h"

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tdv::refservice {

// An answer must come within this, far above one hash on a busy machine and well
// inside the connection's deadline; a hasher that misses it is ended and replaced.
inline constexpr std::uint64_t HasherAnswerMs = 10000;

// tolvane-refservice-hasher in the folder of the running program (the build tree),
// else where the packages install it: PREFIX/libexec/tolvane-refservice beside PREFIX/bin.
std::string hasherProgramPath();

class HashProcesses {
public:
    HashProcesses(std::string hasherPath, std::size_t count);
    HashProcesses(const HashProcesses&) = delete;
    HashProcesses& operator=(const HashProcesses&) = delete;

    // Starts every hasher; false with `error` set when one cannot be started.
    bool start(std::string& error);

    // The new encoded hash; nothing when the password is longer than a hasher
    // takes, hashing failed (out of memory) or no hasher answered.
    std::optional<std::string> hash(const std::string& password);
    // Whether the password matches the stored hash; nothing when no hasher answered,
    // which is not a wrong password.
    std::optional<bool> verify(const std::string& storedHash, const std::string& password);

    std::vector<pid_t> processIds() const;  // of the hashers running now

private:
    using Process = std::unique_ptr<platform::ChildProcess>;
    Process take();
    void giveBack(Process p, pid_t takenAs);
    // Sends the request to an idle hasher and reads its answer; nothing when it did
    // not answer in time or in form, and that hasher is replaced.
    std::optional<HashAnswer> exchange(const HashRequest& request);
    std::optional<HashAnswer> readAnswer(platform::LocalSocket& channel, HashJob job);

    const std::string path_;
    platform::ScaledClock realTime_{1.0};
    mutable std::mutex mutex_;
    std::condition_variable freed_;
    std::vector<Process> idle_;
    std::vector<pid_t> busy_;  // of the hashers taken now
};

}  // namespace tdv::refservice
