// The update flow against a mirror on loopback, with the prompts scripted and the end of
// the process recorded: what it asks, what it downloads, what it starts and what it never runs.
#include "UpdateTestEnv.h"
#include "ServiceTestEnv.h"
#include "core/History.h"
#include "platform/FileMode.h"
#include "platform/Files.h"
#include "support/FakeUi.h"
#include "support/ManualClock.h"
#include "support/ScopedDeployment.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <climits>
#include <functional>
#include <thread>

namespace tdv {
namespace {

using service::UpdateEndsThread;
using test::EventLog;

class UpdateFlowTest : public ::testing::Test {
protected:
    // EndsThread: the reconnect starts at once; AfterTheRandomWait: after the login's wait.
    enum class Ended { Returned, EndsThread, AfterTheRandomWait };

    void SetUp() override {
        deployment.change([&](platform::Deployment& d) {
            d.DefaultServiceHost = test::UpdateTestServiceHost;
            files.pointAtMirror(d);
        });
        flow = std::make_unique<service::UpdateFlow>(env(home.path()));
    }

    service::UpdateEnv env(const std::string& folder) {
        service::UpdateEnv e;
        e.clock = &clock;
        e.history = &history;
        e.programFolder = folder;
        e.ui = &ui;
        e.process = &process;
        e.logout = [this] { log.add("logout"); };
        e.declineOptional = [this] { log.add("decline"); };
        e.hasListedTransfers = [this] { return listedChecks++ < listedFor; };
        e.closeListeningSockets = [this] { log.add("sockets-closed"); };
        e.reopenCommandChannel = [this] { log.add("channel-reopened"); };
        e.passOnSwitches = {"--home", folder, "--time-scale=0.5"};
        return e;
    }

    // RunUpdate on a worker while time jumps over every wait it makes.
    Ended run(bool mandatory) {
        std::atomic<bool> done{false};
        Ended ended = Ended::Returned;
        std::thread worker([&] {
            try {
                flow->RunUpdate(mandatory);
            } catch (const UpdateEndsThread& e) {
                ended = e.waitFirst ? Ended::AfterTheRandomWait : Ended::EndsThread;
            }
            done = true;
        });
        EXPECT_TRUE(clock.runUntil([&] { return done.load(); })) << "the update never ended";
        worker.join();
        return ended;
    }

    std::string inHome(const char* name) const { return home.file(name); }
    // Looks at both names, the finished program and the partly downloaded one, since either could
    // be left behind by an update that stopped.
    bool nothingLeftToRun() const {
        return !platform::fileExists(inHome(service::NewProgramFileName)) &&
               !platform::fileExists(inHome(service::NewProgramPartName));
    }
    // Something to be replaced or removed: a file left by an earlier attempt.
    void leaveOldProgram() const {
        // The mode makes the old file executable and its content differs from the mirror's
        // program, so a leftover could be started and could be told apart. A failed ASSERT leaves
        // this helper but not the test that called it.
        ASSERT_TRUE(platform::writeFileAtomic(inHome(service::NewProgramFileName), "old program", 0700));
    }

