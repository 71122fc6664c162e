#include "platform/Deployment.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <map>
#include <sstream>
#include <sys/stat.h>

namespace tdv::platform {

namespace {

// The casts matter because isspace is undefined for negative char values. Text of blanks alone
// gives an empty string.
std::string trim(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

bool allDigits(const std::string& s) {
    // Callers convert the text with stoul or stoi next, which throw when there are no digits.
    if (s.empty()) return false;
    for (unsigned char c : s)
        if (!std::isdigit(c)) return false;
    return true;
}

// Empty text passes, so callers test the length themselves.
bool allHex(const std::string& s) {
    for (unsigned char c : s)
        if (!std::isxdigit(c)) return false;
    return true;
}

// Expects a hexadecimal digit, which checkKey makes sure of with allHex; whatever is not 0-9 or
// a-f is taken as A-F.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

// Returns an error text, empty when `value` is a host with an optional ":port".
std::string checkHost(const std::string& value) {
    if (value.empty()) return "must not be empty";
    for (unsigned char c : value)
        if (std::isspace(c) || std::iscntrl(c)) return "must not contain spaces";
    std::string host = value;
    // Splitting at the last colon leaves any other colon in host, where the last test refuses it:
    // "a:1:2" gives host "a:1" and port "2".
    auto colon = value.rfind(':');
    if (colon != std::string::npos) {
        host = value.substr(0, colon);
        std::string port = value.substr(colon + 1);
        // Digits and length are tested before stoul, so it cannot throw. "70000" gets past both
        // and fails the range test.
        if (!allDigits(port) || port.size() > 5 || std::stoul(port) < 1 || std::stoul(port) > 65535)
            return "has a bad port \"" + port + "\" (must be 1 to 65535)";
    }
    if (host.empty()) return "has no host name before the port";
    if (host.find(':') != std::string::npos) return "must be host or host:port";
    return {};
}

std::string checkDottedQuad(const std::string& value) {
    std::string bad = "must be a dotted-quad address such as 127.0.0.1";
    int parts = 0;
    std::size_t pos = 0;
    while (true) {
        auto dot = value.find('.', pos);
        std::string part = value.substr(pos, dot == std::string::npos ? std::string::npos : dot - pos);
        // An empty part fails allDigits, so "1.2.3." and "1..2.3" are refused here, while "1.2.3"
        // gets through the loop and fails the count of parts.
        if (!allDigits(part) || part.size() > 3 || std::stoi(part) > 255) return bad;
        ++parts;
        if (dot == std::string::npos) break;
        pos = dot + 1;
    }
    return parts == 4 ? std::string() : bad;
}

std::string checkKey(const std::string& value, std::array<std::uint8_t, 10>& key) {
    // Nothing is written to key until the whole value has passed, so a refused value leaves it
    // unchanged.
    if (value.size() != 20 || !allHex(value))
        return "must be exactly 20 hexadecimal digits (got " + std::to_string(value.size()) + " characters)";
    // Two digits make one byte, the high one first: "1F" gives 1 * 16 + 15 = 31.
    for (std::size_t i = 0; i < 10; ++i)
        key[i] = static_cast<std::uint8_t>(hexValue(value[2 * i]) * 16 + hexValue(value[2 * i + 1]));
    return {};
}

using Setter = std::string (*)(Deployment&, const std::string&);

// Takes any value, empty included; it returns an error text to match the other setters.
std::string setText(std::string& field, const std::string& value) {
    field = value;
    return {};
}

// The field keeps its old value when the check fails.
std::string setHost(std::string& field, const std::string& value) {
    std::string err = checkHost(value);
    if (err.empty()) field = value;
    return err;
}

std::string setNonEmpty(std::string& field, const std::string& value) {
    if (value.empty()) return "must not be empty";
    field = value;
    return {};
}

const std::map<std::string, Setter>& setters() {
    static const std::map<std::string, Setter> table = {
        {"DefaultServiceHost", [](Deployment& d, const std::string& v) { return setHost(d.DefaultServiceHost, v); }},
        {"FallbackServiceAddress",
         [](Deployment& d, const std::string& v) {
             std::string err = checkDottedQuad(v);
             if (err.empty()) d.FallbackServiceAddress = v;
             return err;
         }},
        {"UpdateMirrorHost", [](Deployment& d, const std::string& v) { return setHost(d.UpdateMirrorHost, v); }},
        {"ProbeServerHost", [](Deployment& d, const std::string& v) { return setHost(d.ProbeServerHost, v); }},
        {"NapsterRedirectorHost",
         [](Deployment& d, const std::string& v) { return setHost(d.NapsterRedirectorHost, v); }},
        {"NapigatorHost", [](Deployment& d, const std::string& v) { return setHost(d.NapigatorHost, v); }},
        {"FormNotice", [](Deployment& d, const std::string& v) { return setText(d.FormNotice, v); }},
        {"ReplyNotice",
         [](Deployment& d, const std::string& v) {
             if (v.size() != 40)
                 return "must be exactly 40 characters (got " + std::to_string(v.size()) + ")";
             d.ReplyNotice = v;
             return std::string();
         }},
        {"CurrentBanner", [](Deployment& d, const std::string& v) { return setText(d.CurrentBanner, v); }},
        {"OlderBanner", [](Deployment& d, const std::string& v) { return setText(d.OlderBanner, v); }},
        {"ScrambleKeyA", [](Deployment& d, const std::string& v) { return checkKey(v, d.ScrambleKeyA); }},
        {"ScrambleKeyB", [](Deployment& d, const std::string& v) { return checkKey(v, d.ScrambleKeyB); }},
        {"GuestPassword",
         [](Deployment& d, const std::string& v) {
             bool letters = v.size() == 7;
             for (unsigned char c : v)
                 if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) letters = false;
             if (!letters) return std::string("must be exactly 7 ASCII letters");
             d.GuestPassword = v;
             return std::string();
         }},
        {"AboutNotice", [](Deployment& d, const std::string& v) { return setText(d.AboutNotice, v); }},
        {"UpdatePublicKey",
         [](Deployment& d, const std::string& v) {
             if (!v.empty() && (v.size() != 64 || !allHex(v)))
                 return "must be empty or 64 hexadecimal digits (got " + std::to_string(v.size()) + " characters)";
             d.UpdatePublicKey = v;
             return std::string();
         }},
        {"BrowserCommand", [](Deployment& d, const std::string& v) { return setNonEmpty(d.BrowserCommand, v); }},
        // The file goes to every client: the reference service keeps its admin token apart.
        {"AdminToken",
         [](Deployment&, const std::string&) {
             return std::string("is no longer read: the reference service keeps its admin token in a file of "
                                "its own (--admin-token-file)");
         }},
    };
    return table;
}

DeploymentResult parseNamed(const std::string& text, const std::string& source) {
    Deployment d = Deployment::defaults();
    std::map<std::string, int> seen;
    std::istringstream in(text);
    std::string raw;
    int lineNo = 0;
    // Captures lineNo by reference, so the message names the line being read when it is called.
    auto fail = [&](const std::string& what) {
        return DeploymentResult{std::nullopt, source + " line " + std::to_string(lineNo) + ": " + what};
    };
    while (std::getline(in, raw)) {
        ++lineNo;
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        std::string line = trim(raw);
        // A '#' starts a comment at the beginning of a line; further on it belongs to the value.
        if (line.empty() || line[0] == '#') continue;
        // The first "=" divides the line, so a value may contain more: "FormNotice = a=b" stores
        // "a=b".
        auto eq = line.find('=');
        if (eq == std::string::npos) return fail("expected Name=value (no \"=\" found)");
        std::string name = trim(line.substr(0, eq));
        std::string value = trim(line.substr(eq + 1));
        if (name.empty()) return fail("missing setting name before \"=\"");
        auto setter = setters().find(name);
        if (setter == setters().end()) return fail("unknown setting \"" + name + "\"");
        // emplace leaves an existing entry alone, so it->second is still the line of the first
        // use. A repeated name is refused before its value reaches the setter.
        auto [it, fresh] = seen.emplace(name, lineNo);
        if (!fresh) return fail(name + " is given twice (first on line " + std::to_string(it->second) + ")");
        std::string err = setter->second(d, value);
        if (!err.empty()) return fail(name + " " + err);
    }
    // Settings the text did not name still have their default values.
    return DeploymentResult{std::move(d), {}};
}

std::mutex& currentMutex() {
    static std::mutex m;
    return m;
}

// Returns a reference to the shared pointer itself, so callers hold currentMutex while they read
// or replace it.
std::shared_ptr<const Deployment>& current() {
    static std::shared_ptr<const Deployment> d = std::make_shared<const Deployment>(Deployment::defaults());
    return d;
}

}  // namespace

Deployment Deployment::defaults() {
    Deployment d;
    d.DefaultServiceHost = "127.0.0.1:28080";
    d.FallbackServiceAddress = "127.0.0.1";
    d.UpdateMirrorHost = "127.0.0.1:28081";
    d.ProbeServerHost = "127.0.0.1";
    d.NapsterRedirectorHost = "127.0.0.1:8875";
    d.NapigatorHost = "127.0.0.1:28080";
    d.FormNotice = "Tolvane Dovrel client form";
    d.ReplyNotice = "Tolvane Dovrel service reply follows....";
    d.CurrentBanner = DefaultCurrentBanner;
    d.OlderBanner = DefaultOlderBanner;
    checkKey("5A3C91E7240BD86F1FA2", d.ScrambleKeyA);
    checkKey("C4187D2E9B60F35AA1D7", d.ScrambleKeyB);
    d.GuestPassword = "Kestrel";
    d.AboutNotice = "Tolvane Dovrel shares your media with the members of the service.";
    d.UpdatePublicKey = "";
    d.BrowserCommand = "xdg-open";
    return d;
}

// Reads no file; the name only labels error messages.
DeploymentResult parseDeployment(const std::string& text) { return parseNamed(text, "deployment.ini"); }

DeploymentResult loadDeployment(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        // A missing file means the defaults, but any other failure, such as a folder without
        // access, is reported instead of being hidden behind them.
        if (errno == ENOENT) return DeploymentResult{Deployment::defaults(), {}};
        return DeploymentResult{std::nullopt, path + ": cannot be read (" + std::strerror(errno) + ")"};
    }
    // On Linux a folder can be opened for reading and fail only at the read, so it is caught here
    // with a clearer message.
    if (S_ISDIR(st.st_mode)) return DeploymentResult{std::nullopt, path + ": is a folder, not a file"};
    std::ifstream in(path, std::ios::binary);
    if (!in) return DeploymentResult{std::nullopt, path + ": cannot be read"};
    std::ostringstream text;
    text << in.rdbuf();
    // An empty file sets the fail state on text, not on in; it passes this test and yields the
    // defaults.
    if (in.bad()) return DeploymentResult{std::nullopt, path + ": cannot be read"};
    return parseNamed(text.str(), path);
}

// The returned pointer is a snapshot: it stays valid and unchanged after a later setDeployment,
// and a new call is needed to see the new settings.
std::shared_ptr<const Deployment> deployment() {
    std::lock_guard<std::mutex> g(currentMutex());
    return current();
}

void setDeployment(const Deployment& d) {
    // Copied before the lock is taken, so readers wait only for the pointer swap.
    auto next = std::make_shared<const Deployment>(d);
    std::lock_guard<std::mutex> g(currentMutex());
    current() = std::move(next);
}

}  // namespace tdv::platform
