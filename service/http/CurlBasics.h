#pragma once
// The libcurl options every HTTP request of the client shares.
#include <curl/curl.h>

#include <string>

namespace tdv::service {

// Plain HTTP/1.0 to `url` only, with the client's user agent, no signals and a fresh
// connection per request. False when libcurl refused one of them.
bool setPlainHttpBasics(CURL* c, const std::string& url);

// Redirects followed, as the platform's HTTP stack did, a few times and never off plain HTTP.
bool followPlainRedirects(CURL* c);

}  // namespace tdv::service