    test::ScopedDeployment deployment;
    test::SignedMirror files;
    test::ManualClock clock;
    test::TempDir home;
    test::FakeHistory history;
    // Stands before ui and process, which take a reference to it when they are built.
    EventLog log;
    test::FakeUpdateUi ui{log};
    test::RecordingProcess process{log};
    std::atomic<int> listedChecks{0};
    std::atomic<int> listedFor{0};  // checks that still find downloads listed
    // Declared last and so destroyed first, while the clock, the prompt and the process it points
    // to still exist.
    std::unique_ptr<service::UpdateFlow> flow;
};

struct PathCase {
    const char* name;
    bool mandatory;
    const char* prompt;
    std::vector<std::string> history;
};
// GoogleTest finds this overload by the argument's type and prints the case's name in place of its
// raw bytes.
void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

class AcceptedUpdateTest : public UpdateFlowTest, public ::testing::WithParamInterface<PathCase> {};

TEST_P(AcceptedUpdateTest, DownloadsChecksAndStartsTheSignedProgramInPlaceOfThisOne) {
    leaveOldProgram();
    ui.setAnswers({true});
    EXPECT_EQ(run(GetParam().mandatory), Ended::Returned);

    ASSERT_EQ(process.started(), inHome(service::NewProgramFileName));
    EXPECT_EQ(process.passedOn(), (std::vector<std::string>{"--home", home.path(), "--time-scale=0.5"}));
    EXPECT_EQ(log.count("channel-reopened"), 0) << "the new program opens its own";
    EXPECT_EQ(process.startedBytes(), files.program);
    EXPECT_TRUE(process.startedExecutable());
    EXPECT_EQ(process.exitStatus(), 0) << "a start that comes back ends the process";
    EXPECT_FALSE(platform::fileExists(inHome(service::NewProgramPartName)));
    EXPECT_EQ(platform::readFile(inHome(service::UpdaterFileName)), files.updater);
    EXPECT_FALSE(platform::isExecutable(inHome(service::UpdaterFileName))) << "the updater is never started";

    EXPECT_EQ(ui.asked(), std::vector<std::string>{GetParam().prompt});
    EXPECT_EQ(history.lines(), GetParam().history);
    for (auto [first, second] : std::vector<std::pair<const char*, const char*>>{
             {"ask:yes", "logout"}, {"logout", "sockets-closed"}, {"sockets-closed", "notice"},
             {"notice", "tray-removed"}, {"tray-removed", "start"}, {"start", "exit:0"}})
        EXPECT_TRUE(log.before(first, second, 0, GetParam().mandatory && std::string(second) == "logout" ? 1 : 0))
            << first << " before " << second;

    // Three plain GETs at the object names, the service host first.
    auto seen = files.mirror.requests();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].target, "/tdv-service.test:8080/stuff/TDupdater.exe");
    EXPECT_EQ(seen[1].target, "/tdv-service.test:8080/stuff/Tolvane%20Dovrel.exe");
    EXPECT_EQ(seen[2].target, "/tdv-service.test:8080/stuff/Tolvane%20Dovrel.exe.sig");
    for (const auto& r : seen) {
        EXPECT_EQ(r.method, "GET");
        EXPECT_EQ(r.version, "HTTP/1.0");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Paths, AcceptedUpdateTest,
    ::testing::Values(PathCase{"Optional", false, service::OptionalUpdatePrompt,
                               {service::OptionalUpdateHistory, service::UpdateWaitsHistory}},
                      PathCase{"Mandatory", true, service::MandatoryUpdatePrompt,
                               {service::MandatoryUpdateHistory, service::UpdateWaitsHistory}}),
    [](const ::testing::TestParamInfo<PathCase>& info) { return std::string(info.param.name); });

TEST_F(UpdateFlowTest, MandatoryUpdateLogsOutBeforeItAsks) {
    ui.setAnswers({true});
    run(true);
    // Compares the first logout with the answer; the accepted case above looks at the one that
    // follows it.
    EXPECT_TRUE(log.before("logout", "ask:yes"));
}

struct RejectedCase {
    const char* name;
    // Changes the mirror or the deployment after SetUp has made both good. The flow exists by
    // then, so these cases also rely on it reading the deployment when it runs, not when it is
    // built.
    std::function<void(test::SignedMirror&, test::ScopedDeployment&)> spoil;
};
void PrintTo(const RejectedCase& c, std::ostream* os) { *os << c.name; }

class RejectedSignatureTest : public UpdateFlowTest, public ::testing::WithParamInterface<RejectedCase> {};

TEST_P(RejectedSignatureTest, TheProgramIsNeverRunAndTheFileIsGone) {
    leaveOldProgram();
    GetParam().spoil(files, deployment);
    ui.setAnswers({true});
    EXPECT_EQ(run(false), Ended::AfterTheRandomWait) << "the caller reconnects";

    EXPECT_EQ(process.started(), std::nullopt);
    EXPECT_EQ(process.exitStatus(), std::nullopt);
    EXPECT_TRUE(nothingLeftToRun());
    ASSERT_FALSE(history.lines().empty());
    EXPECT_EQ(history.lines().back(), service::CheckFailedHistory);
    EXPECT_EQ(log.count("tray-removed"), 0);
    EXPECT_TRUE(log.before("notice", "notice-closed"));
    // It ends logged out, the command channel open again once the notice is gone.
    EXPECT_EQ(log.count("logout"), 1);
    EXPECT_EQ(log.count("sockets-closed"), 1);
    EXPECT_EQ(log.count("channel-reopened"), 1);
    EXPECT_TRUE(log.before("notice-closed", "channel-reopened"));
}

INSTANTIATE_TEST_SUITE_P(
    Signatures, RejectedSignatureTest,
    ::testing::Values(
        RejectedCase{"ByAnotherKey",
                     [](test::SignedMirror& f, test::ScopedDeployment&) {
                         // A well-formed signature over the right bytes, made with a different
                         // key, so nothing but the key can give it away.
                         test::UpdateSigner other;
                         f.mirror.put(f.signaturePath(), other.sign(f.program));
                     }},
        RejectedCase{"OverOtherBytes",
                     [](test::SignedMirror& f, test::ScopedDeployment&) {
                         // The right key, but over a text one byte longer than the program that is
                         // served.
                         f.mirror.put(f.signaturePath(), f.signer.sign(f.program + "x"));
                     }},
        RejectedCase{"ProgramAltered",
                     [](test::SignedMirror& f, test::ScopedDeployment&) {
                         std::string altered = f.program;
                         // Flips the lowest bit of the middle byte. The length stays the same, so
                         // a comparison of sizes would not notice.
                         altered[altered.size() / 2] ^= 0x01;
                         f.mirror.put(f.programPath(), altered);
                     }},
        RejectedCase{"ProgramCutShortByTheMirror",
                     [](test::SignedMirror& f, test::ScopedDeployment&) {
                         // Announced and sent as a shorter file: nothing on the wire looks wrong.
                         f.mirror.put(f.programPath(), f.program.substr(0, f.program.size() - 1));
                     }},
        RejectedCase{"Truncated",
                     [](test::SignedMirror& f, test::ScopedDeployment&) {
                         // Keeps the first 63 bytes of a correct signature; a partial match does
                         // not count.
                         f.mirror.put(f.signaturePath(), f.signer.sign(f.program).substr(0, 63));
                     }},
        RejectedCase{"Longer",
                     [](test::SignedMirror& f, test::ScopedDeployment&) {
                         // The correct signature with a line end after it. The file is taken as it
                         // is and not trimmed, so the extra byte makes it fail.
                         f.mirror.put(f.signaturePath(), f.signer.sign(f.program) + "\n");
                     }},
        RejectedCase{"Empty", [](test::SignedMirror& f, test::ScopedDeployment&) { f.mirror.put(f.signaturePath(), ""); }},
        RejectedCase{"Missing", [](test::SignedMirror& f, test::ScopedDeployment&) { f.mirror.remove(f.signaturePath()); }},
        RejectedCase{"NoKeyInTheDeployment",
                     [](test::SignedMirror&, test::ScopedDeployment& d) {
                         // Without a key the check counts as failed; it is not skipped.
                         d.change([](platform::Deployment& dep) { dep.UpdatePublicKey.clear(); });
                     }},
        RejectedCase{"KeyOfAnotherPublisher",
                     [](test::SignedMirror&, test::ScopedDeployment& d) {
                         test::UpdateSigner other;
                         // The mirror's files still match each other here. The key in the
                         // deployment decides, not the one that made the signature.
                         d.change([&](platform::Deployment& dep) { dep.UpdatePublicKey = other.publicKeyHex(); });
                     }}),
    [](const ::testing::TestParamInfo<RejectedCase>& info) { return std::string(info.param.name); });

struct BreakCase {
    const char* name;
    std::function<void(test::SignedMirror&, test::ScopedDeployment&, test::DeadPort&)> breakIt;
    // The files are fetched in the order updater, program, signature, so a break in the second one
    // leaves a count of 2: the broken request is included.
    std::size_t requests;  // what reached the mirror before the break
};
void PrintTo(const BreakCase& c, std::ostream* os) { *os << c.name; }

class NetworkFailureTest : public UpdateFlowTest, public ::testing::WithParamInterface<BreakCase> {};

TEST_P(NetworkFailureTest, EndsTheThreadForAReconnectAndLeavesNothingToRun) {
    test::DeadPort dead;
    GetParam().breakIt(files, deployment, dead);
    ui.setAnswers({true});
    EXPECT_EQ(run(false), Ended::EndsThread);

    EXPECT_EQ(process.started(), std::nullopt);
    EXPECT_EQ(process.exitStatus(), std::nullopt);
    EXPECT_TRUE(nothingLeftToRun());
    EXPECT_FALSE(history.contains(service::CheckFailedHistory));
    EXPECT_TRUE(log.before("notice", "notice-closed"));
    EXPECT_TRUE(log.before("sockets-closed", "channel-reopened"));
    EXPECT_EQ(log.count("channel-reopened"), 1);
    EXPECT_EQ(files.mirror.requests().size(), GetParam().requests);
}

INSTANTIATE_TEST_SUITE_P(
    Breaks, NetworkFailureTest,
    ::testing::Values(
        BreakCase{"UpdaterHalfWay",
                  [](test::SignedMirror& f, test::ScopedDeployment&, test::DeadPort&) {
                      // The third argument limits what is really sent: 100000 bytes are announced
                      // and the connection ends after 50000. That differs from the shortened
                      // program above, whose announced length matches what arrives.
                      f.mirror.put(f.updaterPath(), std::string(100000, 'u'), 50000);
                  },
                  1},
        BreakCase{"ProgramHalfWay",
                  [](test::SignedMirror& f, test::ScopedDeployment&, test::DeadPort&) {
                      f.mirror.put(f.programPath(), f.program, f.program.size() / 2);
                  },
                  2},
        BreakCase{"SignatureHalfWay",
                  [](test::SignedMirror& f, test::ScopedDeployment&, test::DeadPort&) {
                      // The program has arrived whole by now, yet it must still be removed because
                      // its signature has not.
                      f.mirror.put(f.signaturePath(), f.signer.sign(f.program), 10);
                  },
                  3},
        BreakCase{"MirrorUnreachable",
                  [](test::SignedMirror&, test::ScopedDeployment& d, test::DeadPort& dead) {
                      // The update goes to the dead port, so the recording mirror sees no request
                      // at all.
                      d.change([&](platform::Deployment& dep) { dep.UpdateMirrorHost = dead.host(); });
                  },
                  0}),
    [](const ::testing::TestParamInfo<BreakCase>& info) { return std::string(info.param.name); });

TEST_F(UpdateFlowTest, OptionalDeclinedStopsOfferingAndTouchesNothing) {
    ui.setAnswers({false});
    EXPECT_EQ(run(false), Ended::Returned);
    EXPECT_EQ(ui.asked(), std::vector<std::string>{service::OptionalUpdatePrompt});
    // The complete log is compared, which also rules out a logout, a notice or closed sockets
    // after a refusal.
    EXPECT_EQ(log.events(), (std::vector<std::string>{"ask:no", "decline"}));
    EXPECT_EQ(history.lines(), std::vector<std::string>{service::OptionalUpdateHistory});
    EXPECT_TRUE(files.mirror.requests().empty());
}

struct RefusedCase {
    const char* name;
    int listedFor;
    // The number of waits of 30 seconds, which equals listedFor until MaxTransferWaits caps it.
    int waits;
};
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class MandatoryRefusedTest : public UpdateFlowTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(MandatoryRefusedTest, WaitsForListedDownloadsThenEndsWithStatusZero) {
    listedFor = GetParam().listedFor;
    ui.setAnswers({false});
    const auto start = clock.tickCount();
    // The call returns although it asked for the process to end, because the process object here
    // just records the exit.
    EXPECT_EQ(run(true), Ended::Returned);

    // Three listed checks give 3 * 30000 = 90000 ticks. The fourth check finds nothing and adds no
    // wait.
    EXPECT_EQ(clock.tickCount() - start, static_cast<std::uint64_t>(GetParam().waits) * 30000);
    EXPECT_EQ(process.exitStatus(), 0);
    EXPECT_EQ(process.started(), std::nullopt);
    // The logout comes before the question even when the answer is no, and no notice is shown
    // because nothing is downloaded.
    EXPECT_EQ(log.events(), (std::vector<std::string>{"logout", "ask:no", "tray-removed", "exit:0"}));
    EXPECT_EQ(history.lines(), std::vector<std::string>{service::MandatoryUpdateHistory});
    EXPECT_EQ(ui.asked(), std::vector<std::string>{service::MandatoryUpdatePrompt});
    EXPECT_TRUE(files.mirror.requests().empty());
}

INSTANTIATE_TEST_SUITE_P(Listed, MandatoryRefusedTest,
                         ::testing::Values(RefusedCase{"None", 0, 0}, RefusedCase{"ThreeChecks", 3, 3},
                                           RefusedCase{"Always", INT_MAX, service::MaxTransferWaits}),
                         [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

TEST_F(UpdateFlowTest, AcceptedUpdateGoesAheadWhenDownloadsAreStillListedAfter121Waits) {
    // The downloads stay listed throughout, so the limit is the one thing that can end the
    // waiting.
    listedFor = INT_MAX;
    ui.setAnswers({true});
    const auto start = clock.tickCount();
    run(false);
    EXPECT_EQ(clock.tickCount() - start, static_cast<std::uint64_t>(service::MaxTransferWaits) * 30000);
    // As many checks as waits: after the last wait the update goes ahead without looking again.
    EXPECT_EQ(listedChecks.load(), service::MaxTransferWaits);
    EXPECT_EQ(process.started(), inHome(service::NewProgramFileName));
}

TEST_F(UpdateFlowTest, AReadOnlyOldUpdaterIsReplacedAfterAOneSecondWait) {
    const std::string updater = inHome(service::UpdaterFileName);
    // Mode 0400 lets the owner read the file but not write it.
    ASSERT_TRUE(platform::writeFileAtomic(updater, "old updater", 0400));
    ui.setAnswers({true});
    const auto start = clock.tickCount();
    run(false);
    // An exact comparison, possible because no downloads are listed and the flow makes no other
    // wait on this path.
    EXPECT_EQ(clock.tickCount() - start, 1000u);
    EXPECT_EQ(platform::readFile(updater), files.updater);
    EXPECT_EQ(process.started(), inHome(service::NewProgramFileName));
}

TEST_F(UpdateFlowTest, AProgramFolderThatCannotBeWrittenEndsTheUpdateWithBothMessages) {
    flow = std::make_unique<service::UpdateFlow>(env(home.file("missing")));
    ui.setAnswers({true});
    EXPECT_EQ(run(false), Ended::AfterTheRandomWait);
    EXPECT_EQ(log.count("channel-reopened"), 1);
    EXPECT_EQ(history.lines(), (std::vector<std::string>{service::OptionalUpdateHistory, service::UpdateWaitsHistory,
                                                          service::UpdaterWriteErrorHistory,
                                                          service::ProgramWriteErrorHistory}));
    EXPECT_EQ(process.started(), std::nullopt);
    EXPECT_TRUE(files.mirror.requests().empty());
    EXPECT_TRUE(log.before("notice", "notice-closed"));
}

TEST_F(UpdateFlowTest, VersionNewsWhileAnUpdateRunsIsLeftAlone) {
    std::atomic<int> nested{0};
    ui.whileAsking([&] {
        // Runs inside the first update's prompt, on the same thread, so it has to return at once;
        // waiting for the first update there would not end. The counter keeps the second run's
        // prompt from nesting again.
        if (nested++ == 0) flow->RunUpdate(true);  // as the heartbeat would while the login's prompt is open
    });
    // One answer for each of the two outer runs; the nested call must not use one up.
    ui.setAnswers({false, false});
    run(false);
    EXPECT_EQ(ui.asked().size(), 1u);
    // The nested update is a mandatory one, which would log out before asking, so a single logout
    // in the log would give it away.
    EXPECT_EQ(log.count("logout"), 0) << "the second update did nothing";

    // Once the first has returned, news starts an update again.
    run(false);
    EXPECT_EQ(ui.asked().size(), 2u);
}

}  // namespace
}  // namespace tdv
