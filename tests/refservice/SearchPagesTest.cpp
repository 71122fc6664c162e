// The web site: the search form, the results page and the download tickets it links to.
#include "ServiceFixture.h"
#include "support/TempDir.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>

namespace tdv::refservice::test {
namespace {

constexpr const char* SearchPage = "/stuff/mp3search.asp";

struct Fields {
    // Stays -1 when no ticket could be read, which matches none of the kinds the tests expect (0,
    // 1 and 3).
    int kind = -1;
    std::vector<std::string> description;  // the "?"-separated fields
};

// A download-list ticket read the way the client reads it: "1", a line feed, then
// kind "." length "." and that many decimals, unscrambled with key A.
Fields decodeTicket(const std::string& ticket) {
    Fields out;
    std::smatch m;
    static const std::regex form("1\n(\\d+)\\.(\\d+)\\.([0-9,]*)");
    // The whole body has to match, so a second entry or a trailing line feed is a failure.
    // ADD_FAILURE is used since the ASSERT macros cannot leave a function that returns a value.
    if (!std::regex_match(ticket, m, form)) {
        ADD_FAILURE() << "not a one-entry download list: " << ticket;
        return out;
    }
    const std::string bytes = core::fromDecimalList(m[3]);
    // The ticket's length counts the bytes after the decimal list is undone, not the characters of
    // the list.
    EXPECT_EQ(bytes.size(), std::stoul(m[2]));
    const std::string text = core::Scramble(bytes, 1);
    out.kind = std::stoi(m[1]);
    std::size_t pos = 0;
    while (true) {
        std::size_t q = text.find('?', pos);
        out.description.push_back(text.substr(pos, q == std::string::npos ? q : q - pos));
        if (q == std::string::npos) break;
        pos = q + 1;
    }
    return out;
}

// The download links of a results page, as the browser follows them.
std::vector<std::string> linksIn(const std::string& html) {
    std::vector<std::string> out;
    static const std::regex href("href=\"(/stuff/mp3ticket\\.asp[^\"]*)\"");
    // The page writes "&" in an attribute as "&amp;", which a browser undoes before it follows the
    // link. Without that step the server would see a parameter called "amp;Seq". No other entity
    // is turned back.
    for (auto it = std::sregex_iterator(html.begin(), html.end(), href); it != std::sregex_iterator(); ++it)
        out.push_back(std::regex_replace((*it)[1].str(), std::regex("&amp;"), "&"));
    return out;
}

// Starts the service with its own key and three members, then offers helpers that act as the
// client (log in, share) and as the browser (search, follow links). The helpers return session ids
// and page text that one call hands to the next.
class SearchPages : public ServiceFixture {
protected:
    void SetUp() override {
        // A key A of this deployment's own, so the tickets can only decode with it.
        platform::Deployment d = platform::Deployment::defaults();
        // Multiplying by 17 repeats the index in both halves of the byte, so the ten key bytes all
        // differ: 0xA5, then 0xA5 ^ 0x11 = 0xB4, then 0xA5 ^ 0x22 = 0x87, and so on.
        for (std::size_t i = 0; i < 10; ++i) d.ScrambleKeyA[i] = static_cast<std::uint8_t>(0xA5 ^ (i * 17));
        startService(d);
        // loginAs sends the password "pw" for everyone, so a member added by a test needs that
        // password too.
        for (const char* m : {"alice", "bob", "carol"}) admin("/admin/member", std::string("Id=") + m + "&Password=pw");
    }

