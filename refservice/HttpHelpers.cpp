/*
 * Wraps page handlers so that they need not read bodies or catch exceptions, and prepares text for
 * routes and the log. bodyRoute collects the body under a size cap before it calls the handler,
 * while getRoute calls its handler at once; both turn a std::exception into a plain 500 whose
 * detail goes to stderr only. exactPath makes a path literal for the pattern matcher, and
 * hideSecrets masks form values.
 */
#include "refservice/HttpHelpers.h"

#include "refservice/Form.h"

#include <cstdio>
#include <exception>

namespace tdv::refservice {

std::string exactPath(const std::string& path) {
    std::string out;
    for (char c : path) {
        // Unescaped, the dot of "/servers.php" would match any character, so "/serversXphp" would
        // reach the same route.
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) out += '\\';
        out += c;
    }
    return out;
}

void replyText(httplib::Response& res, int status, const std::string& text) {
    res.status = status;
    res.set_content(text, "text/plain");
}


namespace {

void replyFailure(httplib::Response& res, const std::exception& e) {
    std::fprintf(stderr, "tolvane-refservice: %s\n", e.what());
    replyText(res, 500, "internal error");
}

}  // namespace

httplib::Server::HandlerWithContentReader bodyRoute(std::size_t maxBytes, BodyHandler handler) {
    return [maxBytes, handler](const httplib::Request& req, httplib::Response& res,
                               const httplib::ContentReader& reader) {
        std::string body;
        bool tooLarge = false;
        const bool read = reader([&](const char* data, std::size_t length) {
            // Checked before appending, so body never grows past maxBytes; exactly maxBytes is
            // still accepted. Returning false refuses the rest.
            if (body.size() + length > maxBytes) {
                tooLarge = true;
                return false;
            }
            body.append(data, length);
            return true;
        });
        // Tested before read: a refused chunk also makes the reader fail, which would otherwise be
        // answered with 400.
        if (tooLarge || res.status == 413) {
            replyText(res, 413, "request body too large");
            return;
        }
        if (!read) {
            replyText(res, 400, "request body could not be read");
            return;
        }
        try {
            handler(req, res, body);
        } catch (const std::exception& e) {
            replyFailure(res, e);
        }
    };
}

httplib::Server::Handler getRoute(httplib::Server::Handler handler) {
    return [handler](const httplib::Request& req, httplib::Response& res) {
        try {
            handler(req, res);
        } catch (const std::exception& e) {
            replyFailure(res, e);
        }
    };
}

std::string hideSecrets(const std::string& formText) {
    static const char* const secretNames[] = {"TolvPW", "Password"};
    std::string out;
    std::size_t pos = 0;
    while (true) {
        std::size_t amp = formText.find('&', pos);
        std::string pair = formText.substr(pos, amp == std::string::npos ? std::string::npos : amp - pos);
        std::size_t eq = pair.find('=');
        if (eq != std::string::npos) {
            // The admin pages decode names, so "Pass%77ord" is their password field too.
            const std::string name = pair.substr(0, eq);
            const std::string decoded = percentDecode(name, true);
            // The name stays as sent: "Pass%77ord=x&a=1" becomes "Pass%77ord=***&a=1".
            for (const char* secret : secretNames)
                if (name == secret || decoded == secret) pair = name + "=***";
        }
        out += pair;
        if (amp == std::string::npos) break;
        out += '&';
        pos = amp + 1;
    }
    return out;
}

}  // namespace tdv::refservice
