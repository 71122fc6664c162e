#include "service/http/PlainHttpGet.h"

#include "service/http/CurlBasics.h"
#include "service/http/RequestTimeLimits.h"

#include <algorithm>
#include <curl/curl.h>
#include <memory>
#include <mutex>

namespace tdv::service {

namespace {

struct Collected {
    std::string body;
    std::size_t limit = 0;
    bool full = false;  // the limit was reached and the transfer stopped on purpose
};

size_t keepBody(char* data, size_t size, size_t count, void* user) {
    auto* c = static_cast<Collected*>(user);
    const size_t n = size * count;
    const size_t room = c->limit - c->body.size();
    c->body.append(data, std::min(n, room));
    if (n < room) return n;
    c->full = true;
    return n == room ? n : 0;  // 0 ends the transfer: the rest of the reply is not read
}

int stopOnRequest(void* clock, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<platform::Clock*>(clock)->stopRequested() ? 1 : 0;
}

void initCurl() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

std::optional<std::string> plainHttpGet(platform::Clock& clock, const std::string& host, const std::string& path,
                                        std::size_t maxBytes, std::optional<std::uint64_t> withinMs) {
    if (host.empty() || path.empty() || path[0] != '/') return std::nullopt;
    initCurl();
    std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) return std::nullopt;
    const std::string url = "http://" + host + path;
    Collected collected;
    collected.limit = maxBytes;
    CURL* c = curl.get();
    const RequestTimeLimits limits = requestTimeLimits(clock, withinMs);
    const bool ready = setPlainHttpBasics(c, url) &&
                       curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, keepBody) == CURLE_OK &&
                       curl_easy_setopt(c, CURLOPT_WRITEDATA, &collected) == CURLE_OK &&
                       curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L) == CURLE_OK &&
                       curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, stopOnRequest) == CURLE_OK &&
                       curl_easy_setopt(c, CURLOPT_XFERINFODATA, &clock) == CURLE_OK &&
                       curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connectRealMs)) ==
                           CURLE_OK &&
                       curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.totalRealMs)) == CURLE_OK;
    if (!ready) return std::nullopt;
    const CURLcode rc = curl_easy_perform(c);
    if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && collected.full)) return std::nullopt;
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status >= 400) return std::nullopt;
    return std::move(collected.body);
}

}  // namespace tdv::service
