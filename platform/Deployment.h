#pragma once
// Deployment settings: built-in defaults, overridden by a deployment.ini of
// "Name=value" lines ('#' starts a comment line). The reference service reads
// the same file so both sides agree on notices and keys.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace tdv::platform {

// The peer handshake's two banners. Every client that is to talk to another holds the same
// texts, so they are fixed for the deployment and carry no build's version: a newer build
// must still speak the current protocol to an older one.
inline constexpr const char* DefaultCurrentBanner = "TOLVANE DOVREL (c) 2000 Tolvane";
inline constexpr const char* DefaultOlderBanner = "TOLVANE DOVREL MP3 1.03 (c) 1999 Tolvane";

struct Deployment {
    std::string DefaultServiceHost;      // host[:port]
    std::string FallbackServiceAddress;  // dotted quad
    std::string UpdateMirrorHost;
    std::string ProbeServerHost;
    std::string NapsterRedirectorHost;
    std::string NapigatorHost;
    std::string FormNotice;
    std::string ReplyNotice;             // exactly 40 characters
    std::string CurrentBanner;
    std::string OlderBanner;
    std::array<std::uint8_t, 10> ScrambleKeyA{};  // 20 hex digits in the file
    std::array<std::uint8_t, 10> ScrambleKeyB{};
    std::string GuestPassword;           // 7 letters
    std::string AboutNotice;
    std::string UpdatePublicKey;         // hex Ed25519 public key
    std::string BrowserCommand;          // default "xdg-open"

    static Deployment defaults();
};

struct DeploymentResult {
    std::optional<Deployment> deployment;
    std::string error;  // names the line and what is wrong when deployment is empty
};

// Applies the text over the defaults; a malformed line or value refuses the whole text.
DeploymentResult parseDeployment(const std::string& text);
// A missing file gives the defaults; an unreadable or malformed one an error.
DeploymentResult loadDeployment(const std::string& path);

// The process-wide deployment, set once at start-up before any thread starts. Readers
// hold the copy they were handed, so a replacement (tests swap it per case) never
// changes a value under a reader.
std::shared_ptr<const Deployment> deployment();
void setDeployment(const Deployment& d);

}  // namespace tdv::platform