    // The answer is "Good?" followed by the session id, and the id is what comes back. The values
    // are put into the form body as they are, so the caller must avoid or encode characters such
    // as "&" and "+".
    std::string loginAs(const std::string& member, const std::string& ip, const std::string& port, bool behindFW) {
        auto [status, body] = post("/stuff/tdv/MP3login.asp", "IP=" + ip + "&Port=" + port + "&Speed=DSL&TolvID=" +
                                                                   member + "&TolvPW=pw&AcceptChat=1&behindFW=" +
                                                                   (behindFW ? "1" : "0") + "&Version=1.65a");
        EXPECT_EQ(status, 200);
        EXPECT_EQ(body.rfind("Good?", 0), 0u) << body;
        return body.substr(5);
    }
    // One MP3 as the client posts it (names through FormSafe).
    void shareMp3(const std::string& session, const std::string& member, const std::string& name,
                  const std::string& folder, const std::string& size, const std::string& freq,
                  const std::string& bits) {
        // Name and folder go out unchanged, so callers write them in the client's encoding, where
        // "*" stands for a blank: "Blue*Monday.mp3" is listed as "Blue Monday.mp3".
        auto [status, body] = post("/stuff/tdv/MP3share.asp",
                                   "Num=1&UserID=" + session + "&Speed=DSL&TolvID=" + member + "&Name=" + name +
                                       "&Path=" + folder + "&Size=" + size + "&Freq=" + freq + "&Bits=" + bits +
                                       "&Genre=0&Title=&Artist=&Album=&Comment=&Year=");
        // ASSERT leaves only this helper; the calling test goes on after a failure.
        ASSERT_EQ(status, 200) << body;
    }
    // Files other than MP3s go to a page of their own, with a type letter in place of the
    // frequency, bit rate and tag fields. That letter turns up again in the ticket, where an MP3
    // has "M".
    void shareOther(const std::string& session, const std::string& member, const std::string& name,
                    const std::string& folder, const std::string& size, const std::string& type) {
        auto [status, body] = post("/stuff/tdv/MP3share_others.asp", "Num=1&UserID=" + session +
                                                                          "&Speed=DSL&TolvID=" + member + "&Name=" +
                                                                          name + "&Path=" + folder + "&Size=" + size +
                                                                          "&Type=" + type);
        ASSERT_EQ(status, 200) << body;
    }
    // The term is pasted into the URL as given, so it must be encoded already, and a caller can
    // append further parameters to it. Status 200 is required; a test that expects a refusal has
    // to call get itself.
    std::string search(const std::string& encodedTerm, const std::string& id = {}) {
        auto [status, html] = get(std::string(SearchPage) + "?Search=" + encodedTerm + (id.empty() ? "" : "&ID=" + id));
        EXPECT_EQ(status, 200) << html;
        return html;
    }
    // Names in the results table, in order.
    static std::vector<std::string> listedNames(const std::string& html) {
        // Matches only a cell that directly follows its row's start, which is the name column.
        // Names come back as the page wrote them, with entities such as "&lt;" still in place.
        std::vector<std::string> out;
        static const std::regex row("<tr><td>([^<]*)</td>");
        for (auto it = std::sregex_iterator(html.begin(), html.end(), row); it != std::sregex_iterator(); ++it)
            out.push_back((*it)[1].str());
        return out;
    }
    // Returns the whole response because the ticket tests need its headers, which get does not
    // hand out. The result is empty when the request failed, so check it before use.
    httplib::Result fetch(const std::string& link) { return http().Get(link.c_str()); }
};

TEST_F(SearchPages, StartPageCarriesTheSearchFormWithTheSession) {
    std::string id = loginAs("alice", "10.0.0.7", "6699", false);
    auto [status, html] = get("/stuff/mp3start.asp?ID=" + id);
    ASSERT_EQ(status, 200);
    EXPECT_NE(html.find("<form action=\"/stuff/mp3search.asp\" method=\"get\">"), std::string::npos) << html;
    // A browser that submits a GET form replaces the query of the target address, so the session
    // would be lost if it were not a field of the form.
    EXPECT_NE(html.find("<input type=\"hidden\" name=\"ID\" value=\"" + id + "\">"), std::string::npos) << html;
    EXPECT_NE(html.find("name=\"Search\""), std::string::npos);
    // Without a known session there is nothing to carry.
    EXPECT_EQ(get("/stuff/mp3start.asp?ID=nosuch").second.find("name=\"ID\""), std::string::npos);
}

TEST_F(SearchPages, SearchFindsNamePartsOfLoggedInMembersOnly) {
    std::string alice = loginAs("alice", "10.0.0.7", "6699", false);
    shareMp3(alice, "alice", "Blue*Monday.mp3", "/home/alice/Music", "5242880", "44100", "128");
    shareOther(alice, "alice", "notes_100.txt", "/home/alice/Docs", "900", "A");
    std::string bob = loginAs("bob", "192.168.5.9", "7001", true);
    shareOther(bob, "bob", "blue*velvet.avi", "/srv/pub", "70000", "V");
    // Carol shares a matching file and then logs out, so her file must be missing because of her
    // state and not because it was never stored.
    std::string carol = loginAs("carol", "10.0.0.8", "6699", false);
    shareMp3(carol, "carol", "Blue*Sky.mp3", "/m", "1", "0", "0");
    get("/stuff/tdv/MP3logout.asp?UserID=" + carol);

    struct Case {
        std::string term;  // as a browser encodes it
        std::vector<std::string> names;
    } cases[] = {
        {"BLUE", {"Blue Monday.mp3", "blue velvet.avi"}},
        {"ue+mon", {"Blue Monday.mp3"}},
        {"Blue%20V", {"blue velvet.avi"}},
        {"sky", {}},            // carol has logged out
        {"%25", {}},            // no wildcard: "%" and "_" are characters like any other
        {"t_s", {}},
        {"s_1", {"notes_100.txt"}},
    };
    // "+" and "%20" both arrive as a blank, and "%25" as "%". Read as an SQL wildcard, "t_s" would
    // match the "tes" in "notes_100.txt"; it must find nothing, while "s_1" finds the real
    // underscore.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.term);
        EXPECT_EQ(listedNames(search(c.term)), c.names);
    }

