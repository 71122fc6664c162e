#include "service/http/ServiceRequest.h"

#include "platform/Clock.h"
#include "platform/Deployment.h"
#include "service/http/CurlBasics.h"
#include "service/http/RequestTimeLimits.h"
#include "service/session/Reachability.h"

#include <algorithm>
#include <curl/curl.h>
#include <mutex>

namespace tdv::service {

namespace {

// A reply larger than this is refused: no page of the service comes near it.
constexpr std::size_t MaxBufferedReply = 8 * 1024 * 1024;

void initCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* body = static_cast<std::string*>(user);
    size_t n = size * count;
    if (body->size() + n > MaxBufferedReply) return 0;  // aborts the transfer
    body->append(data, n);
    return n;
}

int onProgress(void* clock, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<platform::Clock*>(clock)->stopRequested() ? 1 : 0;
}

}  // namespace

struct ServiceRequest::Impl {
    Impl(platform::Clock& c, const core::SessionValues& v) : clock(c), values(v) {}
    platform::Clock& clock;
    const core::SessionValues& values;
    bool open = false;
    CURL* curl = nullptr;
    curl_slist* headers = nullptr;
    std::string url;
    bool post = false;
    std::string body;  // kept alive for the transfer
    std::string reply;
    std::size_t readPos = 0;
    std::optional<std::uint64_t> withinMs;  // the caller's deadline, program time left

    void close() {
        if (headers) curl_slist_free_all(headers);
        headers = nullptr;
        if (curl) curl_easy_cleanup(curl);
        curl = nullptr;
        open = false;
        reply.clear();
        readPos = 0;
    }
};

ServiceRequest::ServiceRequest(platform::Clock& clock, const core::SessionValues& values)
    : impl_(std::make_unique<Impl>(clock, values)) {}
ServiceRequest::~ServiceRequest() { Close(); }

void ServiceRequest::Open(const std::string& objectPath, const std::string& verb, bool useDefaultHost) {
    Close();
    // Limits that bound a service which accepts and then stays silent; the reachability
    // test's connect is one step of the request and keeps to its connect limit.
    const RequestTimeLimits limits = requestTimeLimits(impl_->clock, impl_->withinMs);
    if (!(impl_->withinMs ? CheckServiceReachable(limits.connectRealMs) : CheckServiceReachable()))
        throw ServiceError();
    if (verb != "GET" && verb != "POST") throw ServiceError();
    const std::string host =
        useDefaultHost ? platform::deployment()->DefaultServiceHost : impl_->values.serviceHost();
    if (host.empty() || objectPath.empty() || objectPath[0] != '/') throw ServiceError();

    initCurlOnce();
    impl_->curl = curl_easy_init();
    if (!impl_->curl) {
        Close();
        throw ServiceError();
    }
    impl_->url = "http://" + host + objectPath;
    impl_->post = verb == "POST";
    CURL* c = impl_->curl;
    bool ok = setPlainHttpBasics(c, impl_->url) && followPlainRedirects(c) &&
              curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody) == CURLE_OK &&
              curl_easy_setopt(c, CURLOPT_WRITEDATA, &impl_->reply) == CURLE_OK &&
              curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L) == CURLE_OK &&
              curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onProgress) == CURLE_OK &&
              curl_easy_setopt(c, CURLOPT_XFERINFODATA, &impl_->clock) == CURLE_OK &&
              curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connectRealMs)) == CURLE_OK &&
              curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.totalRealMs)) == CURLE_OK;
    if (!ok) {
        Close();
        throw ServiceError();
    }
    impl_->open = true;
}

bool ServiceRequest::Send(const std::string& header, const std::string& body, Reply replyUse) {
    if (!impl_->open) return false;
    CURL* c = impl_->curl;
    if (impl_->headers) curl_slist_free_all(impl_->headers);
    impl_->headers = nullptr;
    // The caller's header is the only one added. The empty entries keep libcurl's own
    // accept list and Expect line off the wire; libcurl keeps no reply cache of its own.
    const char* fixed[] = {"Accept:", "Expect:"};
    for (const char* h : fixed) impl_->headers = curl_slist_append(impl_->headers, h);
    if (!header.empty()) impl_->headers = curl_slist_append(impl_->headers, header.c_str());
    if (!impl_->headers) return false;
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, impl_->headers);

    if (impl_->post) {
        impl_->body = body;
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(impl_->body.size()));
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, impl_->body.data());
    } else {
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    }
    impl_->reply.clear();
    impl_->readPos = 0;
    if (curl_easy_perform(c) != CURLE_OK) {
        impl_->reply.clear();
        return false;
    }
    // An error status means the page did not accept the request (an error page is no reply).
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status >= 400) {
        impl_->reply.clear();
        return replyUse == Reply::Unread && status >= 400;
    }
    return true;
}

std::size_t ServiceRequest::Read(char* buffer, std::size_t maxBytes) {
    if (!impl_->open || !buffer) return 0;
    std::size_t n = std::min(maxBytes, impl_->reply.size() - impl_->readPos);
    std::copy_n(impl_->reply.data() + impl_->readPos, n, buffer);
    impl_->readPos += n;
    return n;
}

void ServiceRequest::Close() {
    if (impl_) impl_->close();
}

bool ServiceRequest::isOpen() const { return impl_->open; }

void ServiceRequest::limitTime(std::uint64_t withinMs) { impl_->withinMs = withinMs; }

void FormSafe(std::string& text) {
    for (char& ch : text) {
        switch (ch) {
            case '&': ch = '<'; break;
            case '\'': ch = '>'; break;
            case ' ': ch = '*'; break;
            case '%': ch = '/'; break;
            default: break;
        }
    }
}

bool isProgramVersion(const std::string& version) { return version == ProgramVersion; }

bool versionOrdersBefore(const std::string& a, const std::string& b) {
    // Byte-wise, unsigned, a proper prefix first: what std::string's compare does for char_traits<char>.
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) {
                                            return static_cast<unsigned char>(x) <
                                                   static_cast<unsigned char>(y);
                                        });
}

}  // namespace tdv::service
