// The admin pages of the Napster gateway: accounts, listed servers and read-backs.
#include "refservice/Form.h"
#include "refservice/HttpHelpers.h"
#include "refservice/HttpService.h"
#include "refservice/NapsterPages.h"

namespace tdv::refservice {

using httplib::Request;
using httplib::Response;

namespace {

// The client splits the handed-out account at its space.
bool usableAccountText(const std::string& text) {
    if (text.empty() || text.size() > 64) return false;
    // As unsigned char, bytes from 0x80 up pass; a signed char would make them negative and fail
    // them as below the space.
    for (unsigned char c : text)
        if (c <= ' ' || c == 0x7f) return false;
    return true;
}

// "ADDR:PORT" with an address the client's list record can hold.
std::optional<ListedNapServer> listedServer(const std::string& text) {
    const auto colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon > 15) return std::nullopt;
    const std::string address = text.substr(0, colon);
    const std::string port = text.substr(colon + 1);
    if (address.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-") !=
            std::string::npos ||
        port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    // One to five digits reach this call, so stoul neither throws nor overflows; "99999" still
    // parses and is refused by the range check.
    const unsigned long value = std::stoul(port);
    if (value == 0 || value > 65535) return std::nullopt;
    return ListedNapServer{address, static_cast<std::uint16_t>(value)};
}

void putAccount(const NapsterPagesContext& c, Response& res, const std::string& body) {
    const Form form = Form::parseEncoded(body);
    const auto name = form.get("Name");
    const auto password = form.get("Password");
    if (!name || !password) return replyText(res, 400, "missing field Name or Password");
    if (!usableAccountText(*name) || !usableAccountText(*password))
        return replyText(res, 400, "Name and Password must be 1 to 64 characters without spaces");
    // An existing name gets its new password even in a full table, so the 503 concerns new names
    // only.
    if (!c.desk->putAccount({*name, *password})) return replyText(res, 503, "the account table is full");
    replyText(res, 200, "Ok");
}

// All or nothing: the entries are collected first, and one bad entry returns 400 before the desk's
// list is touched.
void setServers(const NapsterPagesContext& c, Response& res, const std::string& body) {
    const auto list = Form::parseEncoded(body).get("Servers");
    if (!list) return replyText(res, 400, "missing field Servers");
    std::vector<ListedNapServer> servers;
    // An empty value skips the loop and so clears the list. In "a:1,b:2" the first round ends at
    // comma 3, the second at 7, the size, which ends the loop. A trailing comma leaves an empty
    // last entry, which listedServer refuses.
    for (std::size_t pos = 0; !list->empty();) {
        const std::size_t comma = std::min(list->find(',', pos), list->size());
        const auto server = listedServer(list->substr(pos, comma - pos));
        if (!server) return replyText(res, 400, "Servers must be ADDR:PORT entries separated by commas");
        servers.push_back(*server);
        if (comma == list->size()) break;
        pos = comma + 1;
    }
    // The desk cuts a list over its limit, and the answer is still "Ok".
    c.desk->setServers(std::move(servers));
    replyText(res, 200, "Ok");
}

void sessions(const NapsterPagesContext& c, Response& res) {
    std::string out;
    for (const auto& s : c.desk->sessions())
        out += s.sessionId + " " + s.account + (s.finished ? " finished\n" : " open\n");
    replyText(res, 200, out);
}

void results(const NapsterPagesContext& c, const Request& req, Response& res) {
    const auto id = Form::parseEncoded(queryOfTarget(req.target)).get("query");
    // A missing parameter and an unknown or already evicted id end in the same 404.
    const auto q = id ? c.desk->query(*id) : std::nullopt;
    if (!q) return replyText(res, 404, "no such query");
    // Until a client has posted results both fields are empty. Each call is given the separator of
    // its own line: a space here, a tab in the rows below.
    std::string out = std::string(q->answered ? "answered " : "waiting ") + escapeLineText(q->serverAddress, " ") +
                      ":" + escapeLineText(q->serverPort, " ") + "\n";
    for (const auto& r : q->results) {
        for (const std::string* field : {&r.name, &r.size, &r.freq, &r.bits, &r.speed})
            out += escapeLineText(*field, "\t") + "\t";
        out += escapeLineText(r.md5, "\t") + "\n";
    }
    replyText(res, 200, out);
}

}  // namespace

void installNapsterAdminPages(const NapsterPagesContext& c) {
    // Logs before the access check, so refused calls leave an entry too. c is captured by value
    // because the routes outlive this call; the copies share one desk.
    const auto guarded = [c](auto page) {
        return [c, page](const Request& req, Response& res, const std::string& text) {
            c.log(req.path, "-", text);
            if (!c.adminAllowed(req.remote_addr, req.get_header_value("X-Admin-Token")))
                return replyText(res, 403, "forbidden");
            page(req, res, text);
        };
    };
    const auto post = [&](const char* path, void (*page)(const NapsterPagesContext&, Response&, const std::string&)) {
        c.http.Post(exactPath(path), bodyRoute(c.maxBodyBytes, guarded([c, page](const Request&, Response& res,
                                                                                  const std::string& body) {
                        page(c, res, body);
                    })));
    };
    const auto get = [&](const char* path, std::function<void(const Request&, Response&)> page) {
        // A GET has no body, so its query string takes that place and is what guarded logs.
        const auto body = guarded([page](const Request& req, Response& res, const std::string&) { page(req, res); });
        c.http.Get(exactPath(path), getRoute([body](const Request& req, Response& res) {
                       body(req, res, queryOfTarget(req.target));
                   }));
    };
    post("/admin/napster-account", putAccount);
    post("/admin/napster-servers", setServers);
    get("/admin/napster-sessions", [c](const Request&, Response& res) { sessions(c, res); });
    get("/admin/napster-results", [c](const Request& req, Response& res) { results(c, req, res); });
}

}  // namespace tdv::refservice
