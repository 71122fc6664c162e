#include "service/update/UpdateDownload.h"

#include "platform/Deployment.h"
#include "service/http/CurlBasics.h"

#include <algorithm>
#include <curl/curl.h>
#include <mutex>

namespace tdv::service {

namespace {

// A mirror that accepts and then falls silent must not hold the update forever; a slow
// one must still be able to finish, so there is no limit on the whole transfer.
constexpr std::uint64_t ConnectTimeoutMs = 30'000;
constexpr std::uint64_t StalledMs = 60'000;
constexpr std::uint64_t MinConnectTimeoutMs = 1'000;

struct Transfer {
    const DownloadSink* sink;
    platform::Clock* clock;
    bool refused = false;
};

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    if (n == 0) return 0;
    if (!(*t->sink)(data, n)) {
        t->refused = true;
        return 0;  // ends the transfer
    }
    return n;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Transfer*>(user)->clock->stopRequested() ? 1 : 0;
}

struct EasyHandle {
    CURL* curl = curl_easy_init();
    ~EasyHandle() {
        if (curl) curl_easy_cleanup(curl);
    }
};

}  // namespace

std::string mirrorUrl(const std::string& objectName) {
    return "http://" + platform::deployment()->UpdateMirrorHost + "/" + objectName;
}

DownloadResult downloadFromMirror(platform::Clock& clock, const std::string& objectName, const DownloadSink& sink) {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    EasyHandle handle;
    CURL* c = handle.curl;
    if (!c) return DownloadResult::NetworkFailed;
    const std::string url = mirrorUrl(objectName);
    Transfer transfer{&sink, &clock};
    const long stalledSeconds = static_cast<long>(std::max<std::uint64_t>(1, clock.realMs(StalledMs) / 1000));
    // Only the caller's request line goes out: libcurl's accept line is dropped.
    curl_slist* headers = curl_slist_append(nullptr, "Accept:");
    const bool set =
        headers && setPlainHttpBasics(c, url) && followPlainRedirects(c) &&
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L) == CURLE_OK &&
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers) == CURLE_OK &&
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody) == CURLE_OK &&
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer) == CURLE_OK &&
        curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L) == CURLE_OK &&
        curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onProgress) == CURLE_OK &&
        curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer) == CURLE_OK &&
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS,
                         static_cast<long>(std::max(clock.realMs(ConnectTimeoutMs), MinConnectTimeoutMs))) ==
            CURLE_OK &&
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L) == CURLE_OK &&
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, stalledSeconds) == CURLE_OK;
    const CURLcode rc = set ? curl_easy_perform(c) : CURLE_FAILED_INIT;
    curl_slist_free_all(headers);
    if (transfer.refused) return DownloadResult::SinkRefused;
    return rc == CURLE_OK ? DownloadResult::Complete : DownloadResult::NetworkFailed;
}

}  // namespace tdv::service
