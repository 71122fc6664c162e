#pragma once
// Small pieces shared by the page handlers.
#include "refservice/Html.h"
#include <httplib.h>

#include <functional>
#include <string>

namespace tdv::refservice {

// A route pattern that matches exactly this path (httplib matches routes as regular expressions).
std::string exactPath(const std::string& path);

void replyText(httplib::Response& res, int status, const std::string& text);


using BodyHandler = std::function<void(const httplib::Request&, httplib::Response&, const std::string& body)>;

// A POST handler that reads the body itself, at most maxBytes (else 413), and
// turns an exception into 500; the client's form bodies exceed what httplib
// would parse on its own.
httplib::Server::HandlerWithContentReader bodyRoute(std::size_t maxBytes, BodyHandler handler);
httplib::Server::Handler getRoute(httplib::Server::Handler handler);

// The form text with the values of the password fields replaced by "***", so
// passwords never reach the request log; a field counts by its raw name and by
// its percent-decoded one.
std::string hideSecrets(const std::string& formText);

}  // namespace tdv::refservice
