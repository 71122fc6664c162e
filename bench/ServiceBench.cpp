// The reference service under load: how long the client's pages take to answer
// while a burst of member logins (each a password hash) arrives, and while a
// hundred connections stall in the middle of their request line; then the web
// site's search with a thousand members sharing a thousand files each. Every figure
// is a ratio against the same page on the idle service, measured in the same run; the
// burst's time one against the same hashes alone on every core, in one hasher process
// per core as the service runs them and in one thread per core of this process.
//
//   tdv-bench-service [--logins N] [--stalled N] [--members N] [--files N] [--hashes N] [--as-before]
//
// --hashes sets the password hashes the service runs at once (its own choice: one per core).
//
// --as-before runs the service with the settings it had before it chose its own
// (httplib's worker count of one per core but one, no bound on hashing, a listen
// backlog of 5, no request deadline), to show what the limits change; it takes
// minutes, as the pages it waits for do.
#include "platform/Socket.h"
#include "refservice/HashProcesses.h"
#include "refservice/Passwords.h"
#include "refservice/Server.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace tdv;
using Clock = std::chrono::steady_clock;

namespace {

struct Options {
    int logins = 1000;
    int stalled = 100;
    int members = 1000;
    int files = 1000;  // per member
    int hashes = 0;    // 0: the service's own choice
    bool asBefore = false;
};

constexpr std::uint64_t AnswerWaitMs = 60000;  // a page that takes longer counts as not answering

// One request and what came back. The time is kept even when there was no answer, so status has to
// be checked before ms is used.
struct Exchange {
    int status = -1;  // -1: no answer
    std::string body;
    double ms = 0;
};

// Twelve characters is the shortest reply that holds a full code: "HTTP/1.1 " takes nine, so the
// digits start at offset 9, and atoi stops at the space after them. An empty or cut-off reply
// gives -1, the same value as a request that could not be sent.
int statusOf(const std::string& reply) {
    // "HTTP/1.1 200 OK"
    if (reply.size() < 12 || reply.compare(0, 5, "HTTP/") != 0) return -1;
    return std::atoi(reply.c_str() + 9);
}

// The first blank line ends the headers, and the 4 skips its "\r\n\r\n". A reply without one
// yields an empty body.
std::string bodyOf(const std::string& reply) {
    auto at = reply.find("\r\n\r\n");
    return at == std::string::npos ? std::string() : reply.substr(at + 4);
}

// HTTP/1.0 without keep-alive has the server close the connection after its reply, which is how
// readReply finds the end.
std::string getRequest(const std::string& target) {
    return "GET " + target + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
}

std::string postRequest(const std::string& path, const std::string& body) {
    return "POST " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Values go in without percent-encoding, so an id or password containing & or + would change the
// form's meaning.
std::string loginBody(const std::string& id, const std::string& password) {
    return "IP=127.0.0.1&Port=6699&Speed=DSL&TolvID=" + id + "&TolvPW=" + password +
           "&AcceptChat=0&behindFW=0&Version=1.65a";
}

// Sends a whole request on a fresh connection; false when it could not.
bool sendRequest(platform::TcpSocket& s, int port, const std::string& request) {
    return s.connect("127.0.0.1", static_cast<std::uint16_t>(port)) && s.setRecvTimeout(AnswerWaitMs) &&
           s.sendAll(request);
}

// Reads until recv returns 0 at the close, or a negative value on an error or timeout. Whatever
// arrived by then is returned, and statusOf turns an empty result into -1.
std::string readReply(platform::TcpSocket& s) {
    std::string reply;
    char buf[4096];
    ssize_t n;
    while ((n = s.recv(buf, sizeof buf)) > 0) reply.append(buf, static_cast<std::size_t>(n));
    return reply;
}

Exchange roundTrip(int port, const std::string& request) {
    Exchange e;
    // Started before the connect, so time spent getting a connection counts as part of the answer.
    const auto start = Clock::now();
    platform::TcpSocket s;
    if (sendRequest(s, port, request)) {
        const std::string reply = readReply(s);
        e.status = statusOf(reply);
        e.body = bodyOf(reply);
    }
    e.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    return e;
}

// Times are in milliseconds and cover the 200 replies alone; count includes the failed runs too.
struct Figures {
    std::size_t count = 0;
    std::size_t failed = 0;
    double median = 0, p99 = 0, max = 0;
};

// A reply with another status, such as 503, counts as failed and its time is left out, so quick
// refusals cannot lower the median. With no 200 at all the times stay 0, which main tests for on
// the idle runs.
Figures figuresOf(const std::vector<Exchange>& runs) {
    Figures f;
    std::vector<double> ms;
    for (const auto& e : runs) {
        if (e.status == 200) ms.push_back(e.ms);
        else ++f.failed;
    }
    f.count = runs.size();
    if (ms.empty()) return f;
    std::sort(ms.begin(), ms.end());
    f.median = ms[ms.size() / 2];
    // For 300 answers this is index 297 of the sorted times. For 20 it is index 19, the last, so
    // p99 and max are then the same figure.
    f.p99 = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
    f.max = ms.back();
    return f;
}

// Stops at the first try without an answer: the next would only wait as long.
std::vector<Exchange> repeat(int port, const std::string& request, int times) {
    std::vector<Exchange> runs;
    for (int i = 0; i < times; ++i) {
        runs.push_back(roundTrip(port, request));
        // The run without an answer is already in the list, so figuresOf counts it as failed. A
        // reply with an error status does not end the series.
        if (runs.back().status < 0) break;
    }
    return runs;
}

// The idle median is the divisor for all three ratios, so it must be above zero; main makes sure
// of that before the first call.
void printRatios(const char* what, const Figures& under, const Figures& idle) {
    // Also true when there were no tries at all, as both counts are then 0.
    if (under.count == under.failed) {
        std::printf("  %-12s no answer within %llu s (%zu tries)\n", what,
                    static_cast<unsigned long long>(AnswerWaitMs / 1000), under.count);
        return;
    }
    std::printf("  %-12s median %6.1fx  p99 %6.1fx  max %6.1fx  the idle median  (%zu answered, %zu not)\n", what,
                under.median / idle.median, under.p99 / idle.median, under.max / idle.median,
                under.count - under.failed, under.failed);
}

// Takes what follows the first question mark: "Good?abc" gives "abc". A body without one gives an
// empty session.
std::string sessionOf(const Exchange& login) {
    auto q = login.body.find('?');
    return q == std::string::npos ? std::string() : login.body.substr(q + 1);
}

// Sends every login at once from a few threads, then reads the answers.
struct BurstResult {
    // Each login lands in exactly one of the three counts, so they add up to the number asked for.
    int good = 0, busy = 0, other = 0;
    double seconds = 0;
};

// Member i logs in as "m<i>"; the sessions the logins got, by member, go to `sessions`.
BurstResult loginBurst(int port, int logins, std::vector<std::string>& sessions) {
    constexpr int Senders = 20;
    std::atomic<int> good{0}, busy{0}, other{0};
    sessions.assign(static_cast<std::size_t>(logins), std::string());
    const auto start = Clock::now();
    std::vector<std::thread> senders;
    for (int t = 0; t < Senders; ++t) {
        senders.emplace_back([&, t] {
            std::vector<std::pair<int, platform::TcpSocket>> open;
            for (int i = t; i < logins; i += Senders) {
                platform::TcpSocket s;
                const std::string request =
                    postRequest("/stuff/tdv/MP3login.asp", loginBody("m" + std::to_string(i), "bench-password"));
                if (sendRequest(s, port, request)) open.emplace_back(i, std::move(s));
                else ++other;
            }
            for (auto& [i, s] : open) {
                const std::string reply = readReply(s);
                const int status = statusOf(reply);
                const std::string body = bodyOf(reply);
                if (status == 200 && body.rfind("Good?", 0) == 0) {
                    ++good;
                    sessions[static_cast<std::size_t>(i)] = body.substr(5);
                } else if (status == 503) {
                    ++busy;
                } else {
                    ++other;
                }
            }
        });
    }
    for (auto& t : senders) t.join();
    BurstResult r{good, busy, other, std::chrono::duration<double>(Clock::now() - start).count()};
    return r;
}

// Words of the generated names: the first ten in many names, the rest in few.
const char* const Words[] = {"love", "night", "blue", "song", "dance", "heart", "rain", "fire", "road", "home",
                             "velvet", "quartz", "ember", "harbor", "lantern", "meadow", "cobalt", "saffron",
                             "thistle", "juniper", "marble", "willow", "falcon", "glacier", "orchid", "canyon"};
constexpr std::size_t WordCount = sizeof(Words) / sizeof(Words[0]);

std::string fileName(int member, int file) {
    const std::uint64_t h = static_cast<std::uint64_t>(member) * 1000003u + static_cast<std::uint64_t>(file) * 7919u;
    const char* common = Words[h % 10];
    const char* rarer = Words[10 + (h / 10) % (WordCount - 10)];
    return std::to_string(file % 20 + 1) + " - " + common + "*" + rarer + "*" + std::to_string(member) + "x" +
           std::to_string(file) + ".mp3";  // FormSafe's "*" for a space
}

// One member's share list as the client posts it, 50 entries a post.
std::vector<std::string> sharePosts(int member, int files, const std::string& session) {
    std::vector<std::string> posts;
    for (int first = 0; first < files; first += 50) {
        const int n = std::min(50, files - first);
        std::string fields[11];
        for (int i = 0; i < n; ++i) {
            const int f = first + i;
            const std::string values[11] = {fileName(member, f), "/home/m" + std::to_string(member) + "/Music/Album*" +
                                            std::to_string(f / 12), std::to_string(3000000 + f * 1000), "44100",
                                            "128", "12", "Title*" + std::to_string(f), "Artist*" +
                                            std::to_string(member), "Album*" + std::to_string(f / 12), "", "2001"};
            for (int k = 0; k < 11; ++k) fields[k] += (i ? "|" : "") + values[k];
        }
        static const char* const names[11] = {"Name", "Path", "Size", "Freq", "Bits", "Genre",
                                              "Title", "Artist", "Album", "Comment", "Year"};
        std::string body = "Num=" + std::to_string(n) + "&UserID=" + session + "&Speed=DSL&TolvID=m" +
                           std::to_string(member);
        for (int k = 0; k < 11; ++k) body += std::string("&") + names[k] + "=" + fields[k];
        posts.push_back(postRequest("/stuff/tdv/MP3share.asp", body));
    }
    return posts;
}

struct SearchTerm {
    const char* kind;
    std::string term;
};

// Searches of the site, each term class on its own.
void searchFigures(int port, const std::vector<SearchTerm>& terms, int times, const Figures& idleSearch,
                   std::vector<double>& all) {
    for (const char* kind : {"common", "word", "rare", "none"}) {
        std::vector<Exchange> runs;
        for (int i = 0; i < times; ++i)
            for (const auto& t : terms)
                if (!std::strcmp(t.kind, kind)) runs.push_back(roundTrip(port, getRequest("/stuff/mp3search.asp?Search=" + t.term)));
        for (const auto& e : runs)
            if (e.status == 200) all.push_back(e.ms);
        printRatios(kind, figuresOf(runs), idleSearch);
    }
}

bool parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        auto number = [&](int& out) {
            if (i + 1 >= argc) return false;
            out = std::atoi(argv[++i]);
            return out >= 0;
        };
        if (!std::strcmp(argv[i], "--logins")) {
            if (!number(o.logins)) return false;
        } else if (!std::strcmp(argv[i], "--stalled")) {
            if (!number(o.stalled)) return false;
        } else if (!std::strcmp(argv[i], "--members")) {
            if (!number(o.members)) return false;
        } else if (!std::strcmp(argv[i], "--files")) {
            if (!number(o.files)) return false;
        } else if (!std::strcmp(argv[i], "--hashes")) {
            if (!number(o.hashes)) return false;
        } else if (!std::strcmp(argv[i], "--as-before")) {
            o.asBefore = true;
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parse(argc, argv, o)) {
        std::fprintf(stderr, "usage: tdv-bench-service [--logins N] [--stalled N] [--members N] [--files N] [--hashes N] "
                             "[--as-before]\n");
        return 2;
    }
    const auto work = std::filesystem::temp_directory_path() /
                      ("tdv-bench-service-" + std::to_string(Clock::now().time_since_epoch().count()));
    std::filesystem::create_directories(work);

    refservice::ServerConfig config;
    config.dbPath = (work / "service.db").string();
    config.limits.concurrentHashes = static_cast<std::size_t>(o.hashes);
    if (o.asBefore) {
        const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
        config.limits.workers = std::max<std::size_t>(8, cores - 1);
        config.limits.concurrentHashes = config.limits.workers;  // as many as there are workers
        config.limits.waitingHashes = static_cast<std::size_t>(o.logins);
        config.limits.listenBacklog = 5;
        config.limits.requestDeadlineMs = 24ULL * 3600 * 1000;  // none: only each receive timed out
    }
    int status = 0;
    {
        refservice::Server server(config);
        std::string error;
        if (!server.open(error) || !server.addMember("bench", "bench-password", error)) {
            std::fprintf(stderr, "tdv-bench-service: %s\n", error.c_str());
            return 1;
        }
        server.start();
        const int port = server.port();
        std::printf("reference service%s: %zu workers, %zu password hashes at once, %zu logins may wait; %u cores\n",
                    o.asBefore ? " as before" : "", config.limits.workers, refservice::concurrentHashes(config.limits),
                    config.limits.waitingHashes, std::thread::hardware_concurrency());

        const std::string startPage = getRequest("/stuff/mp3start.asp");
        const std::string login = postRequest("/stuff/tdv/MP3login.asp", loginBody("bench", "bench-password"));
        const std::string session = sessionOf(roundTrip(port, postRequest("/stuff/tdv/MP3login.asp",
                                                                         loginBody("Visitor", config.deployment.GuestPassword))));
        const std::string beat = getRequest("/stuff/tdv/MP3heartbeat.asp?UserID=" + session);

        repeat(port, beat, 50);  // warm up
        const Figures idleBeat = figuresOf(repeat(port, beat, 300));
        const Figures idlePage = figuresOf(repeat(port, startPage, 300));
        const Figures idleLogin = figuresOf(repeat(port, login, 20));
        if (idleBeat.median <= 0 || idlePage.median <= 0 || idleLogin.median <= 0) {
            std::fprintf(stderr, "tdv-bench-service: the idle service did not answer\n");
            return 1;
        }
        std::printf("idle medians (the unit of every ratio below): heartbeat %.3f ms, start page %.3f ms, member login "
                    "%.1f ms (%.0fx the heartbeat)\n",
                    idleBeat.median, idlePage.median, idleLogin.median, idleLogin.median / idleBeat.median);

        // What the burst's hashing alone takes on every core, without the service around it:
        // in one hasher process per core, as the service hashes, and in one thread per core of
        // this process, as it hashed before (each hash's 64 MiB mapping queues on the one map).
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        const std::string hash = server.store().memberPasswordHash("bench").value_or("");
        auto onEveryCore = [&](const std::function<bool()>& verifyOnce) {
            std::atomic<int> next{0}, wrong{0};
            const auto start = Clock::now();
            std::vector<std::thread> hashers;
            for (unsigned t = 0; t < cores; ++t)
                hashers.emplace_back([&] {
                    while (next++ < o.logins)
                        if (!verifyOnce()) ++wrong;
                });
            for (auto& t : hashers) t.join();
            if (wrong > 0) std::fprintf(stderr, "tdv-bench-service: %d hashes alone did not verify\n", wrong.load());
            return std::chrono::duration<double>(Clock::now() - start).count();
        };
        // Taken before and after the burst, the mean of the two, so that a change in the
        // machine's other load between them moves the ratio less.
        auto inHasherProcesses = [&]() -> double {
            refservice::HashProcesses hasherProcesses(refservice::hasherProgramPath(), cores);
            if (!hasherProcesses.start(error)) {
                std::fprintf(stderr, "tdv-bench-service: %s\n", error.c_str());
                std::exit(1);
            }
            return onEveryCore([&] { return hasherProcesses.verify(hash, "bench-password").value_or(false); });
        };
        const double hashingInThreadsSeconds =
            onEveryCore([&] { return refservice::verifyPassword(hash, "bench-password"); });
        const double hashingBeforeSeconds = inHasherProcesses();

        // The burst's members, each with the bench member's password; their sessions share files below.
        const std::string benchHash = server.store().memberPasswordHash("bench").value_or("");
        for (int m = 0; m < std::max(o.logins, o.members); ++m) server.store().putMember("m" + std::to_string(m), benchHash);
        std::vector<std::string> memberSessions;

        // Heartbeats for as long as the burst lasts, one a millisecond: thousands for the p99,
        // and thirty times what a thousand members send, where a loop without pause would take
        // a core or two of the hashing from the burst that the hashes alone have.
        {
            std::atomic<bool> burstOver{false};
            std::vector<Exchange> beats;
            std::thread beater([&] {
                auto next = Clock::now();
                while (!burstOver) {
                    beats.push_back(roundTrip(port, beat));
                    next = std::max(next + std::chrono::milliseconds(1), Clock::now() - std::chrono::milliseconds(1));
                    std::this_thread::sleep_until(next);
                }
            });
            const BurstResult burst = loginBurst(port, o.logins, memberSessions);
            burstOver = true;
            beater.join();
            const double hashingAfterSeconds = inHasherProcesses();
            const double hashingSeconds = (hashingBeforeSeconds + hashingAfterSeconds) / 2;
            std::printf("\nburst of %d member logins, over in %.2fx the time their hashes alone take on every core, one "
                        "process each (%.2fx one thread each in one process; %.0fx an idle login): %d good, %d refused "
                        "as busy, %d without an answer\n",
                        o.logins, burst.seconds / hashingSeconds, burst.seconds / hashingInThreadsSeconds,
                        burst.seconds * 1000 / idleLogin.median, burst.good, burst.busy, burst.other);
            std::printf("  (the burst %.2f s; the hashes alone in processes %.2f s before it and %.2f s after, in "
                        "threads %.2f s)\n",
                        burst.seconds, hashingBeforeSeconds, hashingAfterSeconds, hashingInThreadsSeconds);
            const Figures during = figuresOf(beats);
            std::printf("  heartbeat p50 / p99 during the burst: %.2f / %.1f ms (target p99 20 ms)\n", during.median,
                        during.p99);
            printRatios("heartbeat", figuresOf(beats), idleBeat);
            if (figuresOf(beats).failed > 0) status = 1;
        }

        // Connections that dribble their request line, one byte a second each.
        {
            std::vector<platform::TcpSocket> stalled;
            for (int i = 0; i < o.stalled; ++i) {
                platform::TcpSocket s;
                if (s.connect("127.0.0.1", static_cast<std::uint16_t>(port)) && s.sendAll(std::string("GET /stuff/mp3")))
                    stalled.push_back(std::move(s));
            }
            std::atomic<bool> measured{false};
            std::thread dribbler([&] {
                while (!measured) {
                    for (auto& s : stalled) s.send("s", 1);
                    for (int i = 0; i < 10 && !measured; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
                }
            });
            std::printf("\n%zu connections sending their request line one byte a second:\n", stalled.size());
            printRatios("start page", figuresOf(repeat(port, startPage, 20)), idlePage);
            printRatios("login", figuresOf(repeat(port, login, 5)), idleLogin);
            const Figures beats = figuresOf(repeat(port, beat, 20));
            printRatios("heartbeat", beats, idleBeat);
            if (beats.failed > 0) status = 1;
            measured = true;
            dribbler.join();
        }

        // A thousand members sharing a thousand files each, searched on the site.
        if (o.members > 0 && o.files > 0) {
            const std::string idleSearchRequest = getRequest("/stuff/mp3search.asp?Search=song");
            repeat(port, idleSearchRequest, 20);
            const Figures idleSearch = figuresOf(repeat(port, idleSearchRequest, 200));
            // The members logged in by the burst share their files; any more log in now.
            std::vector<std::vector<std::string>> posts(static_cast<std::size_t>(o.members));
            for (int m = 0; m < o.members; ++m) {
                std::string session = m < static_cast<int>(memberSessions.size()) ? memberSessions[static_cast<std::size_t>(m)] : "";
                if (session.empty())
                    session = sessionOf(roundTrip(port, postRequest("/stuff/tdv/MP3login.asp",
                                                                    loginBody("m" + std::to_string(m), "bench-password"))));
                posts[static_cast<std::size_t>(m)] = sharePosts(m, o.files, session);
            }
            std::atomic<int> nextMember{0}, failedPosts{0};
            std::atomic<long> postCount{0};
            const auto postStart = Clock::now();
            std::vector<std::thread> posters;
            for (int t = 0; t < 8; ++t)
                posters.emplace_back([&] {
                    for (int m; (m = nextMember++) < o.members;)
                        for (const auto& post : posts[static_cast<std::size_t>(m)]) {
                            ++postCount;
                            if (roundTrip(port, post).status != 200) ++failedPosts;
                        }
                });
            for (auto& t : posters) t.join();
            const double postSeconds = std::chrono::duration<double>(Clock::now() - postStart).count();
            std::printf("\n%d members sharing %d files each: %ld posts of 50 from 8 connections at once in %.2f s, "
                        "%.1fx an idle heartbeat a post (%d refused)\n",
                        o.members, o.files, postCount.load(), postSeconds,
                        postSeconds * 1000 / static_cast<double>(postCount.load()) * 8 / idleBeat.median,
                        failedPosts.load());

            std::vector<SearchTerm> terms;
            for (const char* w : {"song", "love", "night", ".mp3"}) terms.push_back({"common", w});
            for (std::size_t w = 10; w < WordCount; w += 4) terms.push_back({"word", Words[w]});
            for (int i = 0; i < 8; ++i) {
                const int m = (i * 337) % o.members, f = (i * 211) % o.files;
                terms.push_back({"rare", std::to_string(m) + "x" + std::to_string(f) + ".mp3"});
            }
            for (const char* w : {"zzqq", "xylophone", "1x1x1"}) terms.push_back({"none", w});
            std::printf("site search over %d entries (the idle median: \"song\" on the service without shares, "
                        "%.3f ms):\n",
                        o.members * o.files, idleSearch.median);
            std::vector<double> all;
            searchFigures(port, terms, 10, idleSearch, all);
            std::sort(all.begin(), all.end());
            if (!all.empty())
                std::printf("  all searches: p50 %.1f ms, p99 %.1f ms (targets 20 and 100 ms): %.1fx and %.1fx the idle "
                            "median\n",
                            all[all.size() / 2], all[std::min(all.size() - 1, all.size() * 99 / 100)],
                            all[all.size() / 2] / idleSearch.median,
                            all[std::min(all.size() - 1, all.size() * 99 / 100)] / idleSearch.median);
        }
        server.stop();
    }
    std::error_code ec;
    std::filesystem::remove_all(work, ec);
    return status;
}
