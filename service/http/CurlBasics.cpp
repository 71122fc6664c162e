#include "service/http/CurlBasics.h"

namespace tdv::service {

namespace {

constexpr long MaxRedirects = 5;

}  // namespace

bool setPlainHttpBasics(CURL* c, const std::string& url) {
    return curl_easy_setopt(c, CURLOPT_URL, url.c_str()) == CURLE_OK &&
           curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http") == CURLE_OK &&
           curl_easy_setopt(c, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0) == CURLE_OK &&
           curl_easy_setopt(c, CURLOPT_USERAGENT, "Tolvane Dovrel") == CURLE_OK &&
           curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
           curl_easy_setopt(c, CURLOPT_FORBID_REUSE, 1L) == CURLE_OK;
}

bool followPlainRedirects(CURL* c) {
    return curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
           curl_easy_setopt(c, CURLOPT_MAXREDIRS, MaxRedirects) == CURLE_OK &&
           curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http") == CURLE_OK;
}

}  // namespace tdv::service
