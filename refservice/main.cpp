// tolvane-refservice: the reference service for tests and the demo.
#include "platform/Clock.h"
#include "platform/Deployment.h"
#include "platform/Files.h"
#include "refservice/AdminTokenFile.h"
#include "refservice/NapsterRedirector.h"
#include "refservice/Options.h"
#include "refservice/Passwords.h"
#include "refservice/PrivateFiles.h"
#include "refservice/ProbeServer.h"
#include "refservice/Server.h"
#include "refservice/UpdateMirror.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <pthread.h>
#include <thread>

using namespace tdv;

namespace {

// Starts a listener that serves beside the pages; true when it runs. One asked for by its
// address must open (nullopt: the service ends); one on its default address only costs its
// feature when that is taken, as by a second service on this machine.
template <class Listener>
std::optional<bool> startBeside(Listener& listener, const std::string& aWhat, const std::string& option,
                                bool addressGiven) {
    std::string error;
    if (listener.open(error)) {
        listener.start();
        return true;
    }
    std::cerr << "tolvane-refservice: " << aWhat.substr(aWhat.find(' ') + 1) << ": " << error << "\n";
    if (addressGiven) return std::nullopt;
    std::cerr << "tolvane-refservice: going on without " << aWhat << " (give " << option << " ADDR:PORT)\n";
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    auto parsed = refservice::parseOptions(args, [](const std::string& name) -> std::optional<std::string> {
        const char* v = std::getenv(name.c_str());
        return v ? std::optional<std::string>(v) : std::nullopt;
    });
    if (!parsed.options) {
        std::cerr << "tolvane-refservice: " << parsed.error << "\n" << refservice::usageText();
        return 2;
    }
    const refservice::Options& o = *parsed.options;
    if (o.help) {
        std::cout << refservice::usageText();
        return 0;
    }

    refservice::ServerConfig config;
    if (!o.deploymentPath.empty()) {
        std::error_code ec;
        if (!std::filesystem::exists(o.deploymentPath, ec)) {
            std::cerr << "tolvane-refservice: " << o.deploymentPath << ": no such deployment file\n";
            return 2;
        }
        auto loaded = platform::loadDeployment(o.deploymentPath);
        if (!loaded.deployment) {
            std::cerr << "tolvane-refservice: " << loaded.error << "\n";
            return 2;
        }
        config.deployment = *loaded.deployment;
    }
    // The scrambler reads the process-wide deployment.
    platform::setDeployment(config.deployment);
    config.dbPath = o.dbPath;
    config.listenHost = o.listenHost;
    config.listenPort = o.listenPort;
    config.publicHost = o.publicHost;

    platform::setTimeScale(o.timeScale);
    config.clock = &platform::systemClock();

    // The database's and the token's folders; the default data folder is the service's own.
    std::string error;
    for (const std::string& file : {o.dbPath, o.adminTokenPath}) {
        const bool ownFolder = o.ownDataFolder && file == o.dbPath;
        if (!refservice::preparePrivateFolder(platform::parentFolder(file), ownFolder, error)) {
            std::cerr << "tolvane-refservice: " << error << "\n";
            return 1;
        }
    }
    if (!refservice::initSodium()) {
        std::cerr << "tolvane-refservice: libsodium cannot be initialised\n";
        return 1;
    }
    const auto adminToken = refservice::loadOrCreateAdminToken(o.adminTokenPath, error);
    if (!adminToken) {
        std::cerr << "tolvane-refservice: " << error << "\n";
        return 1;
    }
    config.adminToken = adminToken->token;

    // SIGTERM and SIGINT are taken by one thread with sigwait, so every other
    // thread (the server's pool included) starts with them blocked. A handler is
    // installed first: a signal a parent shell left ignored would never be seen.
    struct sigaction quiet {};
    quiet.sa_handler = [](int) {};
    sigemptyset(&quiet.sa_mask);
    sigaction(SIGTERM, &quiet, nullptr);
    sigaction(SIGINT, &quiet, nullptr);
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    refservice::Server server(config);
    if (!server.open(error)) {
        std::cerr << "tolvane-refservice: " << error << "\n";
        return 1;
    }
    for (const auto& [id, password] : o.members) {
        if (!server.addMember(id, password, error)) {
            std::cerr << "tolvane-refservice: --add-member " << id << ": " << error << "\n";
            return 2;
        }
    }

    refservice::ProbeConfig probeConfig;
    probeConfig.listenHost = o.probeHost;
    probeConfig.listenPort = o.probePort;
    probeConfig.candidatePorts = o.probePorts;
    refservice::ProbeServer probe(probeConfig);
    const auto probing = startBeside(probe, "a port-probe server", "--probe-listen", o.probeListenGiven);
    if (!probing) return 1;

    refservice::MirrorConfig mirrorConfig;
    mirrorConfig.listenHost = o.mirrorHost;
    mirrorConfig.listenPort = o.mirrorPort;
    mirrorConfig.adminToken = config.adminToken;
    refservice::UpdateMirror mirror(mirrorConfig);
    const auto mirroring = startBeside(mirror, "an update mirror", "--mirror-listen", o.mirrorListenGiven);
    if (!mirroring) return 1;

    refservice::RedirectorConfig redirectorConfig;
    redirectorConfig.listenHost = o.redirectorHost;
    redirectorConfig.listenPort = o.redirectorPort;
    redirectorConfig.servers = o.redirectorServers;
    refservice::NapsterRedirector redirector(redirectorConfig);
    const auto redirecting =
        startBeside(redirector, "a Napster redirector", "--redirector-listen", o.redirectorListenGiven);
    if (!redirecting) return 1;

    std::thread signalWaiter([&server, stopSignals] {
        int sig = 0;
        sigwait(&stopSignals, &sig);
        if (sig != 0) server.stop();
    });
    signalWaiter.detach();

    std::cout << "listening on " << server.listenAddress() << std::endl;
    // After the line above: readers look for the first "listening on".
    std::cout << (adminToken->created ? "admin token written to " : "admin token in ") << o.adminTokenPath
              << std::endl;
    if (*probing) std::cout << "probe listening on " << probe.listenAddress() << std::endl;
    if (*mirroring) std::cout << "mirror listening on " << mirror.listenAddress() << std::endl;
    if (*redirecting) std::cout << "redirector listening on " << redirector.listenAddress() << std::endl;
    server.run();
    probe.stop();
    mirror.stop();
    redirector.stop();
    std::cout.flush();
    return 0;
}
