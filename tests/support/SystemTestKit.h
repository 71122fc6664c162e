#pragma once
// Pieces the system tests share: waiting, reading output, and the files a client or
// the reference service is started with.
#include "support/Eventually.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tdv::test {

inline int occurrences(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) ++n;
    return n;
}

// The non-empty lines of `text`.
inline std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) out.push_back(line);
    return out;
}

// HTML text as a browser reads it: the entities the reference service writes undone, in one pass.
inline std::string unescapeHtml(const std::string& text) {
    static const std::pair<const char*, char> entities[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#39;", '\''}};
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        bool replaced = false;
        for (const auto& [entity, ch] : entities)
            if (text.compare(at, std::char_traits<char>::length(entity), entity) == 0) {
                out += ch;
                at += std::char_traits<char>::length(entity);
                replaced = true;
                break;
            }
        if (!replaced) out += text[at++];
    }
    return out;
}

inline void writeFile(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
}

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The environment entries for a client child: its own runtime folder (made here,
// owner only), config and data folders under `root`, and Qt's offscreen platform.
inline std::vector<std::string> clientEnvironment(const std::string& root) {
    std::filesystem::create_directories(root + "/runtime");
    std::filesystem::permissions(root + "/runtime", std::filesystem::perms::owner_all);
    return {"XDG_RUNTIME_DIR=" + root + "/runtime", "XDG_CONFIG_HOME=" + root + "/config",
            "XDG_DATA_HOME=" + root + "/data", "QT_QPA_PLATFORM=offscreen"};
}

using Entries = std::vector<std::pair<std::string, std::string>>;

// deployment.ini text: one NAME=value line per entry, in the given order.
inline std::string deploymentText(const Entries& entries) {
    std::string text;
    for (const auto& [name, value] : entries) text += name + "=" + value + "\n";
    return text;
}

// A deployment for a client or reference service at serviceHost that scrambles with keyB.
// probeServerHost: by default a port where nothing answers, so that a client's port probe
// falls back at once and never reaches another test's probe server. browserCommand: by
// default one that opens nothing.
inline std::string referenceDeploymentText(const std::string& serviceHost, const std::string& keyB,
                                           const std::string& formNotice,
                                           const std::string& probeServerHost = "127.0.0.1:1",
                                           const std::string& browserCommand = "/bin/true") {
    return deploymentText({{"DefaultServiceHost", serviceHost},
                           {"ProbeServerHost", probeServerHost},
                           {"FallbackServiceAddress", "127.0.0.1"},
                           {"UpdateMirrorHost", serviceHost},
                           {"ReplyNotice", "Tolvane Dovrel system test reply notice."},
                           {"FormNotice", formNotice},
                           {"ScrambleKeyB", keyB},
                           {"GuestPassword", "Kestrel"},
                           {"BrowserCommand", browserCommand}});
}

// The bytes XORed with a scramble key (ten hex byte pairs, repeated).
inline std::string scrambled(const std::string& password, const std::string& keyB) {
    std::string out = password;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const int key = std::stoi(keyB.substr(2 * (i % 10), 2), nullptr, 16);
        out[i] = static_cast<char>(out[i] ^ key);
    }
    return out;
}

// A download-list ticket as the web site writes it: the count, a line feed, and each
// entry as "kind.length." and its bytes, scrambled with keyA, in decimal.
inline std::string downloadListTicket(const std::vector<std::pair<int, std::string>>& entries,
                                      const std::string& keyA) {
    std::string ticket = std::to_string(entries.size()) + "\n";
    for (const auto& [kind, text] : entries) {
        const std::string bytes = scrambled(text, keyA);
        ticket += std::to_string(kind) + "." + std::to_string(bytes.size()) + ".";
        for (unsigned char c : bytes) ticket += std::to_string(c) + ",";
    }
    return ticket;
}

struct InitFile {
    std::string connType;
    std::string downloads;
    std::string shared;
    std::string memberId;
    std::string password;  // empty: none stored
    std::string keyB;      // the ScrambleKeyB the password is scrambled with
    bool alwaysAskOff = true;
};

// tdvInit.txt: connection type, download and upload folders, the member id, the
// password's byte count, then its scrambled bytes directly followed by "0" when
// AlwaysAsk is to be turned off.
inline std::string initFileText(const InitFile& f) {
    return f.connType + "\n" + f.downloads + "\n" + f.shared + "\n" + f.memberId + "\n" +
           std::to_string(f.password.size()) + "\n" + scrambled(f.password, f.keyB) + (f.alwaysAskOff ? "0" : "");
}

}  // namespace tdv::test
