// The pages the client's Napster gateway talks to, and the napigator-style server list.
#include "refservice/NapsterPages.h"

#include "refservice/AdminAccess.h"
#include "refservice/Form.h"
#include "refservice/HttpHelpers.h"
#include "refservice/HttpService.h"
#include "refservice/Store.h"

#include <array>

namespace tdv::refservice {

using httplib::Request;
using httplib::Response;

void NapsterPagesContext::log(const std::string& page, const std::string& member, const std::string& text) const {
    // Pages log through this method rather than through the store directly, so the masking cannot
    // be forgotten in one of them.
    store.logRequest(page, member, hideSecrets(text));
}

bool NapsterPagesContext::adminAllowed(const std::string& remoteAddress, const std::string& token) const {
    return isLoopbackAddress(remoteAddress) && adminTokenMatches(token, adminToken);
}

void installNapsterPages(HttpService& http, Store& store, const platform::Deployment& deployment,
                         const std::string& adminToken, std::size_t maxBodyBytes, SessionGate sessions) {
    const NapsterPagesContext context{http,         store, deployment, adminToken, maxBodyBytes,
                                      std::make_shared<NapsterDesk>(), std::move(sessions)};
    installNapsterClientPages(context);
    installNapsterSitePages(context);
    installNapsterAdminPages(context);
}

namespace {

// The client writes FormNotice with each space as "%20".
bool isServiceNotice(const std::string& info, const std::string& notice) {
    std::string wire;
    for (char c : notice) wire += c == ' ' ? std::string("%20") : std::string(1, c);
    // The first test also accepts a notice that itself contains a percent sequence, which decoding
    // would change; the second accepts other characters sent percent-encoded.
    return info == wire || percentDecode(info, false) == notice;
}

// Gives "-" for a missing id as well as for an ended session, since the pages log before they have
// checked the form.
std::string memberOf(Store& store, const std::optional<std::string>& sessionId) {
    auto s = sessionId ? store.activeSession(*sessionId) : std::nullopt;
    return s ? s->member : "-";
}

void account(const NapsterPagesContext& c, const Request& req, Response& res, const std::string& body) {
    const Form form = Form::parseRaw(body);
    const auto id = form.get("UserID");
    c.log(req.path, memberOf(c.store, id), body);
    for (const char* name : {"Info", "UserID", "Mode"}) {
        if (!form.has(name)) return replyText(res, 400, std::string("missing field ") + name);
    }
    if (!isServiceNotice(*form.get("Info"), c.deployment.FormNotice))
        return replyText(res, 400, "Info is not this service's notice");
    if (c.sessions(req.remote_addr, *id).access != SessionAccess::Granted)
        return replyText(res, 403, "Bad! no such session from this address");
    const std::string mode = *form.get("Mode");
    if (mode == "Finish") {
        c.desk->finishSession(*id);
        return replyText(res, 200, "Ok");
    }
    if (mode != "Start") return replyText(res, 400, "Mode must be Start or Finish");
    auto handed = c.desk->startSession(
        *id, [&](const std::string& sessionId) { return c.store.activeSession(sessionId).has_value(); });
    if (!handed) return replyText(res, 503, "no Napster account to hand out");
    replyText(res, 200, c.deployment.ReplyNotice + handed->name + " " + handed->password);
}

// Empty text gives no entries, but empty entries inside a list count: "a||b" gives three and "a|"
// gives two. A list of one empty entry therefore cannot be expressed.
std::vector<std::string> splitList(const std::string& text) {
    std::vector<std::string> out;
    if (text.empty()) return out;
    std::size_t pos = 0;
    for (;;) {
        const std::size_t bar = text.find('|', pos);
        out.push_back(text.substr(pos, bar == std::string::npos ? std::string::npos : bar - pos));
        if (bar == std::string::npos) return out;
        pos = bar + 1;
    }
}

bool isNumber(const std::string& text) {
    // at skips one leading minus, and a digit must follow, so "-" alone fails. The cap of 11
    // characters includes the minus: "-2147483648" just fits.
    const std::size_t at = !text.empty() && text[0] == '-' ? 1 : 0;
    return text.size() > at && text.size() <= 11 && text.find_first_not_of("0123456789", at) == std::string::npos;
}

// Texts a download ticket carries between its separators, shown on the results page.
bool usableTicketText(const std::string& text) {
    if (text.empty()) return false;
    // Unlike account texts, these may contain spaces. Bytes from 0x80 up pass, because ch is
    // unsigned.
    for (unsigned char ch : text)
        if (ch < ' ' || ch == 0x7f || ch == '"' || ch == '?') return false;
    return true;
}

void results(const NapsterPagesContext& c, const Request& req, Response& res, const std::string& body) {
    const Form form = Form::parseRaw(body);
    const auto id = form.get("UserID");
    c.log(req.path, memberOf(c.store, id), body);
    for (const char* name : {"UserID", "QueryID", "IP", "Port", "Num", "Name", "Size", "Freq", "Bits", "Speed", "MD5",
                             "SearchTerm", "SearchBits", "SearchFreq"}) {
        if (!form.has(name)) return replyText(res, 400, std::string("missing field ") + name);
    }
    if (c.sessions(req.remote_addr, *id).access != SessionAccess::Granted)
        return replyText(res, 403, "Bad! no such session from this address");
    const std::string num = *form.get("Num");
    if (!isNumber(num) || num[0] == '-') return replyText(res, 400, "Num must be a count");
    const std::size_t count = std::stoul(num);
    if (count > c.desk->limits().resultsPerQuery) return replyText(res, 413, "too many results");

    const std::array<const char*, 6> names = {"Name", "Size", "Freq", "Bits", "Speed", "MD5"};
    std::array<std::vector<std::string>, 6> lists;
    for (std::size_t i = 0; i < names.size(); ++i) {
        lists[i] = splitList(*form.get(names[i]));
        if (lists[i].size() != count) return replyText(res, 400, std::string(names[i]) + " does not hold Num entries");
    }
    std::vector<NapsterResultRow> rows;
    for (std::size_t r = 0; r < count; ++r) {
        NapsterResultRow row{undoFormSafe(lists[0][r]), lists[1][r], lists[2][r], lists[3][r], lists[4][r], lists[5][r]};
        const bool numbers = isNumber(row.size) && row.size[0] != '-' && isNumber(row.freq) && isNumber(row.bits) &&
                             isNumber(row.speed);
        if (!numbers || !usableTicketText(row.name) || !usableTicketText(row.md5))
            return replyText(res, 400, "result " + std::to_string(r) + " is malformed");
        rows.push_back(std::move(row));
    }
    if (!c.desk->storeResults(*form.get("QueryID"), *form.get("IP"), *form.get("Port"), std::move(rows)))
        return replyText(res, 404, "Bad! no such query");
    replyText(res, 200, "Spam?Ok");
}

void serverList(const NapsterPagesContext& c, const Request& req, Response& res) {
    c.log(req.path, "-", queryOfTarget(req.target));
    std::string out;
    // Network name and a user count the client accepts (it stops at counts below 1000).
    for (const auto& s : c.desk->servers())
        out += s.address + " " + std::to_string(s.port) + " TolvaneNap 5000 0 0 Tolvane reference server\n";
    replyText(res, 200, out);
}

}  // namespace

// Each route captures its own copy of the context, so c need not outlive this call. The two POST
// pages get their body through bodyRoute and so share the maxBodyBytes cap.
void installNapsterClientPages(const NapsterPagesContext& c) {
    c.http.Post(exactPath("/stuff/tdv/OtherServersAccount.asp"),
                bodyRoute(c.maxBodyBytes, [c](const Request& q, Response& r, const std::string& b) { account(c, q, r, b); }));
    c.http.Post(exactPath("/stuff/otherservers/HandleResults.asp"),
                bodyRoute(c.maxBodyBytes, [c](const Request& q, Response& r, const std::string& b) { results(c, q, r, b); }));
    c.http.Get(exactPath("/servers.php"), getRoute([c](const Request& q, Response& r) { serverList(c, q, r); }));
}

}  // namespace tdv::refservice
