#pragma once
// One HTTP request to an ASP page of the service, in the service's conventions:
// HTTP/1.0, no caching, proxy from the environment, agent "Tolvane Dovrel", the
// reachability test before every request, and one error value for every failure.
#include "core/SessionValues.h"
#include "platform/Clock.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/ProgramVersion.h"

namespace tdv::service {

// The one error value every service routine raises; callers catch it without distinction.
class ServiceError : public std::runtime_error {
public:
    ServiceError() : std::runtime_error("foo") {}
};

inline constexpr const char* ProgramVersion = platform::ProgramVersion;
inline constexpr const char* FormContentTypeHeader = "Content-Type: application/x-www-form-urlencoded";

class ServiceRequest {
public:
    // The clock gives the time-outs and the stop flag that ends a transfer at exit; the
    // session values the host in use (ServiceHost).
    ServiceRequest(platform::Clock& clock, const core::SessionValues& values);
    ~ServiceRequest();  // closes
    ServiceRequest(const ServiceRequest&) = delete;
    ServiceRequest& operator=(const ServiceRequest&) = delete;

    // objectPath: "/stuff/..." with any query. verb: "GET" or "POST". useDefaultHost: DefaultServiceHost
    // instead of ServiceHost. Runs the reachability test first. Throws ServiceError, leaving nothing open.
    void Open(const std::string& objectPath, const std::string& verb, bool useDefaultHost = false);
    // Whether the caller reads the reply. An error status (4xx, 5xx) fails a send whose
    // reply is read, since an error page is no reply; for a page whose reply is never read
    // (share lists, the leech report, logout) a send that reached the page counts as sent.
    enum class Reply { Read, Unread };
    // header: empty or FormContentTypeHeader; body sent as it is. False when the transfer failed.
    bool Send(const std::string& header = {}, const std::string& body = {}, Reply reply = Reply::Read);
    // Up to maxBytes of the reply body that have not been read yet; 0 at the end.
    std::size_t Read(char* buffer, std::size_t maxBytes);
    void Close();  // safe on a partly opened request
    bool isOpen() const;
    // Called before Open: the whole request, its reachability test included, ends within
    // withinMs of program time (each limit cut to it, never below its small real-time floor).
    void limitTime(std::uint64_t withinMs);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Rewrites in place: '&' -> '<', '\'' -> '>', ' ' -> '*', '%' -> '/'.
void FormSafe(std::string& text);

// Version texts: equality with the program's version, and plain byte-wise order.
bool isProgramVersion(const std::string& version);
bool versionOrdersBefore(const std::string& a, const std::string& b);

}  // namespace tdv::service
