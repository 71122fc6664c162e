#pragma once
// The reference service binary as a child process, and a client for its
// administration pages. Needs cpp-httplib.
#include "support/ChildProcess.h"

#include <httplib.h>

#include <fstream>
#include <sstream>

#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace tdv::test {

// Starts the service listening on `listen` ("host:port", port 0 for any) with its
// store, its deployment file and one member ("id:password").
inline std::unique_ptr<ChildProcess> startReferenceService(const std::string& binary, const std::string& listen,
                                                           const std::string& db, const std::string& deployment,
                                                           const std::string& member) {
    // The probe server and the redirector on ports of their own, so that tests never
    // compete for the defaults.
    return std::make_unique<ChildProcess>(std::vector<std::string>{
        binary, "--listen", listen, "--db", db, "--deployment", deployment, "--add-member", member, "--probe-listen",
        "127.0.0.1:0", "--redirector-listen", "127.0.0.1:0"});
}

// The port the service reports it listens on; 0 when it has not within boundMs.
// The address after the first line that starts with `marker` ("probe listening on ");
// empty when none came within boundMs.
inline std::string reportedAddress(const ChildProcess& service, const std::string& marker, int boundMs = 30000) {
    if (!service.waitFor(marker, 1, boundMs)) return {};
    const std::string out = service.output();
    const std::size_t at = out.find(marker) + marker.size();
    return out.substr(at, out.find('\n', at) - at);
}

inline int listeningPort(const ChildProcess& service, int boundMs = 30000) {
    const std::string address = reportedAddress(service, "listening on ", boundMs);
    if (address.empty()) return 0;
    try {
        return std::stoi(address.substr(address.rfind(':') + 1));
    } catch (const std::exception&) {
        return 0;
    }
}

// The admin token a service with the database `db` made at its start: the file
// "admin-token" beside the database. Empty when there is none.
inline std::string adminTokenBeside(const std::string& db) {
    const auto slash = db.rfind('/');
    std::ifstream in((slash == std::string::npos ? std::string() : db.substr(0, slash + 1)) + "admin-token");
    std::string token;
    std::getline(in, token);
    return token;
}

// The administration pages, reached with the service's admin token.
class AdminClient {
public:
    AdminClient(int port, std::string token) : port_(port), token_(std::move(token)) {}

    // The page's body when it answered 200; nullopt otherwise.
    std::optional<std::string> get(const std::string& path) const {
        httplib::Client cli("127.0.0.1", port_);
        cli.set_connection_timeout(5);
        return body(cli.Get(path, headers()));
    }
    std::optional<std::string> post(const std::string& path, const std::string& form) const {
        httplib::Client cli("127.0.0.1", port_);
        cli.set_connection_timeout(5);
        return body(cli.Post(path, headers(), form, "application/x-www-form-urlencoded"));
    }

private:
    httplib::Headers headers() const { return {{"X-Admin-Token", token_}}; }
    static std::optional<std::string> body(const httplib::Result& res) {
        if (!res || res->status != 200) return std::nullopt;
        return res->body;
    }

    int port_;
    std::string token_;
};

}  // namespace tdv::test
