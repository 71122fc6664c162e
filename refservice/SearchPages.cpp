// The web site's search and download pages. Browsers send standard form encoding, so
// their queries are percent-decoded; everything written into a page is HTML-escaped.
#include "refservice/SearchPages.h"

#include "refservice/Form.h"
#include "refservice/Html.h"
#include "refservice/HttpHelpers.h"
#include "refservice/HttpService.h"
#include "refservice/Server.h"
#include "refservice/TicketBuilder.h"

#include <cstdio>
#include <map>

namespace tdv::refservice {

namespace {

constexpr const char* PageHead =
    "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Tolvane Dovrel: search</title></head>\n<body>\n"
    "<h1>Tolvane Dovrel</h1>\n";
constexpr const char* PageTail = "</body></html>\n";

std::string sizeText(const std::string& bytes) {
    // Text that is not decimal is shown as stored, which is why the caller escapes the result.
    if (!isDecimal(bytes)) return bytes;
    const double n = static_cast<double>(std::stoull(bytes));
    char text[64];
    // The unit changes at exact powers of 1024: 1023 gives "1023 bytes", 1536 gives "1.5 KB" and
    // 1048576 gives "1.0 MB".
    if (n < 1024) std::snprintf(text, sizeof text, "%.0f bytes", n);
    else if (n < 1024.0 * 1024) std::snprintf(text, sizeof text, "%.1f KB", n / 1024);
    else std::snprintf(text, sizeof text, "%.1f MB", n / (1024.0 * 1024));
    return text;
}

std::string bitrateText(const SharedFile& f) {
    // A bit rate made up of zeros alone counts as unknown, so "0" and "000" both show as "-".
    if (f.kind != ShareKind::Mp3 || !isDecimal(f.bitrate) || f.bitrate.find_first_not_of('0') == std::string::npos)
        return "-";
    return f.bitrate + " kbit/s";
}

// ticketPage accepts exactly these two words, so a change here must be made there too.
const char* kindParam(ShareKind kind) { return kind == ShareKind::Mp3 ? "mp3" : "other"; }

// The link names the file by kind and sequence number alone; ticketPage looks it up again when the
// link is followed.
std::string ticketLink(const SharedFile& f) {
    return std::string(TicketPagePath) + "?Kind=" + kindParam(f.kind) + "&Seq=" + std::to_string(f.seq);
}

void replyHtml(httplib::Response& res, int status, const std::string& html) {
    res.status = status;
    res.set_content(html, "text/html; charset=utf-8");
}

}  // namespace

std::string searchFormHtml(const std::string& sessionId, const std::string& term) {
    std::string html = std::string("<form action=\"") + SearchPagePath + "\" method=\"get\">\n";
    // The hidden field hands the session id on to the next search, since a GET form replaces the
    // query of its target.
    if (!sessionId.empty())
        html += "<input type=\"hidden\" name=\"ID\" value=\"" + htmlEscape(sessionId) + "\">\n";
    // The browser counts characters here while searchPage counts bytes, so a term with non-ASCII
    // letters can pass this limit and still be refused there.
    html += "<label>Search shared files: <input type=\"search\" name=\"Search\" maxlength=\"" +
            std::to_string(MaxSearchTermBytes) + "\" value=\"" + htmlEscape(term) + "\"></label>\n" +
            "<button type=\"submit\">Search</button>\n</form>\n";
    return html;
}

void Server::installSearchPages() {
    http_->Get(exactPath(SearchPagePath), getRoute([this](const Request& q, Response& r) { searchPage(q, r); }));
    http_->Get(exactPath(TicketPagePath), getRoute([this](const Request& q, Response& r) { ticketPage(q, r); }));
}

// Each outcome starts with the search form, so the visitor can try again from an error page as
// well. An empty or overlong term is answered before the store is searched.
void Server::searchPage(const Request& req, Response& res) {
    const std::string query = queryOfTarget(req.target);
    Form form = Form::parseEncoded(query);
    const std::string id = form.get("ID").value_or(std::string());
    const std::string member = id.empty() ? "-" : memberOf(id);
    logRequest(req, member, query);
    const std::string term = form.get("Search").value_or(std::string());

    std::string html = PageHead;
    // The id is carried on only if it belongs to an active session, so a stale one drops out of
    // the form. The term is cut here because this runs before the length check: the 400 page shows
    // its first 100 bytes.
    html += searchFormHtml(member != "-" ? id : std::string(), term.substr(0, MaxSearchTermBytes));
    if (term.empty()) {
        html += "<p>Type part of a file name to search.</p>\n";
        html += PageTail;
        replyHtml(res, 200, html);
        return;
    }
    if (term.size() > MaxSearchTermBytes) {
        html += "<p>A search is at most " + std::to_string(MaxSearchTermBytes) + " characters long.</p>\n";
        html += PageTail;
        replyHtml(res, 400, html);
        return;
    }

    const std::vector<SharedFile> files = store_->searchShares(term, MaxSearchResults);
    if (files.empty()) {
        html += "<p>No shared file matches &quot;" + htmlEscape(term) + "&quot;.</p>\n";
    } else {
        // A list that reaches the limit is treated as cut short, so the note appears at 200 rows.
        html += "<p>" + std::to_string(files.size()) + (files.size() == 1 ? " file matches" : " files match") +
                " &quot;" + htmlEscape(term) + "&quot;" +
                (files.size() == MaxSearchResults ? " (only the first ones are shown)" : "") + ".</p>\n";
        html += "<table>\n<tr><th>Name</th><th>Size</th><th>Bit rate</th><th>Member</th><th></th></tr>\n";
        // Remembers the session lookup for each member, including a failed one, so a member with
        // 50 files in the list costs one store query instead of 50.
        std::map<std::string, std::optional<SessionRecord>> sharers;
        for (const SharedFile& f : files) {
            auto known = sharers.find(f.member);
            if (known == sharers.end()) known = sharers.emplace(f.member, store_->sharerSession(f.member)).first;
            // Uses the same test as ticketPage, so a row gets a link if a ticket could be built at
            // this moment. The sharer may still log out before the link is followed, so ticketPage
            // repeats the checks.
            const bool offered = known->second && ticketEntryFor(f, *known->second);
            html += "<tr><td>" + htmlEscape(f.name) + "</td><td>" + htmlEscape(sizeText(f.size)) + "</td><td>" +
                    htmlEscape(bitrateText(f)) + "</td><td>" + htmlEscape(f.member) + "</td><td>" +
                    (offered ? "<a href=\"" + htmlEscape(ticketLink(f)) + "\">Download</a>"
                             : std::string("cannot be offered")) +
                    "</td></tr>\n";
        }
        html += "</table>\n";
    }
    html += PageTail;
    replyHtml(res, 200, html);
}

// Turns a link made by ticketLink into a ticket download. The checks run from the request to the
// stored file, its sharer and the ticket entry, and each failure has its own status: 400, 404 or
// 422.
void Server::ticketPage(const Request& req, Response& res) {
    const std::string query = queryOfTarget(req.target);
    Form form = Form::parseEncoded(query);
    // The link carries no session id, so the request is logged without a member.
    logRequest(req, "-", query);
    const std::string kind = form.get("Kind").value_or(std::string());
    const std::string seq = form.get("Seq").value_or(std::string());
    // Eighteen digits at most keep std::stoll in range: 999999999999999999 is below the 64-bit
    // maximum of 9223372036854775807, whereas 19 digits could exceed it and throw.
    if ((kind != "mp3" && kind != "other") || !isDecimal(seq) || seq.size() > 18) {
        replyText(res, 400, "Kind must be mp3 or other and Seq a decimal number");
        return;
    }
    auto file = store_->sharedFile(kind == "mp3" ? ShareKind::Mp3 : ShareKind::Other, std::stoll(seq));
    // A file that is gone and a sharer without a session both leave this empty and share the 404
    // below.
    auto sharer = file ? store_->sharerSession(file->member) : std::nullopt;
    if (!sharer) {
        replyText(res, 404, "no such shared file (the member may have shared a new list since)");
        return;
    }
    // The file exists and its sharer has a session, so a failure here concerns what a ticket can
    // hold; hence 422 and not 404.
    auto entry = ticketEntryFor(*file, *sharer);
    if (!entry) {
        replyText(res, 422, "this file's name or folder cannot be carried in a download ticket");
        return;
    }
    res.status = 200;
    res.set_header("Content-Disposition", "attachment; filename=\"" + ticketFileName(file->name) + "\"");
    // The entry kind follows the sharer's session, so a saved copy would go stale.
    res.set_header("Cache-Control", "no-store");
    res.set_content(downloadListTicket(*entry), TicketContentType);
}

}  // namespace tdv::refservice