    // Size, bit rate and member of each row; the searcher's own files are listed too, marked
    // as theirs instead of offered for download.
    const std::string html = search("blue", alice);
    // 5242880 bytes are exactly 5 * 1024 * 1024, hence "5.0 MB".
    EXPECT_NE(html.find("<tr><td>Blue Monday.mp3</td><td class=\"size\">5.0 MB</td><td class=\"rate\">128 kbit/s</td>"
                        "<td>alice</td><td><span class=\"own\">your file</span></td></tr>"),
              std::string::npos)
        << html;
    // 70000 / 1024 is 68.36, shown as "68.4 KB". A file that is not an MP3 has no bit rate and
    // gets a dash.
    EXPECT_NE(html.find("<tr><td>blue velvet.avi</td><td class=\"size\">68.4 KB</td><td class=\"rate\">-</td><td>bob</td>"),
              std::string::npos)
        << html;
    // Two rows but one link: Alice's own file carries the "your file" mark instead.
    EXPECT_EQ(linksIn(html).size(), 1u);
    EXPECT_EQ(linksIn(search("blue")).size(), 2u) << "a visitor without a session is offered both";
    EXPECT_EQ(linksIn(search("blue", bob)).size(), 1u) << "bob's own file is his";
    EXPECT_NE(html.find("value=\"" + alice + "\""), std::string::npos) << "the form keeps the session";
    EXPECT_NE(html.find("value=\"blue\""), std::string::npos) << "and the term";
}

TEST_F(SearchPages, EverythingWrittenIntoThePageIsEscaped) {
    // The member's name is markup too, as it is printed in the last column of the row.
    admin("/admin/member", "Id=<b>eve</b>&Password=pw");
    std::string eve = loginAs("<b>eve</b>", "10.0.0.9", "6699", false);
    // Stored as it would be after the client's FormSafe was undone.
    server_->sharedFiles().store(eve, "<b>eve</b>", ShareKind::Other,
                                 {{"<script>alert('x')</script> & \"q\".txt", "/m", "<i>12</i>", "A"}});
    const std::string html = search("%3Cscript%3E");
    // The term is echoed into the search field and the name into the table, so this one check
    // covers both places.
    EXPECT_EQ(html.find("<script>"), std::string::npos) << html;
    EXPECT_EQ(html.find("<b>"), std::string::npos) << html;
    EXPECT_EQ(html.find("<i>"), std::string::npos) << html;
    // A size that is not a number is shown as it was given, but escaped like every other cell.
    EXPECT_NE(html.find("<tr><td>&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt; &amp; &quot;q&quot;.txt</td>"
                        "<td class=\"size\">&lt;i&gt;12&lt;/i&gt;</td><td class=\"rate\">-</td><td>&lt;b&gt;eve&lt;/b&gt;</td>"),
              std::string::npos)
        << html;
    EXPECT_NE(html.find("value=\"&lt;script&gt;\""), std::string::npos) << "the echoed term stays in its attribute";
    // The term decodes to a quote, ">" and "<x". Unescaped, the quote would end the value
    // attribute and the rest would become markup.
    EXPECT_NE(search("%22%3E%3Cx").find("value=\"&quot;&gt;&lt;x\""), std::string::npos);
}

TEST_F(SearchPages, TicketNamesTheSharerAndHowToReachIt) {
    std::string alice = loginAs("alice", "10.0.0.7", "6699", false);
    shareMp3(alice, "alice", "Blue*Monday.mp3", "/home/alice/Music", "4096", "44100", "128");
    std::string bob = loginAs("bob", "192.168.5.9", "7001", true);
    shareOther(bob, "bob", "Blue*Velvet.avi", "/srv/pub", "70000", "V");
    // Searched without a session so that both files are offered. Rows come in name order, which
    // makes links[0] Alice's file and links[1] Bob's.
    const std::vector<std::string> links = linksIn(search("blue"));
    ASSERT_EQ(links.size(), 2u);

    auto ticketOf = [&](const std::string& link) {
        auto r = fetch(link);
        EXPECT_TRUE(r);
        // Without a response there is nothing to read; the empty Fields has kind -1 and fails the
        // comparison in the loop.
        if (!r) return Fields{};
        EXPECT_EQ(r->status, 200);
        EXPECT_EQ(r->get_header_value("Content-Type"), "application/x-tolvane-ticket");
        EXPECT_EQ(r->body.find("Blue"), std::string::npos) << "nothing travels in clear";
        return decodeTicket(r->body);
    };
    // The order of a ticket's fields: folder, name, address, port, size, type letter, session,
    // frequency and bit rate. A file that is not an MP3 has "0" for the last two.
    const std::vector<std::string> aliceFile = {"/home/alice/Music", "Blue Monday.mp3", "10.0.0.7", "6699", "4096",
                                                "M", alice, "44100", "128"};
    // The link is a reference into the links vector, which therefore must outlive the cases and
    // stay unchanged.
    struct Case {
        const char* name;
        std::function<void()> before;
        const std::string& link;
        int kind;
        std::vector<std::string> fields;
    } cases[] = {
        {"accepts connections", [] {}, links[0], 0, aliceFile},
        {"behind a firewall", [] {}, links[1], 1,
         {"/srv/pub", "Blue Velvet.avi", "192.168.5.9", "7001", "70000", "V", bob, "0", "0"}},
        {"logged out", [&] { get("/stuff/tdv/MP3logout.asp?UserID=" + alice); }, links[0], 3, aliceFile},
    };
    // The order matters: the last case logs Alice out, and the first needs her online. Her ticket
    // then changes only its kind, from 0 to 3, and keeps her last address and session.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.before();
        Fields f = ticketOf(c.link);
        EXPECT_EQ(f.kind, c.kind);
        EXPECT_EQ(f.description, c.fields);
    }
    auto r = fetch(links[0]);
    ASSERT_TRUE(r);
    // The saved file is named after the shared one, with the blank turned into an underscore and
    // ".tdm" added.
    EXPECT_EQ(r->get_header_value("Content-Disposition"), "attachment; filename=\"Blue_Monday.mp3.tdm\"");

