#pragma once
// One file from the update mirror: a plain HTTP/1.0 GET to UpdateMirrorHost, straight to
// the network (no reachability test), the reply body handed on piece by piece.
#include "platform/Clock.h"

#include <cstddef>
#include <functional>
#include <string>

namespace tdv::service {

// The object names on the mirror: DefaultServiceHost followed directly by the path.
inline constexpr const char* UpdaterObjectPath = "/stuff/TDupdater.exe";
inline constexpr const char* ProgramObjectPath = "/stuff/Tolvane%20Dovrel.exe";
// The detached signature of the program travels beside it under this suffix.
inline constexpr const char* SignatureSuffix = ".sig";

enum class DownloadResult {
    Complete,       // the whole body went to the sink (whatever the status: the body is the file)
    NetworkFailed,  // the connection, the request or a read failed, or the stop flag ended it
    SinkRefused,    // the sink returned false and the transfer was ended there
};

// Returns false to end the transfer.
using DownloadSink = std::function<bool(const char* data, std::size_t length)>;

// "http://" UpdateMirrorHost "/" objectName; objectName is DefaultServiceHost and a path.
std::string mirrorUrl(const std::string& objectName);

DownloadResult downloadFromMirror(platform::Clock& clock, const std::string& objectName, const DownloadSink& sink);

}  // namespace tdv::service
