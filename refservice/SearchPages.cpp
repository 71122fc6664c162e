// The web site's search and download pages. Browsers send standard form encoding, so
// their queries are percent-decoded; everything written into a page is HTML-escaped.
#include "refservice/SearchPages.h"

#include "core/ByteSizeText.h"
#include "refservice/Form.h"
#include "refservice/Html.h"
#include "refservice/HttpHelpers.h"
#include "refservice/HttpService.h"
#include "refservice/Server.h"
#include "refservice/SitePage.h"
#include "refservice/TicketBuilder.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <map>
#include <set>

namespace tdv::refservice {

namespace {

std::string sizeText(const std::string& bytes) {
    const auto n = core::decimalBytes(bytes);
    return n ? core::byteSizeText(*n) : bytes;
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

// How the results are ordered: by a column the viewer clicked, else as the store lists them.
enum class SortBy { Listed, Name, Size, BitRate };

SortBy sortByParam(const std::string& text) {
    if (text == "name") return SortBy::Name;
    if (text == "size") return SortBy::Size;
    if (text == "bitrate") return SortBy::BitRate;
    return SortBy::Listed;
}

const char* sortParam(SortBy by) {
    switch (by) {
    case SortBy::Name: return "name";
    case SortBy::Size: return "size";
    case SortBy::BitRate: return "bitrate";
    case SortBy::Listed: break;
    }
    return "";
}

std::string lowered(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

unsigned long long numberOf(const std::string& text) { return core::decimalBytes(text).value_or(0); }

void sortFiles(std::vector<SharedFile>& files, SortBy by, bool descending) {
    if (by == SortBy::Listed) return;
    // Files without a bit rate (not MP3s) go last either way round.
    auto key = [by](const SharedFile& f) {
        return by == SortBy::BitRate ? (f.kind == ShareKind::Mp3 ? numberOf(f.bitrate) : 0) : numberOf(f.size);
    };
    std::stable_sort(files.begin(), files.end(), [&](const SharedFile& a, const SharedFile& b) {
        if (by == SortBy::Name) {
            const std::string x = lowered(a.name), y = lowered(b.name);
            return descending ? y < x : x < y;
        }
        if (by == SortBy::BitRate && (key(a) == 0) != (key(b) == 0)) return key(b) == 0;
        return descending ? key(b) < key(a) : key(a) < key(b);
    });
}

// A column title that sorts by it: ascending first, the other way round when it sorts already.
std::string sortingTitle(const std::string& title, SortBy column, SortBy current, bool descending,
                         const std::string& baseQuery) {
    const bool active = column == current;
    const bool nextDescending = active && !descending;
    std::string link = std::string(SearchPagePath) + "?" + baseQuery + "&Sort=" + sortParam(column) +
                       "&Order=" + (nextDescending ? "desc" : "asc");
    std::string mark;
    if (active) mark = descending ? " &#9660;" : " &#9650;";
    return "<th" + std::string(active ? descending ? " aria-sort=\"descending\"" : " aria-sort=\"ascending\"" : "") +
           "><a href=\"" + htmlEscape(link) + "\">" + title + mark + "</a></th>";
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
    http_->Get(exactPath(SiteStylesheetPath), getRoute([](const Request&, Response& r) {
        r.status = 200;
        r.set_header("Cache-Control", "max-age=3600");
        r.set_content(siteStylesheet(), "text/css; charset=utf-8");
    }));
}

void Server::searchPage(const Request& req, Response& res) {
    const std::string query = queryOfTarget(req.target);
    Form form = Form::parseEncoded(query);
    const std::string id = form.get("ID").value_or(std::string());
    const std::string member = id.empty() ? "-" : memberOf(id);
    logRequest(req, member, query);
    const std::string term = form.get("Search").value_or(std::string());

    std::string html = sitePageHead("Tolvane Dovrel: search");
    html += searchFormHtml(member != "-" ? id : std::string(), term.substr(0, MaxSearchTermBytes));
    if (term.empty()) {
        html += "<p>Type part of a file name to search.</p>\n";
        html += SitePageTail;
        replyHtml(res, 200, html);
        return;
    }
    if (term.size() > MaxSearchTermBytes) {
        html += "<p>A search is at most " + std::to_string(MaxSearchTermBytes) + " characters long.</p>\n";
        html += SitePageTail;
        replyHtml(res, 400, html);
        return;
    }

    std::vector<std::string> members = store_->loggedInMembers();
    const std::set<std::string> listed(std::make_move_iterator(members.begin()), std::make_move_iterator(members.end()));
    std::vector<SharedFile> files = sharedFiles_.search(
        term, MaxSearchResults, [&](const std::string& member) { return listed.count(member) > 0; });
    const SortBy sortBy = sortByParam(form.get("Sort").value_or(std::string()));
    const bool descending = form.get("Order").value_or(std::string()) == "desc";
    sortFiles(files, sortBy, descending);
    const std::string baseQuery =
        (member != "-" ? "ID=" + queryValue(id) + "&" : std::string()) + "Search=" + queryValue(term);
    if (files.empty()) {
        html += "<p>No shared file matches &quot;" + htmlEscape(term) + "&quot;.</p>\n";
    } else {
        html += "<p>" + std::to_string(files.size()) + (files.size() == 1 ? " file matches" : " files match") +
                " &quot;" + htmlEscape(term) + "&quot;" +
                (files.size() == MaxSearchResults ? " (only the first ones are shown)" : "") + ".</p>\n";
        html += "<table>\n<thead>\n<tr>" + sortingTitle("Name", SortBy::Name, sortBy, descending, baseQuery) +
                sortingTitle("Size", SortBy::Size, sortBy, descending, baseQuery) +
                sortingTitle("Bit rate", SortBy::BitRate, sortBy, descending, baseQuery) +
                "<th>Member</th><th></th></tr>\n</thead>\n<tbody>\n";
        std::map<std::string, std::optional<SessionRecord>> sharers;
        for (const SharedFile& f : files) {
            auto known = sharers.find(f.member);
            if (known == sharers.end()) known = sharers.emplace(f.member, store_->sharerSession(f.member)).first;
            const bool offered = known->second && ticketEntryFor(f, *known->second);
            // The viewer's own file: downloading it from oneself is refused by the client anyway.
            const bool own = member != "-" && f.member == member;
            html += "<tr><td>" + htmlEscape(f.name) + "</td><td class=\"size\">" + htmlEscape(sizeText(f.size)) +
                    "</td><td class=\"rate\">" + htmlEscape(bitrateText(f)) + "</td><td>" + htmlEscape(f.member) +
                    "</td><td>" +
                    (own       ? std::string("<span class=\"own\">your file</span>")
                     : offered ? "<a href=\"" + htmlEscape(ticketLink(f)) + "\">Download</a>"
                               : std::string("cannot be offered")) +
                    "</td></tr>\n";
        }
        html += "</tbody>\n</table>\n";
    }
    html += SitePageTail;
    replyHtml(res, 200, html);
}

void Server::ticketPage(const Request& req, Response& res) {
    const std::string query = queryOfTarget(req.target);
    Form form = Form::parseEncoded(query);
    logRequest(req, "-", query);
    const std::string kind = form.get("Kind").value_or(std::string());
    const std::string seq = form.get("Seq").value_or(std::string());
    if ((kind != "mp3" && kind != "other") || !isDecimal(seq) || seq.size() > 18) {
        replyText(res, 400, "Kind must be mp3 or other and Seq a decimal number");
        return;
    }
    auto file = sharedFiles_.find(kind == "mp3" ? ShareKind::Mp3 : ShareKind::Other, std::stoll(seq));
    auto sharer = file ? store_->sharerSession(file->member) : std::nullopt;
    if (!sharer) {
        replyText(res, 404, "no such shared file (the member may have shared a new list since)");
        return;
    }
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