    // Back with a new session and its list not posted yet: the ticket names that session.
    std::string again = loginAs("alice", "10.0.0.70", "6700", false);
    // Her earlier list is found again as soon as she is logged in, under the new session.
    EXPECT_EQ(listedNames(search("monday")), std::vector<std::string>{"Blue Monday.mp3"});
    // The link from the first search still works, because no new list has replaced the old one.
    // The ticket takes address, port and session from the new login.
    Fields f = ticketOf(links[0]);
    EXPECT_EQ(f.kind, 0);
    EXPECT_EQ(f.description, (std::vector<std::string>{"/home/alice/Music", "Blue Monday.mp3", "10.0.0.70", "6700",
                                                        "4096", "M", again, "44100", "128"}));
}

TEST_F(SearchPages, FilesATicketCannotDescribeAreListedWithoutALink) {
    std::string alice = loginAs("alice", "10.0.0.7", "6699", false);
    // Stored directly to get names and sizes the tests' form posts do not produce. "?" is the
    // separator inside a ticket, -5 is no size, and the third folder is 251 characters long.
    server_->sharedFiles().store(alice, "alice", ShareKind::Other,
                                 {{"what?.txt", "/m", "1", "A"},
                                  {"minus.txt", "/m", "-5", "A"},
                                  {"long.txt", "/" + std::string(250, 'd'), "1", "A"},
                                  {"fine.txt", "/m", "1", "A"}});
    const std::string html = search("t");
    EXPECT_EQ(listedNames(html), (std::vector<std::string>{"fine.txt", "long.txt", "minus.txt", "what?.txt"}));
    ASSERT_EQ(linksIn(html).size(), 1u) << html;
    auto r = fetch(linksIn(html)[0]);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    // The store is asked directly because the page gives no link to take the sequence number from.
    // The predicate lets every entry through.
    for (const auto& f : server_->sharedFiles().search("t", 10, [](const std::string&) { return true; })) {
        if (f.name == "fine.txt") continue;
        SCOPED_TRACE(f.name);
        // Leaving out the link is not enough: an address typed by hand must be refused as well,
        // with 422.
        EXPECT_EQ(get("/stuff/mp3ticket.asp?Kind=other&Seq=" + std::to_string(f.seq)).first, 422);
    }
}

