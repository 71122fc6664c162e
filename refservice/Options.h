#pragma once
// The service's command line:
//   tolvane-refservice --listen ADDR:PORT --db FILE --deployment FILE
//                      [--add-member ID:PASSWORD]... [--public-host HOST[:PORT]]
//                      [--probe-listen ADDR:PORT] [--probe-ports PORT,PORT,...]
//                      [--mirror-listen ADDR:PORT]
//                      [--redirector-listen ADDR:PORT] [--redirector-servers ADDR:PORT,...]
//                      [--admin-token-file FILE] [--time-scale F]
#include "refservice/NapsterRedirector.h"
#include "refservice/ProbeServer.h"
#include "refservice/UpdateMirror.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tdv::refservice {

struct Options {
    std::string listenHost = "127.0.0.1";
    int listenPort = 28080;          // 0: any free port
    std::string dbPath;              // default under the XDG data folder
    std::string deploymentPath;      // empty: the built-in deployment
    std::vector<std::pair<std::string, std::string>> members;  // id, password
    std::string publicHost;          // empty: the listen address with the real port
    std::string probeHost = ProbeConfig{}.listenHost;
    int probePort = ProbeConfig{}.listenPort;  // 0: any free port
    bool probeListenGiven = false;   // a default address that is taken only costs the probe server
    std::vector<std::uint16_t> probePorts = ProbeConfig{}.candidatePorts;
    std::string mirrorHost = MirrorConfig{}.listenHost;
    int mirrorPort = MirrorConfig{}.listenPort;  // 0: any free port
    bool mirrorListenGiven = false;  // like the probe server's
    std::string redirectorHost = RedirectorConfig{}.listenHost;
    int redirectorPort = RedirectorConfig{}.listenPort;  // 0: any free port
    bool redirectorListenGiven = false;  // like the probe server's
    std::vector<std::string> redirectorServers = RedirectorConfig{}.servers;
    std::string adminTokenPath;      // default: "admin-token" beside the database
    double timeScale = 1.0;          // multiplies every period the service waits for, as the client's
    bool ownDataFolder = false;      // the database is in the default data folder, the service's own
    bool help = false;
};

struct OptionsResult {
    std::optional<Options> options;
    std::string error;
};

using EnvLookup = std::function<std::optional<std::string>(const std::string&)>;

// args without the program name.
OptionsResult parseOptions(const std::vector<std::string>& args, const EnvLookup& env);

std::string usageText();

// Every switch the command line takes, "--help" included, as the usage text names it.
std::vector<std::string> switchNames();

}  // namespace tdv::refservice
