// The mirror's pages:
//
//   GET  /HOST/stuff/TDupdater.exe               the updater
//   GET  /HOST/stuff/Tolvane%20Dovrel.exe        the new program
//   GET  /HOST/stuff/Tolvane%20Dovrel.exe.sig    its detached Ed25519 signature (64 bytes)
//        HOST is any one path segment: the client puts its DefaultServiceHost there.
//        404 while the file has not been stored.
//   POST /admin/update   multipart/form-data with any of the parts "program", "updater",
//                        "signature"; each part given replaces that file. Answers one line
//                        per file: "<name> <size in bytes>", or "<name> -" while none is stored.
//   GET  /admin/update   the same lines.
// The admin pages answer only loopback peers that send X-Admin-Token.
#include "refservice/UpdateMirror.h"

#include "platform/Socket.h"
#include "refservice/AdminAccess.h"
#include "refservice/HttpHelpers.h"
#include "refservice/HttpService.h"

#include <chrono>
#include <map>

namespace tdv::refservice {

using httplib::Request;
using httplib::Response;

namespace {

// In the order of MirrorFile's enumerators: fileLines and the upload cast an index into this array
// to a MirrorFile, so reordering only one of the two would put files in the wrong slot.
constexpr std::array<const char*, 3> PartNames = {"program", "updater", "signature"};

std::string fileLines(const UpdateMirror& mirror) {
    std::string out;
    for (std::size_t i = 0; i < PartNames.size(); ++i) {
        auto data = mirror.file(static_cast<MirrorFile>(i));
        out += std::string(PartNames[i]) + " " + (data ? std::to_string(data->size()) : "-") + "\n";
    }
    return out;
}

void serveBytes(Response& res, std::shared_ptr<const std::string> data) {
    if (!data) {
        replyText(res, 404, "no such page");
        return;
    }
    const std::size_t size = data->size();
    // The provider runs after this function has returned, so it holds its own reference to the
    // bytes. A store() during a download replaces the slot, while this response goes on with the
    // content whose size it announced.
    res.set_content_provider(size, "application/octet-stream",
                             [data](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                 // Checked first because the subtraction below is unsigned and
                                 // would wrap for an offset past the end.
                                 if (offset >= data->size()) return false;
                                 return sink.write(data->data() + offset, std::min(length, data->size() - offset));
                             });
}

}  // namespace

ServiceLimits MirrorConfig::mirrorLimits() {
    ServiceLimits limits;
    limits.workers = 16;
    limits.concurrentHashes = 1;  // the mirror checks no passwords, so it needs no workers for waiting logins
    limits.waitingHashes = 0;
    limits.requestDeadlineMs = 10 * 60 * 1000;
    return limits;
}

UpdateMirror::UpdateMirror(MirrorConfig config)
    : config_(std::move(config)), http_(std::make_unique<HttpService>(config_.limits)) {}

// A std::thread destroyed while still joinable terminates the process, so the thread is joined
// here first.
UpdateMirror::~UpdateMirror() { stop(); }

std::string UpdateMirror::listenAddress() const { return config_.listenHost + ":" + std::to_string(port_); }

bool UpdateMirror::open(std::string& error) {
    // Handlers are registered before the port is bound and so before start() can let a thread read
    // them.
    installRoutes();
    port_ = http_->bindListening(config_.listenHost, config_.listenPort, error);
    if (port_ < 0) return false;
    return true;
}

void UpdateMirror::start() {
    // Does nothing before a successful open(), or while a serving thread already exists.
    if (port_ < 0 || thread_.joinable()) return;
    thread_ = std::thread([this] {
        http_->listen_after_bind();
        // Set once the listen loop has returned for whatever reason; stop() passes the flag to
        // stopServing.
        runEnded_ = true;
    });
}

void UpdateMirror::stop() {
    // Without a thread, before start() or after an earlier stop(), there is nothing to end.
    if (!thread_.joinable()) return;
    http_->stopServing(runEnded_, config_.listenHost, port_);
    thread_.join();
}

std::shared_ptr<const std::string> UpdateMirror::file(MirrorFile which) const {
    // The lock covers only the copy of the pointer; callers read the bytes without it, which works
    // because stored strings are const and get replaced, not edited.
    std::lock_guard<std::mutex> guard(filesMutex_);
    return files_[static_cast<std::size_t>(which)];
}

void UpdateMirror::store(MirrorFile which, std::string bytes) {
    // Wrapped before the lock is taken, so the upload's bytes are not moved while readers wait.
    auto data = std::make_shared<const std::string>(std::move(bytes));
    std::lock_guard<std::mutex> guard(filesMutex_);
    files_[static_cast<std::size_t>(which)] = std::move(data);
}

void UpdateMirror::installRoutes() {
    // Only the upload reads a body, and it counts what it keeps itself.
    http_->limitBodies(config_.maxUploadBytes);
    http_->set_error_handler(httplib::Server::HandlerWithResponse([](const Request&, Response& res) {
        if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
        replyText(res, res.status, res.status == 404 ? "no such page" : res.status == 413 ? "upload too large"
                                                                                          : "bad request");
        return httplib::Server::HandlerResponse::Handled;
    }));

    http_->Get(R"(/[^/]+/stuff/(TDupdater\.exe|Tolvane Dovrel\.exe|Tolvane Dovrel\.exe\.sig))",
               getRoute([this](const Request& req, Response& res) {
                   const std::string name = req.matches[1];
                   const MirrorFile which = name == "TDupdater.exe"        ? MirrorFile::Updater
                                            : name == "Tolvane Dovrel.exe" ? MirrorFile::Program
                                                                           : MirrorFile::Signature;
                   serveBytes(res, file(which));
               }));

    auto allowed = [this](const Request& req) {
        return isLoopbackAddress(req.remote_addr) &&
               adminTokenMatches(req.get_header_value("X-Admin-Token"), config_.adminToken);
    };
    http_->Get(exactPath("/admin/update"), getRoute([this, allowed](const Request& req, Response& res) {
                   if (!allowed(req)) return replyText(res, 403, "forbidden");
                   replyText(res, 200, fileLines(*this));
               }));
    http_->Post(exactPath("/admin/update"), [this, allowed](const Request& req, Response& res,
                                                            const httplib::ContentReader& reader) {
        if (!allowed(req)) return replyText(res, 403, "forbidden");
        if (!req.is_multipart_form_data())
            return replyText(res, 400, "send the files as multipart/form-data parts program, updater, signature");
        std::map<std::string, std::string> parts;
        std::string current, refused;
        std::size_t total = 0;
        bool tooLarge = false;
        const bool read = reader(
            [&](const httplib::MultipartFormData& part) {
                current = part.name;
                const bool known = current == PartNames[0] || current == PartNames[1] || current == PartNames[2];
                if (!known || parts.count(current)) {
                    refused = current;
                    return false;
                }
                parts[current];
                return true;
            },
            [&](const char* data, std::size_t length) {
                total += length;
                if (total > config_.maxUploadBytes) {
                    tooLarge = true;
                    return false;
                }
                parts[current].append(data, length);
                return true;
            });
        if (tooLarge || res.status == 413) return replyText(res, 413, "upload too large");
        if (!refused.empty())
            return replyText(res, 400, "unknown or repeated part \"" + refused + "\" (program, updater, signature)");
        if (!read || parts.empty()) return replyText(res, 400, "no files in the upload");
        for (std::size_t i = 0; i < PartNames.size(); ++i)
            if (auto p = parts.find(PartNames[i]); p != parts.end())
                store(static_cast<MirrorFile>(i), std::move(p->second));
        replyText(res, 200, fileLines(*this));
    });
}

}  // namespace tdv::refservice