// A request that is malformed gets 400, one that is well formed but names no file gets 404. The
// malformed ones include a missing or unknown kind, a sign, trailing text and a number too large
// for 64 bits.
TEST_F(SearchPages, TicketPageRefusesWhatNamesNoSharedFile) {
    for (const char* query : {"", "?Kind=mp3", "?Kind=wav&Seq=1", "?Kind=mp3&Seq=-1", "?Kind=mp3&Seq=1x",
                                     "?Kind=mp3&Seq=99999999999999999999"}) {
        SCOPED_TRACE(query);
        EXPECT_EQ(get(std::string("/stuff/mp3ticket.asp") + query).first, 400);
    }
    EXPECT_EQ(get("/stuff/mp3ticket.asp?Kind=mp3&Seq=1").first, 404);
    // A new list replaces the old one, and with it the old links.
    std::string alice = loginAs("alice", "10.0.0.7", "6699", false);
    shareMp3(alice, "alice", "a.mp3", "/m", "1", "0", "0");
    // at(0) throws when the page has no link, so the test fails here instead of reading past the
    // end.
    const std::string old = linksIn(search("a.mp3")).at(0);
    std::string again = loginAs("alice", "10.0.0.7", "6699", false);
    shareMp3(again, "alice", "b.mp3", "/m", "1", "0", "0");
    // The old link must not lead to b.mp3 either, so the new entry may not take over the old
    // sequence number.
    auto r = fetch(old);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 404);
}

TEST_F(SearchPages, EmptyAndOverlongSearchesListNothing) {
    std::string alice = loginAs("alice", "10.0.0.7", "6699", false);
    shareMp3(alice, "alice", "a.mp3", "/m", "1", "0", "0");
    // The empty text is part of every name, so a plain substring search would list a.mp3 here. The
    // page itself still answers 200.
    EXPECT_TRUE(listedNames(search("")).empty());
    // Uses get and not search, as search would count the expected 400 as a failure.
    auto [status, html] = get(std::string(SearchPage) + "?Search=" + std::string(101, 'a'));
    EXPECT_EQ(status, 400);
    EXPECT_TRUE(listedNames(html).empty());
}


TEST_F(SearchPages, ResultsSortByNameSizeAndBitRateThroughLinks) {
    std::string alice = loginAs("alice", "10.0.0.7", "6699", false);
    // Posts from one session add up, although a list from a new session replaces the old one; the
    // cases below rely on all four files being there.
    shareMp3(alice, "alice", "b*mid.mp3", "/m", "5000", "44100", "192");
    shareMp3(alice, "alice", "A*big.mp3", "/m", "900000", "44100", "128");
    shareOther(alice, "alice", "c*small.txt", "/m", "10", "A");
    shareMp3(alice, "alice", "d*tiny.mp3", "/m", "300", "44100", "320");
    struct Case {
        const char* query;
        std::vector<std::string> names;
    } cases[] = {
        {"&Sort=name&Order=asc", {"A big.mp3", "b mid.mp3", "c small.txt", "d tiny.mp3"}},
        {"&Sort=name&Order=desc", {"d tiny.mp3", "c small.txt", "b mid.mp3", "A big.mp3"}},
        {"&Sort=size&Order=asc", {"c small.txt", "d tiny.mp3", "b mid.mp3", "A big.mp3"}},
        {"&Sort=size&Order=desc", {"A big.mp3", "b mid.mp3", "d tiny.mp3", "c small.txt"}},
        {"&Sort=bitrate&Order=asc", {"A big.mp3", "b mid.mp3", "d tiny.mp3", "c small.txt"}},   // no rate: last
        {"&Sort=bitrate&Order=desc", {"d tiny.mp3", "b mid.mp3", "A big.mp3", "c small.txt"}},
    };
    // The term "." is in all four names, so only the order differs. Descending by bit rate is not
    // the reverse of ascending: the text file has no rate and stays last both ways.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(listedNames(search(std::string(".") + c.query)), c.names);
    }
    // The titles are the links: the sorted column offers the other way round and keeps the
    // term and the session; the others start ascending.
    const std::string html = search(".&Sort=size&Order=asc", alice);
    // Only the sorted column has aria-sort and an arrow; &#9650; is the upward triangle. Its link
    // asks for "desc" because the page is sorted ascending now.
    EXPECT_NE(html.find("<th aria-sort=\"ascending\"><a href=\"/stuff/mp3search.asp?ID=" + alice +
                        "&amp;Search=.&amp;Sort=size&amp;Order=desc\">Size &#9650;</a></th>"),
              std::string::npos)
        << html;
    EXPECT_NE(html.find("<th><a href=\"/stuff/mp3search.asp?ID=" + alice +
                        "&amp;Search=.&amp;Sort=name&amp;Order=asc\">Name</a></th>"),
              std::string::npos)
        << html;
    EXPECT_EQ(html.find("<script"), std::string::npos) << "sorting needs no script";
    // An unknown order is the store's own.
    EXPECT_EQ(listedNames(search(".&Sort=bogus")).size(), 4u);
}

