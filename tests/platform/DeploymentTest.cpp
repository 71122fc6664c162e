/*
 * Fixes the format of the settings file through the values it yields and the wording of its
 * errors. parseDeployment gets text directly, mostly from tables with one case per entry, while
 * loadDeployment adds the file system: a missing file, a readable one and a folder in its place.
 * Both return a DeploymentResult whose deployment must be tested before it is dereferenced, with
 * the error explaining a refusal. Settings that a text does not name come from
 * Deployment::defaults(). The value behind deployment() belongs to the whole process, so the test
 * that replaces it puts the earlier one back.
 */
#include "platform/Deployment.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include "platform/ProgramVersion.h"

#include <cstdio>
#include <fstream>
#include <functional>
#include <vector>
#include <sys/stat.h>

namespace tdv::platform {
namespace {

// Opening truncates, so a second call on the same path replaces the earlier text. The stream
// closes on return, so the bytes are written out before the caller loads the file.
void writeText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

TEST(DeploymentDefaults, HaveTheBuiltInValues) {
    Deployment d = Deployment::defaults();
    EXPECT_EQ(d.DefaultServiceHost, "127.0.0.1:28080");
    EXPECT_EQ(d.FallbackServiceAddress, "127.0.0.1");
    EXPECT_EQ(d.UpdateMirrorHost, "127.0.0.1:28081");
    EXPECT_EQ(d.ProbeServerHost, "127.0.0.1");
    EXPECT_EQ(d.NapsterRedirectorHost, "127.0.0.1:8875");
    EXPECT_EQ(d.NapigatorHost, "127.0.0.1:28080");
    EXPECT_EQ(d.FormNotice, "Tolvane Dovrel client form");
    EXPECT_EQ(d.ReplyNotice, "Tolvane Dovrel service reply follows....");
    // The parser accepts a reply notice of exactly 40 characters only. The built-in one does not
    // come from a file, so its length is checked here.
    EXPECT_EQ(d.ReplyNotice.size(), 40u);
    EXPECT_EQ(d.CurrentBanner, "TOLVANE DOVREL (c) 2000 Tolvane");
    EXPECT_EQ(d.OlderBanner, "TOLVANE DOVREL MP3 1.03 (c) 1999 Tolvane");
    // Named arrays are needed because the preprocessor would split a braced list inside EXPECT_EQ
    // at its commas.
    std::array<std::uint8_t, 10> a{0x5A, 0x3C, 0x91, 0xE7, 0x24, 0x0B, 0xD8, 0x6F, 0x1F, 0xA2};
    std::array<std::uint8_t, 10> b{0xC4, 0x18, 0x7D, 0x2E, 0x9B, 0x60, 0xF3, 0x5A, 0xA1, 0xD7};
    EXPECT_EQ(d.ScrambleKeyA, a);
    EXPECT_EQ(d.ScrambleKeyB, b);
    EXPECT_EQ(d.GuestPassword, "Kestrel");
    EXPECT_EQ(d.AboutNotice, "Tolvane Dovrel shares your media with the members of the service.");
    EXPECT_EQ(d.UpdatePublicKey, "");
    EXPECT_EQ(d.BrowserCommand, "xdg-open");
}

// Two builds of different versions must still recognise each other's current banner.
TEST(DeploymentDefaults, TheBannersAreTheSameInABuildOfAnotherVersion) {
    std::string printed;
    // The macro holds a shell command that starts the other build's program, whose standard output
    // is read through the pipe.
    FILE* other = ::popen(TDV_BANNERS_OTHER_VERSION, "r");
    ASSERT_NE(other, nullptr);
    char buffer[256];
    // Reads until fread returns 0, so the output is complete, whatever its length, before pclose
    // waits for the program and collects its exit status.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, other)) > 0;) printed.append(buffer, n);
    ASSERT_EQ(::pclose(other), 0);
    const Deployment d = Deployment::defaults();
    // The other program must print the current banner first, then the older one, each with a
    // newline and nothing else.
    EXPECT_EQ(printed, d.CurrentBanner + "\n" + d.OlderBanner + "\n");
    // With equal versions the comparison above would prove nothing. The two searches below also
    // rule out a banner that contains this build's version.
    ASSERT_STRNE(ProgramVersion, "98.76") << "the other build must have another version";
    EXPECT_EQ(d.CurrentBanner.find(ProgramVersion), std::string::npos);
    EXPECT_EQ(d.OlderBanner.find(ProgramVersion), std::string::npos);
}

TEST(DeploymentDefaults, ProcessWideValueStartsAsDefaultsAndCanBeReplaced) {
    // A full copy, not a pointer to the shared value, so it still holds the old settings after
    // setDeployment.
    const Deployment saved = *deployment();
    // Holds only as long as no earlier test in the same process leaves a replaced value behind.
    EXPECT_EQ(deployment()->GuestPassword, Deployment::defaults().GuestPassword);
    Deployment d = Deployment::defaults();
    d.GuestPassword = "Abcdefg";
    setDeployment(d);
    EXPECT_EQ(deployment()->GuestPassword, "Abcdefg");
    // The comparison above is an EXPECT, so this restore runs even when it fails and later tests
    // still see the old value.
    setDeployment(saved);
}

// One good line and what it must change.
struct GoodLine {
    std::string line;
    // Gets the parsed deployment and tells whether the one setting has the wanted value. It yields
    // just true or false, so the loop traces the line to show which case failed.
    std::function<bool(const Deployment&)> check;
};

TEST(DeploymentParse, GoodLinesOverrideTheirValue) {
    // The entries also set out what is allowed: spaces around name and value are dropped, a host
    // may come with or without a port, and ports 1 and 65535 are the outermost ones. Only the
    // first equals sign separates, so "Some form notice = with equals" keeps its own. A notice may
    // be empty.
    const std::vector<GoodLine> cases = {
        {"DefaultServiceHost=svc.example.org", [](const Deployment& d) { return d.DefaultServiceHost == "svc.example.org"; }},
        {"DefaultServiceHost = svc.example.org:8080  ",
         [](const Deployment& d) { return d.DefaultServiceHost == "svc.example.org:8080"; }},
        {"UpdateMirrorHost=10.0.0.1:65535", [](const Deployment& d) { return d.UpdateMirrorHost == "10.0.0.1:65535"; }},
        {"ProbeServerHost=probe:1", [](const Deployment& d) { return d.ProbeServerHost == "probe:1"; }},
        {"NapsterRedirectorHost=redir.example:8875",
         [](const Deployment& d) { return d.NapsterRedirectorHost == "redir.example:8875"; }},
        {"NapigatorHost=nap", [](const Deployment& d) { return d.NapigatorHost == "nap"; }},
        {"FallbackServiceAddress=192.168.10.254",
         [](const Deployment& d) { return d.FallbackServiceAddress == "192.168.10.254"; }},
        {"FormNotice=Some form notice = with equals",
         [](const Deployment& d) { return d.FormNotice == "Some form notice = with equals"; }},
        {"FormNotice=", [](const Deployment& d) { return d.FormNotice.empty(); }},
        {"ReplyNotice=0123456789012345678901234567890123456789",
         [](const Deployment& d) { return d.ReplyNotice == "0123456789012345678901234567890123456789"; }},
        {"CurrentBanner=BANNER 2", [](const Deployment& d) { return d.CurrentBanner == "BANNER 2"; }},
        {"OlderBanner=OLD", [](const Deployment& d) { return d.OlderBanner == "OLD"; }},
        {"ScrambleKeyA=00112233445566778899",
         [](const Deployment& d) {
             // Twenty digits become ten bytes, one for each pair, in reading order.
             return d.ScrambleKeyA == std::array<std::uint8_t, 10>{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99};
         }},
        {"ScrambleKeyB=aabbccddeeffAABBCCDD",
         [](const Deployment& d) {
             // Digits may be in either case: "aa" and "AA" both give 0xAA.
             return d.ScrambleKeyB == std::array<std::uint8_t, 10>{0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0xAA, 0xBB, 0xCC, 0xDD};
         }},
        {"GuestPassword=Harrier", [](const Deployment& d) { return d.GuestPassword == "Harrier"; }},
        {"AboutNotice=About text", [](const Deployment& d) { return d.AboutNotice == "About text"; }},
        {"UpdatePublicKey=" + std::string(64, 'a'),
         [](const Deployment& d) { return d.UpdatePublicKey == std::string(64, 'a'); }},
        {"UpdatePublicKey=", [](const Deployment& d) { return d.UpdatePublicKey.empty(); }},
        {"BrowserCommand=/usr/local/bin/record-url",
         [](const Deployment& d) { return d.BrowserCommand == "/usr/local/bin/record-url"; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        DeploymentResult r = parseDeployment(c.line + "\n");
        // Stops this test when the line was refused, since the check below dereferences the
        // deployment.
        ASSERT_TRUE(r.deployment) << r.error;
        EXPECT_TRUE(r.error.empty());
        EXPECT_TRUE(c.check(*r.deployment));
    }
}

struct BadLine {
    std::string text;
    std::string fragment;  // expected in the error
};

TEST(DeploymentParse, BadLinesRefuseTheWholeFileNamingLineKeyAndFault) {
    const std::vector<BadLine> cases = {
        {"# c\n\nFormNotice=x\nReplyNotice=too short ok\n", "deployment.ini line 4: ReplyNotice must be exactly 40 characters (got 12)"},
        {"ReplyNotice=" + std::string(41, 'x'), "line 1: ReplyNotice must be exactly 40 characters (got 41)"},
        {"Bogus=1", "line 1: unknown setting \"Bogus\""},
        {"defaultservicehost=a", "unknown setting \"defaultservicehost\""},
        {"FormNotice=a\njust some words", "line 2: expected Name=value"},
        {"=value", "line 1: missing setting name"},
        {"FormNotice=a\nFormNotice=b", "line 2: FormNotice is given twice (first on line 1)"},
        {"DefaultServiceHost=", "DefaultServiceHost must not be empty"},
        {"DefaultServiceHost=a host", "DefaultServiceHost must not contain spaces"},
        {"UpdateMirrorHost=host:0", "UpdateMirrorHost has a bad port"},
        {"UpdateMirrorHost=host:65536", "UpdateMirrorHost has a bad port"},
        {"ProbeServerHost=host:", "ProbeServerHost has a bad port"},
        {"ProbeServerHost=host:12x", "ProbeServerHost has a bad port"},
        {"NapigatorHost=:80", "NapigatorHost has no host name"},
        {"NapsterRedirectorHost=a:b:80", "NapsterRedirectorHost must be host or host:port"},
        {"FallbackServiceAddress=10.0.0", "FallbackServiceAddress must be a dotted-quad"},
        {"FallbackServiceAddress=10.0.0.256", "FallbackServiceAddress must be a dotted-quad"},
        {"FallbackServiceAddress=host.example", "FallbackServiceAddress must be a dotted-quad"},
        {"FallbackServiceAddress=1..2.3", "FallbackServiceAddress must be a dotted-quad"},
        {"ScrambleKeyA=0011223344556677889", "ScrambleKeyA must be exactly 20 hexadecimal digits (got 19"},
        {"ScrambleKeyB=0011223344556677889g", "ScrambleKeyB must be exactly 20 hexadecimal digits"},
        {"GuestPassword=Osprey", "GuestPassword must be exactly 7 ASCII letters"},
        {"GuestPassword=Kestre1", "GuestPassword must be exactly 7 ASCII letters"},
        {"UpdatePublicKey=abcd", "UpdatePublicKey must be empty or 64 hexadecimal digits"},
        {"UpdatePublicKey=" + std::string(63, 'a') + "z", "UpdatePublicKey must be empty or 64"},
        {"BrowserCommand=  ", "BrowserCommand must not be empty"},
        // The file goes to every client: no secret of the service belongs in it.
        {"AdminToken=secret", "AdminToken is no longer read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The text is passed without an added line end, so a last line that lacks one must be
        // parsed and numbered too.
        DeploymentResult r = parseDeployment(c.text);
        // One bad line leaves no deployment at all, even when the lines before it were good.
        EXPECT_FALSE(r.deployment);
        // Searching for a fragment leaves the rest of the message free to change.
        EXPECT_NE(r.error.find(c.fragment), std::string::npos) << r.error;
    }
}

TEST(DeploymentParse, ErrorsDoNotEchoKeyMaterial) {
    // Without an equals sign, name and value cannot be told apart, so an error that quoted the
    // line would show the value as well.
    DeploymentResult r = parseDeployment("AdminToken topsecretvalue\n");
    ASSERT_FALSE(r.deployment);
    EXPECT_EQ(r.error.find("topsecretvalue"), std::string::npos) << r.error;
    // With 19 digits the key is refused for its length. The message may give that count but not
    // the digits.
    r = parseDeployment("ScrambleKeyA=5A3C91E7240BD86F1FA\n");
    ASSERT_FALSE(r.deployment);
    EXPECT_EQ(r.error.find("5A3C91E7240BD86F1FA"), std::string::npos) << r.error;
}

TEST(DeploymentParse, CommentsBlankLinesAndCrLf) {
    // Each line ends in CR LF. A CR left on the value would make the port "81\r" and the reply
    // notice 41 characters long, and both would be refused. Tabs are trimmed like spaces, a line
    // of spaces counts as blank, and a comment may be indented.
    const std::string text =
        "# deployment for the lab\r\n"
        "\r\n"
        "   \r\n"
        "  # indented comment\r\n"
        "DefaultServiceHost=lab.example:81\r\n"
        "\tGuestPassword\t=\tHarrier\t\r\n"
        "ReplyNotice=0123456789012345678901234567890123456789\r\n";
    DeploymentResult r = parseDeployment(text);
    ASSERT_TRUE(r.deployment) << r.error;
    EXPECT_EQ(r.deployment->DefaultServiceHost, "lab.example:81");
    EXPECT_EQ(r.deployment->GuestPassword, "Harrier");
    EXPECT_EQ(r.deployment->ReplyNotice.size(), 40u);
    // Everything not named keeps its default.
    EXPECT_EQ(r.deployment->NapsterRedirectorHost, "127.0.0.1:8875");
    EXPECT_EQ(r.deployment->ScrambleKeyA, Deployment::defaults().ScrambleKeyA);
}

TEST(DeploymentParse, EmptyTextGivesDefaults) {
    // No lines means nothing to override, which is valid and not an error.
    DeploymentResult r = parseDeployment("");
    ASSERT_TRUE(r.deployment);
    EXPECT_EQ(r.deployment->DefaultServiceHost, "127.0.0.1:28080");
}

TEST(DeploymentLoad, MissingFileGivesDefaults) {
    test::TempDir dir;
    // Nothing was written to this folder, so the path names no file. That is an ordinary state:
    // the defaults apply and the error stays empty.
    DeploymentResult r = loadDeployment(dir.file("deployment.ini"));
    ASSERT_TRUE(r.deployment) << r.error;
    EXPECT_TRUE(r.error.empty());
    EXPECT_EQ(r.deployment->DefaultServiceHost, "127.0.0.1:28080");
    EXPECT_EQ(r.deployment->GuestPassword, "Kestrel");
}

TEST(DeploymentLoad, FileIsReadAndErrorsNameIt) {
    test::TempDir dir;
    const std::string path = dir.file("deployment.ini");
    writeText(path, "NapigatorHost=nav.example:8080\nBrowserCommand=/bin/true\n");
    DeploymentResult r = loadDeployment(path);
    ASSERT_TRUE(r.deployment) << r.error;
    EXPECT_EQ(r.deployment->NapigatorHost, "nav.example:8080");
    EXPECT_EQ(r.deployment->BrowserCommand, "/bin/true");

    writeText(path, "NapigatorHost=nav.example:8080\n# ok\nOlderBanner=x\nReplyNotice=short\n");
    r = loadDeployment(path);
    EXPECT_FALSE(r.deployment);
    // Text given straight to the parser is reported as "deployment.ini"; for a loaded file the
    // full path must stand there instead.
    EXPECT_NE(r.error.find(path + " line 4: ReplyNotice must be exactly 40 characters (got 5)"), std::string::npos)
        << r.error;
}

TEST(DeploymentLoad, FolderInPlaceOfTheFileIsAnError) {
    test::TempDir dir;
    const std::string path = dir.file("deployment.ini");
    // A folder exists but has no text to read. It must be told apart from a missing file, or the
    // defaults would silently be used.
    ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
    DeploymentResult r = loadDeployment(path);
    EXPECT_FALSE(r.deployment);
    EXPECT_NE(r.error.find(path), std::string::npos) << r.error;
}

}  // namespace
}  // namespace tdv::platform
