// The service's page about new versions: "/stuff/TDV_Rev_History.html", which the
// client's "What's New?" opens in the browser. It names the version the service
// announces and the version this service was built with.
#include "platform/ProgramVersion.h"
#include "refservice/Html.h"
#include "refservice/HttpHelpers.h"
#include "refservice/HttpService.h"
#include "refservice/Server.h"

namespace tdv::refservice {

namespace {

}  // namespace

std::string revisionHistoryPage(const Announcement& a) {
    const std::string forced = a.forced == "Yes" ? " (a required update)" : "";
    return "<!DOCTYPE html>\n<html><head><meta charset=\"iso-8859-1\"><title>Tolvane Dovrel revision history</title>"
           "</head>\n<body><h1>Tolvane Dovrel revision history</h1>\n"
           "<p>Current version: " + htmlEscape(a.version) + forced + "</p>\n"
           "<p>Oldest version still allowed: " + htmlEscape(a.minVersion) + "</p>\n"
           "<ul><li>" + std::string(platform::ProgramVersion) + ": the version this service was built with.</li></ul>\n"
           "</body></html>\n";
}

void Server::installUpdatePages() {
    http_->Get(exactPath("/stuff/TDV_Rev_History.html"), getRoute([this](const Request& req, Response& res) {
                   logRequest(req, "-", "");
                   res.set_content(revisionHistoryPage(store_->announcement()), "text/html");
               }));
}

}  // namespace tdv::refservice
