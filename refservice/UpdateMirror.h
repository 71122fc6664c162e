#pragma once
// The update mirror: serves the new program, its updater and the program's detached
// signature at the object names the client asks for (its DefaultServiceHost, then
// "/stuff/TDupdater.exe", "/stuff/Tolvane%20Dovrel.exe" and that name with ".sig"), on a
// listener of its own so that uploads of whole programs do not widen the body limit of
// the service's pages. The files come from its admin page, POST /admin/update.
#include "refservice/ServiceLimits.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace tdv::refservice {

class HttpService;

enum class MirrorFile { Program, Updater, Signature };

struct MirrorConfig {
    std::string listenHost = "127.0.0.1";
    int listenPort = 28081;  // 0: any free port
    std::string adminToken;  // the deployment's; empty: uploads are refused
    std::size_t maxUploadBytes = 256 * 1024 * 1024;  // the three files together
    ServiceLimits limits = mirrorLimits();

    // Fewer workers than the pages, and time for a whole program to go out on a slow line.
    static ServiceLimits mirrorLimits();
};

class UpdateMirror {
public:
    explicit UpdateMirror(MirrorConfig config);
    ~UpdateMirror();
    UpdateMirror(const UpdateMirror&) = delete;
    UpdateMirror& operator=(const UpdateMirror&) = delete;

    bool open(std::string& error);  // binds and listens
    int port() const { return port_; }
    std::string listenAddress() const;
    void start();  // serves on a thread of its own
    void stop();   // safe from any thread, also before start

    // What the mirror serves now; null while nothing was stored.
    std::shared_ptr<const std::string> file(MirrorFile which) const;
    void store(MirrorFile which, std::string bytes);

private:
    void installRoutes();

    const MirrorConfig config_;
    std::unique_ptr<HttpService> http_;
    int port_ = -1;
    std::thread thread_;
    std::atomic<bool> runEnded_{false};

    mutable std::mutex filesMutex_;
    std::array<std::shared_ptr<const std::string>, 3> files_;
};

}  // namespace tdv::refservice
