// The web site's search of "other servers": the form, the search ticket, the results page
// and the download ticket of each result.
#include "refservice/Form.h"
#include "refservice/HttpHelpers.h"
#include "refservice/Html.h"
#include "refservice/HttpService.h"
#include "refservice/NapsterPages.h"
#include "refservice/NapsterTickets.h"

namespace tdv::refservice {

using httplib::Request;
using httplib::Response;

namespace {

constexpr const char* TicketType = "application/x-tolvane-ticket";

// Title and body go into the HTML exactly as given, so a caller must put request or result text
// through htmlEscape first.
void page(Response& res, const std::string& title, const std::string& body) {
    res.status = 200;
    res.set_content("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + title + "</title></head>\n<body>\n" +
                        body + "</body></html>\n",
                    "text/html; charset=utf-8");
}

// fileName stands between quotes with no escaping, which suits the fixed names both callers pass.
void ticket(Response& res, const std::string& text, const std::string& fileName) {
    res.status = 200;
    res.set_header("Content-Disposition", "attachment; filename=\"" + fileName + "\"");
    res.set_content(text, TicketType);
}

void searchForm(const NapsterPagesContext& c, const Request& req, Response& res) {
    c.log(req.path, "-", queryOfTarget(req.target));
    // The preset values match the defaults of SiteSearch: 0 or -1 for any, 100 results, and "<<<"
    // written as entities inside the attribute.
    page(res, "Search other servers",
         "<h1>Search other servers</h1>\n"
         "<form action=\"/stuff/otherservers/SearchOtherServers.asp\" method=\"get\">\n"
         "<p><label>Words in the file name <input name=\"Term\" maxlength=\"200\" required></label></p>\n"
         "<p><label>Bit rate <input name=\"Bits\" value=\"0\"></label>\n"
         "<label>Frequency <input name=\"Freq\" value=\"0\"></label>\n"
         "<label>Line speed <input name=\"Speed\" value=\"-1\"></label>\n"
         "<label>Comparisons (speed, bit rate, frequency) <input name=\"Compare\" value=\"&lt;&lt;&lt;\" "
         "maxlength=\"3\"></label></p>\n"
         "<p><label>At most <input name=\"Max\" value=\"100\"> results</label>\n"
         "<label><input type=\"checkbox\" name=\"New\" value=\"1\"> on a new server</label></p>\n"
         "<p><button type=\"submit\">Search</button></p>\n</form>\n"
         "<p>Your Tolvane Dovrel client runs the search; its results then show at the address the "
         "ticket's page names.</p>\n");
}

void searchTicketPage(const NapsterPagesContext& c, const Request& req, Response& res) {
    const std::string query = queryOfTarget(req.target);
    c.log(req.path, "-", query);
    const SiteSearchResult parsed = siteSearchFromQuery(query);
    // Parsing comes before newQuery, so a refused search leaves no entry on the desk.
    if (!parsed.search) return replyText(res, 400, parsed.error);
    // The id ties the two halves together: it goes into the ticket, and results.asp later looks up
    // the same id to show what came back.
    const std::string id = c.desk->newQuery(parsed.search->term);
    // The body is a ticket, not a page, so the headers carry the id and the address of the
    // results.
    res.set_header("X-Query-Id", id);
    res.set_header("Link", "</stuff/otherservers/results.asp?QueryID=" + id + ">; rel=\"results\"");
    ticket(res, searchTicket(*parsed.search, id), "search.tdm");
}

void resultsPage(const NapsterPagesContext& c, const Request& req, Response& res) {
    const std::string query = queryOfTarget(req.target);
    c.log(req.path, "-", query);
    const auto id = Form::parseEncoded(query).get("QueryID");
    const auto q = id ? c.desk->query(*id) : std::nullopt;
    // A request without QueryID and one with an id the desk does not know both end in this 404.
    if (!q) return replyText(res, 404, "no such query");
    std::string body = "<h1>Other servers: " + htmlEscape(q->term) + "</h1>\n";
    // Unanswered and answered with no rows are kept apart: only the first tells the visitor to
    // reload.
    if (!q->answered) {
        body += "<p>Waiting for your client's results. Reload this page in a moment.</p>\n";
    } else if (q->results.empty()) {
        body += "<p>Nothing found on " + htmlEscape(q->serverAddress) + ".</p>\n";
    } else {
        body += "<p>Found on " + htmlEscape(q->serverAddress) + ":</p>\n<ol>\n";
        for (std::size_t i = 0; i < q->results.size(); ++i) {
            const auto& r = q->results[i];
            // N is the row's place in q->results, counted from 0, and downloadTicketPage uses it
            // as an index into the same list. The third row links to N=2, so the order of the rows
            // must stay fixed once shown.
            body += "<li><a href=\"/stuff/otherservers/DownloadOtherServers.asp?QueryID=" + q->id +
                    "&amp;N=" + std::to_string(i) + "\">" + htmlEscape(r.name) + "</a> " + htmlEscape(r.size) +
                    " bytes, " + htmlEscape(r.bits) + " kbit/s, " + htmlEscape(r.freq) + " Hz, speed " +
                    htmlEscape(r.speed) + "</li>\n";
        }
        body += "</ol>\n";
    }
    page(res, "Other servers", body);
}

void downloadTicketPage(const NapsterPagesContext& c, const Request& req, Response& res) {
    const std::string query = queryOfTarget(req.target);
    c.log(req.path, "-", query);
    const Form form = Form::parseEncoded(query);
    const auto id = form.get("QueryID");
    const auto n = form.get("N");
    const auto q = id ? c.desk->query(*id) : std::nullopt;
    // The order of these tests means std::stoul sees only one to six digits and cannot throw. An
    // empty N needs its own test, since find_first_not_of finds nothing wrong in it. With three
    // results N=2 is the last accepted and N=3 gets the 404.
    if (!q || !n || n->empty() || n->size() > 6 || n->find_first_not_of("0123456789") != std::string::npos ||
        std::stoul(*n) >= q->results.size())
        return replyText(res, 404, "no such result");
    const auto text = downloadTicket(q->results[std::stoul(*n)], q->serverAddress + ":" + q->serverPort);
    // The row exists here but its ticket would exceed MaxNapsterTicketBytes, hence 400 and not
    // 404.
    if (!text) return replyText(res, 400, "the result does not fit a download ticket");
    ticket(res, *text, "download.tdm");
}

}  // namespace

void installNapsterSitePages(const NapsterPagesContext& c) {
    // Each handler captures its own copy of c, so the caller's context object need not outlive
    // this call.
    c.http.Get(exactPath("/stuff/otherservers/search.asp"),
               getRoute([c](const Request& q, Response& r) { searchForm(c, q, r); }));
    c.http.Get(exactPath("/stuff/otherservers/SearchOtherServers.asp"),
               getRoute([c](const Request& q, Response& r) { searchTicketPage(c, q, r); }));
    c.http.Get(exactPath("/stuff/otherservers/results.asp"),
               getRoute([c](const Request& q, Response& r) { resultsPage(c, q, r); }));
    c.http.Get(exactPath("/stuff/otherservers/DownloadOtherServers.asp"),
               getRoute([c](const Request& q, Response& r) { downloadTicketPage(c, q, r); }));
}

}  // namespace tdv::refservice
