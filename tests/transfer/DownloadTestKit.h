#pragma once
// Scripted collaborators of the download flow and the receive loop: the share library,
// the windows, the transfer list, the relay, the folder scan and the Napster gateway;
// tickets written as the web site writes them; settings in a folder of the test's own.
#include <atomic>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "RecordingObserver.h"
#include "RecordingTransferList.h"
#include "core/Scrambler.h"
#include "core/Settings.h"
#include "platform/RegistryStore.h"
#include "support/TempDir.h"
#include "transfer/downloads/DownloadSeams.h"
#include "transfer/LibraryForTransfers.h"
#include "transfer/records/TransferWindow.h"
#include "transfer/records/TransferRecord.h"

namespace tdv::test {

// Calls of any fake, in order, as "name:args".
class CallLog {
public:
    void add(const std::string& call) {
        std::lock_guard<std::mutex> g(mutex_);
        calls_.push_back(call);
    }
    std::vector<std::string> calls() {
        std::lock_guard<std::mutex> g(mutex_);
        return calls_;
    }
    std::size_t count(const std::string& prefix) {
        std::size_t n = 0;
        for (const auto& c : calls()) n += c.rfind(prefix, 0) == 0;
        return n;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> calls_;
};

// Declines every name in `declined`; the filter names the file it was asked for.
class FakeLibrary : public transfer::LibraryForTransfers {
public:
    explicit FakeLibrary(CallLog& log) : log_(log) {}
    bool isSharedPath(const std::string&) override { return false; }
    void shareDownloadedFile(const std::string& fileName, const std::string& folder) override {
        log_.add("share:" + fileName + "|" + folder);
    }
    bool confirmRiskyDownload(const std::string& fileName) override {
        log_.add("risky:" + fileName);
        return declined.count(fileName) == 0;
    }
    std::string mediaFileFilter(const std::string& fileName) override { return "filter for " + fileName; }

    std::set<std::string> declined;

private:
    CallLog& log_;
};

// Answers the save-as dialog from a script (Cancel once it runs out) and the overwrite
// prompt with `overwrite` (a resume offset, when set, is written into the record first).
class ScriptedWindows : public transfer::DownloadWindows {
public:
    explicit ScriptedWindows(CallLog& log) : log_(log) {}
    std::optional<SaveAsAnswer> askSaveAs(const std::string& fileName, const std::string& filter,
                                          const std::string& downloadFolder) override {
        log_.add("saveAs:" + fileName + "|" + filter);
        {
            std::lock_guard<std::mutex> g(mutex_);
            saveAsFolders.push_back(downloadFolder);
        }
        std::lock_guard<std::mutex> g(mutex_);
        if (saveAs.empty()) return std::nullopt;
        auto answer = saveAs.front();
        saveAs.pop_front();
        return answer;
    }
    bool askOverwrite(const std::string& targetPath, transfer::TransferRecord& record) override {
        log_.add("overwrite:" + targetPath);
        if (overwrite && resumeOffset) record.resumeOffset = *resumeOffset;
        return overwrite;
    }
    void showSelfDownloadNotice(const std::string& text) override { log_.add("notice:" + text); }
    void showDownload(transfer::TransferRecord& record) override { log_.add("show:" + record.fileName); }

    std::deque<std::optional<SaveAsAnswer>> saveAs;
    std::vector<std::string> saveAsFolders;  // the folder each save-as opened in
    bool overwrite = false;
    std::optional<std::string> resumeOffset;

private:
    CallLog& log_;
    std::mutex mutex_;
};

// The main window's list; each row added is noted in the call log.
class FakeTransferList : public RecordingTransferList {
public:
    explicit FakeTransferList(CallLog& log)
        : RecordingTransferList([&log](const transfer::TransferRecord& record) { log.add("row:" + record.fileName); }) {}
};

class FakeSeams : public transfer::RelayRequester, public transfer::FolderSharing, public transfer::NapsterTickets {
public:
    explicit FakeSeams(CallLog& log) : log_(log) {}
    void SendRelayRequest(const std::string& peerUserId, const std::string& folder, const std::string& name,
                          const std::string& sizeText) override {
        log_.add("relay:" + peerUserId + "|" + folder + "|" + name + "|" + sizeText);
    }
    void startShareFolderThread(const std::string& folder) override { log_.add("shareFolder:" + folder); }
    bool handlesNapsterTickets() override { return napster; }
    void startServiceSearch(const std::string& ticket) override { log_.add("napsterSearch:" + ticket); }
    void startNapsterDownload(transfer::TransferRef record) override {
        log_.add("napsterDownload:" + record->fileName);
    }

    bool napster = false;

private:
    CallLog& log_;
};

// The nine fields of a ticket entry.
inline std::string entryText(const std::string& name, const std::string& peerUserId = "2002",
                             const std::string& host = "127.0.0.1", const std::string& port = "6699",
                             const std::string& size = "5000", const std::string& dir = "music") {
    return dir + "?" + name + "?" + host + "?" + port + "?" + size + "?x?" + peerUserId + "?44100?128";
}

// A download list as the web site writes it: count, line feed, then per entry its kind,
// length and scrambled bytes in decimal, each value followed by ",".
inline std::string downloadList(const std::vector<std::pair<int, std::string>>& entries,
                                std::optional<std::size_t> count = std::nullopt) {
    std::string ticket = std::to_string(count.value_or(entries.size())) + "\n";
    for (const auto& [kind, text] : entries) {
        const std::string bytes = core::Scramble(text, 1);
        ticket += std::to_string(kind) + "." + std::to_string(bytes.size()) + ".";
        for (unsigned char c : bytes) ticket += std::to_string(c) + ",";
    }
    return ticket;
}

// A Napster download ticket around a clear text.
inline std::string napsterDownload(const std::string& clear) {
    const std::string bytes = core::Scramble(clear, 1);
    std::string ticket = "DownloadOtherServers extra?" + std::to_string(bytes.size()) + "?";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i) ticket += ",";
        ticket += std::to_string(static_cast<unsigned char>(bytes[i]));
    }
    return ticket;
}

// A settings store of the test's own: its registry key (empty until a save) lives in the
// test's folder.
struct TestSettings {
    explicit TestSettings(const TempDir& root)
        : registryRoot(root.file("registry")),
          store(core::SettingsEnvironment{root.file("program"), registryRoot, {}, {}}) {
        platform::RegistryKey(registryRoot, core::SettingsKeyPath).create();
    }
    void edit(const std::function<void(core::Settings&)>& change) {
        store.update([&](core::SettingsStore& s) {
            change(s.settings);
            s.SharedFolders = core::splitSettingList(s.settings.UloadDir);
        });
    }
    core::Settings now() const { return store.current()->settings; }

    std::string registryRoot;
    core::SettingsStore store;
};

inline std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void writeText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Bytes that differ from one position to the next, so a shifted or repeated piece shows.
inline std::string patternBytes(std::size_t n) {
    std::string s(n, '\0');
    std::uint32_t x = 12345;
    for (auto& c : s) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 16);
    }
    return s;
}

}  // namespace tdv::test