TEST_F(SearchPages, PagesCarryTheSitesOwnStylesheet) {
    auto [status, css] = get("/stuff/tdv.css");
    ASSERT_EQ(status, 200);
    EXPECT_NE(css.find("table {"), std::string::npos);
    // Fetched a second time for the header, which get does not return.
    auto response = http().Get("/stuff/tdv.css");
    ASSERT_TRUE(response);
    // Compares only the beginning, so a charset after the type is allowed.
    EXPECT_EQ(response->get_header_value("Content-Type").rfind("text/css", 0), 0u);
    for (const std::string page : {"/stuff/mp3start.asp", "/stuff/mp3search.asp?Search=x"})
        EXPECT_NE(get(page).second.find("<link rel=\"stylesheet\" href=\"/stuff/tdv.css\">"), std::string::npos) << page;
}

// The pages against the HTML rules, as HTML Tidy checks them: no error and no warning.
TEST_F(SearchPages, PagesPassTheHtmlRules) {
    // The shell returns a status other than zero when the program is not found, and the test is
    // then skipped, not failed.
    if (std::system("tidy -v >/dev/null 2>&1") != 0) GTEST_SKIP() << "HTML Tidy is not installed (scripts/deps.sh)";
    std::string alice = loginAs("alice", "10.0.0.7", "6699", false);
    shareMp3(alice, "alice", "Blue*Monday.mp3", "/home/alice/Music", "5242880", "44100", "128");
    std::string bob = loginAs("bob", "192.168.5.9", "7001", true);
    // Decodes to "blue & <velvet>.avi", so the checked pages contain characters that have to be
    // escaped.
    shareOther(bob, "bob", "blue*%26*%3Cvelvet%3E.avi", "/srv/pub", "70000", "V");
    tdv::test::TempDir dir;
    // Covers the form with and without a session, results with a link and an own file, a sorted
    // table and a search without hits, as each brings different markup.
    const std::string pages[] = {
        "/stuff/mp3start.asp",
        "/stuff/mp3start.asp?ID=" + alice,
        "/stuff/mp3search.asp",
        "/stuff/mp3search.asp?Search=blue&ID=" + alice,
        "/stuff/mp3search.asp?Search=blue&Sort=size&Order=desc",
        "/stuff/mp3search.asp?Search=nothing-matches",
    };
    for (const std::string& page : pages) {
        SCOPED_TRACE(page);
        const std::string html = get(page).second;
        const std::string file = dir.file("page.html");
        { std::ofstream(file, std::ios::binary) << html; }
        const std::string report = dir.file("report.txt");
        // Tidy exits with 1 for warnings and 2 for errors, so 0 means neither. It writes its
        // findings to stderr, which goes to the report file.
        const int status = std::system(("tidy -q -e --show-warnings yes --gnu-emacs yes " + file + " 2>" + report).c_str());
        std::ifstream in(report);
        // The extra parentheses around the first iterator are needed: without them the line would
        // declare a function instead of reading the report.
        const std::string found((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(status, 0) << found << "\n" << html;
        EXPECT_TRUE(found.empty()) << found;
    }
}

}  // namespace
}  // namespace tdv::refservice::test
