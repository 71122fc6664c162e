#pragma once
// The update flow's collaborators scripted for tests: prompts answered from a list, the
// process's end recorded (with what the new program's file held when it was started),
// the session steps counted, and a mirror with a signed new program.
#include "FakeMirror.h"
#include "support/FakeService.h"
#include "platform/Deployment.h"
#include "platform/FileMode.h"
#include "platform/Files.h"
#include "service/update/UpdateFlow.h"
#include "support/UpdateSigner.h"

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tdv::test {

// The DefaultServiceHost the object names begin with; never connected to by a download.
inline const std::string UpdateTestServiceHost = "tdv-service.test:8080";

// Where the mirror keeps an object: the service host, then the path, as decoded on the wire.
inline std::string mirrorPath(const std::string& objectPath, const std::string& serviceHost = UpdateTestServiceHost) {
    std::string path = "/" + serviceHost + objectPath;
    for (std::size_t at; (at = path.find("%20")) != std::string::npos;) path.replace(at, 3, " ");
    return path;
}

class FakeUpdateUi : public service::UpdateUi {
public:
    explicit FakeUpdateUi(EventLog& log) : log_(log) {}

    // Answers given in order; once they run out, No.
    void setAnswers(std::deque<bool> answers) {
        std::lock_guard<std::mutex> g(m_);
        answers_ = std::move(answers);
    }
    std::vector<std::string> asked() const {
        std::lock_guard<std::mutex> g(m_);
        return asked_;
    }

    // Runs inside each prompt, before it is answered.
    void whileAsking(std::function<void()> hook) {
        std::lock_guard<std::mutex> g(m_);
        whileAsking_ = std::move(hook);
    }

    bool askUpdate(const std::string& text) override {
        std::function<void()> hook;
        {
            std::lock_guard<std::mutex> g(m_);
            hook = whileAsking_;
        }
        if (hook) hook();
        bool answer = false;
        {
            std::lock_guard<std::mutex> g(m_);
            asked_.push_back(text);
            if (!answers_.empty()) {
                answer = answers_.front();
                answers_.pop_front();
            }
        }
        log_.add(answer ? "ask:yes" : "ask:no");
        return answer;
    }
    void showNewVersionNotice() override { log_.add("notice"); }
    void closeNewVersionNotice() override { log_.add("notice-closed"); }
    void removeTrayIcon() override { log_.add("tray-removed"); }

private:
    EventLog& log_;
    mutable std::mutex m_;
    std::deque<bool> answers_;
    std::vector<std::string> asked_;
    std::function<void()> whileAsking_;
};

// Records the two ways the process would end, and what the started file was then.
class RecordingProcess : public service::ProcessControl {
public:
    explicit RecordingProcess(EventLog& log) : log_(log) {}

    void startInPlace(const std::string& path, const std::vector<std::string>& passedOn) override {
        std::lock_guard<std::mutex> g(m_);
        started_ = path;
        passedOn_ = passedOn;
        startedBytes_ = platform::readFile(path);
        startedExecutable_ = platform::isExecutable(path);
        log_.add("start");
    }
    void exitNow(int status) override {
        std::lock_guard<std::mutex> g(m_);
        exitStatus_ = status;
        log_.add("exit:" + std::to_string(status));
    }

    std::optional<std::string> started() const {
        std::lock_guard<std::mutex> g(m_);
        return started_;
    }
    std::optional<std::string> startedBytes() const {
        std::lock_guard<std::mutex> g(m_);
        return startedBytes_;
    }
    std::vector<std::string> passedOn() const {
        std::lock_guard<std::mutex> g(m_);
        return passedOn_;
    }
    bool startedExecutable() const {
        std::lock_guard<std::mutex> g(m_);
        return startedExecutable_;
    }
    std::optional<int> exitStatus() const {
        std::lock_guard<std::mutex> g(m_);
        return exitStatus_;
    }

private:
    EventLog& log_;
    mutable std::mutex m_;
    std::optional<std::string> started_;
    std::optional<std::string> startedBytes_;
    std::vector<std::string> passedOn_;
    bool startedExecutable_ = false;
    std::optional<int> exitStatus_;
};

// Bytes that look like a program and hold every byte value, NULs and all.
inline std::string sampleProgram(std::size_t size = 20000) {
    std::string bytes = "\x7f" "ELF";
    for (std::size_t i = bytes.size(); i < size; ++i) bytes.push_back(static_cast<char>((i * 131 + 7) % 256));
    return bytes;
}

// A mirror holding a signed program and an updater, and the deployment that points at it.
struct SignedMirror {
    explicit SignedMirror(std::string host = UpdateTestServiceHost) : serviceHost(std::move(host)) {
        mirror.put(updaterPath(), updater);
        mirror.put(programPath(), program);
        mirror.put(signaturePath(), signer.sign(program));
    }
    void pointAtMirror(platform::Deployment& d) const {
        d.UpdateMirrorHost = mirror.host();
        d.UpdatePublicKey = signer.publicKeyHex();
    }
    std::string programPath() const { return mirrorPath(service::ProgramObjectPath, serviceHost); }
    std::string signaturePath() const {
        return mirrorPath(std::string(service::ProgramObjectPath) + service::SignatureSuffix, serviceHost);
    }
    std::string updaterPath() const { return mirrorPath(service::UpdaterObjectPath, serviceHost); }

    const std::string serviceHost;  // the DefaultServiceHost the object names begin with
    UpdateSigner signer;
    FakeMirror mirror;
    std::string program = sampleProgram();
    std::string updater = std::string("updater bytes\0with a NUL", 24);
};

}  // namespace tdv::test
