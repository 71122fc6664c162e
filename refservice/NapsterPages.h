#pragma once
// The service's side of the clients' Napster gateway, and the web site's search of
// "other servers":
//
//   POST /stuff/tdv/OtherServersAccount.asp    Info=&UserID=&Mode=Start|Finish
//        Start: ReplyNotice, then a Napster account's name and password separated by a space
//   POST /stuff/otherservers/HandleResults.asp  a search's results; "Spam?Ok" once stored
//   GET  /servers.php                           the napigator-style server list
//   GET  /stuff/otherservers/search.asp         the search form
//   GET  /stuff/otherservers/SearchOtherServers.asp?Term=&Compare=&Freq=&Bits=&Speed=&Max=&New=
//        a "SearchOtherServers" ticket with a fresh query id
//   GET  /stuff/otherservers/results.asp?QueryID=              the results, each with its link
//   GET  /stuff/otherservers/DownloadOtherServers.asp?QueryID=&N=  a "DownloadOtherServers" ticket
//
// Admin (loopback and X-Admin-Token, urlencoded):
//   POST /admin/napster-account  Name=&Password=   adds an account or replaces its password
//   POST /admin/napster-servers  Servers=ADDR:PORT,...   what the server list names (empty: none)
//   GET  /admin/napster-sessions   "<sessionUserId> <account> <open|finished>" per Start, oldest first
//   GET  /admin/napster-results?query=ID   "<answered|waiting> <server>:<port>", then one result
//        per line: Name Size Freq Bits Speed MD5 separated by tabs (tab, CR, LF and % escaped)
#include "platform/Deployment.h"
#include "refservice/NapsterDesk.h"
#include "refservice/SessionAccess.h"

#include <cstddef>
#include <memory>
#include <string>

namespace tdv::refservice {

class HttpService;
class Store;

struct NapsterPagesContext {
    HttpService& http;
    Store& store;
    const platform::Deployment& deployment;
    const std::string& adminToken;
    std::size_t maxBodyBytes;
    std::shared_ptr<NapsterDesk> desk;
    SessionGate sessions;

    void log(const std::string& page, const std::string& member, const std::string& text) const;
    bool adminAllowed(const std::string& remoteAddress, const std::string& token) const;
};

// Installs every page above; the routes keep the desk they share.
void installNapsterPages(HttpService& http, Store& store, const platform::Deployment& deployment,
                         const std::string& adminToken, std::size_t maxBodyBytes, SessionGate sessions);

void installNapsterClientPages(const NapsterPagesContext& context);
void installNapsterSitePages(const NapsterPagesContext& context);
void installNapsterAdminPages(const NapsterPagesContext& context);

}  // namespace tdv::refservice
