#pragma once
// A real browser for system tests: headless Chromium under chromedriver, driven through
// the W3C WebDriver protocol over cpp-httplib. Each call opens its own connection, so a
// session is driven from one thread (one network namespace) for its whole life.
#include "support/ChildProcess.h"

#include <httplib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace tdv::test {

inline constexpr const char* ChromiumProgram = "/usr/bin/chromium";
inline constexpr const char* ChromeDriverProgram = "/usr/bin/chromedriver";

// Why a browser test cannot run here; empty when both programs are installed.
inline std::string browserMissing() {
    for (const char* program : {ChromiumProgram, ChromeDriverProgram})
        if (::access(program, X_OK) != 0)
            return std::string(program) + " is not installed (scripts/deps.sh installs chromium and chromium-driver)";
    return {};
}

// `text` as a JSON string literal.
inline std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (const unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// The first string value of the member `name` in a JSON text; nullopt when there is none.
// Enough for WebDriver's replies: escapes of ASCII characters only.
inline std::optional<std::string> jsonStringMember(const std::string& json, const std::string& name) {
    const std::string key = jsonString(name);
    for (std::size_t at = json.find(key); at != std::string::npos; at = json.find(key, at + 1)) {
        std::size_t i = json.find_first_not_of(" \t\r\n", at + key.size());
        if (i == std::string::npos || json[i] != ':') continue;
        i = json.find_first_not_of(" \t\r\n", i + 1);
        if (i == std::string::npos || json[i] != '"') continue;
        std::string value;
        for (++i; i < json.size() && json[i] != '"'; ++i) {
            if (json[i] != '\\' || i + 1 >= json.size()) {
                value += json[i];
                continue;
            }
            const char e = json[++i];
            if (e == 'n') value += '\n';
            else if (e == 't') value += '\t';
            else if (e == 'r') value += '\r';
            else if (e == 'u' && i + 4 < json.size()) {
                value += static_cast<char>(std::stoi(json.substr(i + 1, 4), nullptr, 16));
                i += 4;
            } else value += e;
        }
        return value;
    }
    return std::nullopt;
}

// chromedriver on a port of its choosing, started by `argv` (a program's argv, which may
// run it inside a network namespace). `port()` is 0 when it did not come up.
class ChromeDriver {
public:
    ChromeDriver(const std::vector<std::string>& argv, const std::vector<std::string>& env)
        : process_(argv, env) {
        const std::string marker = "started successfully on port ";
        if (!process_.waitFor(marker, 1, 30000)) return;
        const std::string out = process_.output();
        port_ = std::atoi(out.c_str() + out.find(marker) + marker.size());
    }
    int port() const { return port_; }
    std::string transcript() const { return process_.transcript(); }

    // chromedriver's argv for Chromium at ChromiumProgram.
    static std::vector<std::string> command() { return {ChromeDriverProgram, "--port=0"}; }

private:
    ChildProcess process_;
    int port_ = 0;
};

// Headless Chromium with a fresh profile at `profileDir`, saving downloads into
// `downloadDir` without asking. `trustedOrigin` (http://host:port) is taken as secure: a
// download from a plain-http site elsewhere than loopback is otherwise held back as
// insecure until a user keeps it.
inline std::string chromiumCapabilities(const std::string& profileDir, const std::string& downloadDir,
                                        const std::string& trustedOrigin) {
    std::vector<std::string> args{"--headless=new",
                                  "--disable-dev-shm-usage",
                                  "--disable-gpu",
                                  "--no-first-run",
                                  "--no-default-browser-check",
                                  "--disable-background-networking",
                                  "--disable-component-update",
                                  "--password-store=basic",
                                  "--user-data-dir=" + profileDir,
                                  "--unsafely-treat-insecure-origin-as-secure=" + trustedOrigin};
    // Chromium's sandbox refuses to run as root.
    if (::geteuid() == 0) args.push_back("--no-sandbox");
    std::string list;
    for (const auto& a : args) list += (list.empty() ? "" : ",") + jsonString(a);
    return std::string("{\"capabilities\":{\"alwaysMatch\":{\"browserName\":\"chrome\",\"goog:chromeOptions\":{") +
           "\"binary\":" + jsonString(ChromiumProgram) + ",\"args\":[" + list + "]," +
           "\"prefs\":{\"download.default_directory\":" + jsonString(downloadDir) +
           ",\"download.prompt_for_download\":false,\"download.directory_upgrade\":true}}}}}";
}

// One WebDriver session: the browser opens with it and closes with it. Every call answers
// whether it worked; `lastError()` says why the last one did not.
class WebDriverSession {
public:
    WebDriverSession(int driverPort, const std::string& capabilities) : http_("127.0.0.1", driverPort) {
        http_.set_connection_timeout(10);
        http_.set_read_timeout(60);
        const auto reply = call("POST", "/session", capabilities);
        if (reply) id_ = jsonStringMember(*reply, "sessionId").value_or(std::string());
    }
    ~WebDriverSession() {
        if (!id_.empty()) call("DELETE", session(), {});
    }
    WebDriverSession(const WebDriverSession&) = delete;
    WebDriverSession& operator=(const WebDriverSession&) = delete;

    bool open() const { return !id_.empty(); }
    const std::string& lastError() const { return error_; }

    bool navigate(const std::string& url) {
        return call("POST", session() + "/url", "{\"url\":" + jsonString(url) + "}").has_value();
    }
    std::optional<std::string> currentUrl() { return value(call("GET", session() + "/url", {})); }

    // The first element that the CSS selector or XPath expression finds; nullopt when none does.
    std::optional<std::string> findCss(const std::string& selector) { return find("css selector", selector); }
    std::optional<std::string> findXPath(const std::string& expression) { return find("xpath", expression); }

    // Types into an element as a user at the keyboard would.
    bool type(const std::string& element, const std::string& text) {
        return call("POST", session() + "/element/" + element + "/value", "{\"text\":" + jsonString(text) + "}")
            .has_value();
    }
    bool click(const std::string& element) {
        return call("POST", session() + "/element/" + element + "/click", "{}").has_value();
    }
    std::optional<std::string> attribute(const std::string& element, const std::string& name) {
        return value(call("GET", session() + "/element/" + element + "/attribute/" + name, {}));
    }

private:
    // The W3C identifier under which an element reference travels.
    static constexpr const char* ElementKey = "element-6066-11e4-a52e-4f735466cecf";

    std::string session() const { return "/session/" + id_; }

    std::optional<std::string> find(const std::string& strategy, const std::string& what) {
        const auto reply = call("POST", session() + "/element",
                                "{\"using\":" + jsonString(strategy) + ",\"value\":" + jsonString(what) + "}");
        if (!reply) return std::nullopt;
        return jsonStringMember(*reply, ElementKey);
    }

    // A reply's string value.
    std::optional<std::string> value(const std::optional<std::string>& reply) {
        if (!reply) return std::nullopt;
        return jsonStringMember(*reply, "value");
    }

    // The reply's body when the command succeeded (200); nullopt with lastError() set otherwise.
    std::optional<std::string> call(const std::string& method, const std::string& path, const std::string& body) {
        httplib::Result res = method == "GET"      ? http_.Get(path)
                              : method == "DELETE" ? http_.Delete(path)
                                                   : http_.Post(path, body, "application/json");
        if (!res) {
            error_ = method + " " + path + ": no answer from chromedriver (" + httplib::to_string(res.error()) + ")";
            return std::nullopt;
        }
        if (res->status != 200) {
            error_ = method + " " + path + ": " + std::to_string(res->status) + " " +
                     jsonStringMember(res->body, "message").value_or(res->body);
            return std::nullopt;
        }
        return res->body;
    }

    httplib::Client http_;
    std::string id_;
    std::string error_;
};

}  // namespace tdv::test
