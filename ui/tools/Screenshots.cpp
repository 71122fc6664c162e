// tdv-screenshots DIR: draws the main window with transfers in it and the options dialog
// on the display Qt is given, and saves what the display shows of each as DIR/<name>.png.
// scripts/screenshots.sh runs it on a virtual display, so the README's pictures can be
// taken again after the windows change.
#include "core/History.h"
#include "core/Settings.h"
#include "core/UiInterfaces.h"
#include "platform/Deployment.h"
#include "transfer/records/TransferRecord.h"
#include "ui/MainWindow.h"
#include "ui/OptionsDialog.h"
#include "ui/QtHistorySink.h"
#include "ui/QtTransferList.h"
#include "ui/QtWindowOps.h"
#include "ui/TransferListView.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QScreen>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Stands in for the running program behind the menus: the actions do nothing, sessionBusy() says
// idle and checkMemberId() accepts any input, so the windows can be drawn without a session.
class ShownActions : public tdv::core::MenuActions {
public:
    void openStartPage() override {}
    void openChat() override {}
    void exitProgram(bool) override {}
    void sendNewOptions() override {}
    bool sessionBusy() override { return false; }
    bool checkMemberId(const std::string&, const std::string&) override { return true; }
    void sendAcceptChat() override {}
    std::vector<tdv::core::UnfinishedDownloadEntry> unfinishedDownloads() override {
        return {{"Long Way Home.mp3", "/home/demo/Downloads", "demo-peer", 4718592, 1153433}};
    }
};

// Keeps handling events until at least ms milliseconds have passed. A plain sleep would block the
// GUI thread, leaving paints and timers undelivered.
void settle(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Grabs the window's pixels from its screen, so the window must already be shown. A null grab and
// a failed write both return false.
bool save(QWidget& window, const QString& file) {
    settle(400);  // the window manager places and draws it
    const QPixmap shot = window.screen()->grabWindow(window.winId());
    if (shot.isNull() || !shot.save(file, "PNG")) {
        std::fprintf(stderr, "tdv-screenshots: cannot write %s\n", file.toLocal8Bit().constData());
        return false;
    }
    std::printf("%s\n", file.toLocal8Bit().constData());
    return true;
}

// Parses the '?'-separated entry into a record and adds its row. The caller keeps the reference
// and changes the record through it.
tdv::transfer::TransferRef listed(const std::string& entry) {
    tdv::transfer::TransferRef record =
        tdv::transfer::TransferRecord::fromTicketEntry(tdv::transfer::KindDirect, entry.c_str());
    tdv::ui::qtTransferList().addTransferRow(*record);
    return record;
}

}  // namespace

// Returns 2 for wrong usage, 1 if either picture could not be saved and 0 otherwise.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    QApplication app(argc, argv);
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);
    tdv::platform::setDeployment(tdv::platform::Deployment::defaults());
    // Both settings paths below lie in this temporary folder, which is deleted when main returns.
    // Being declared before the store, it outlives it.
    QTemporaryDir home;
    tdv::core::SettingsEnvironment env;
    env.programFolder = home.path().toStdString();
    env.registryRoot = (home.path() + QStringLiteral("/registry")).toStdString();
    env.driveList = [] { return std::vector<std::string>{"/"}; };
    tdv::core::SettingsStore store(env);
    // The global pointer refers to a local object, so it is reset to null before main returns.
    tdv::core::setAppSettings(&store);
    store.settings.ShareAll = false;
    store.settings.UloadDir = "/home/demo/Music";
    store.settings.TolverID = "demo";
    store.settings.TolverPW = "demo-password";
    store.DeriveSettings();
    store.SnapshotSettings();

    ShownActions actions;
    tdv::ui::MainWindow window(false, actions);
    tdv::core::setHistorySink(&tdv::ui::historySink());
    tdv::core::appendHistory("Initializing\r\n");
    tdv::core::appendHistory("Sharing 5 files\r\n");
    window.resize(760, 460);
    window.OnOpen();

    tdv::transfer::TransferRef done = listed("music?Quiet Harbour.mp3?127.0.0.1?6699?3563520?x?7?44100?128");
    tdv::transfer::TransferRef running = listed("music?Northern Lights.mp3?127.0.0.1?6699?5111808?x?7?44100?128");
    // Lets pending events run between adding the rows and changing their texts.
    settle(100);
    done->peerNameText("demo-peer");
    done->completed("Completed download from demo-peer");
    running->peerNameText("demo-peer");
    // These progress texts are fixed literals, not measurements, so each run shows the same
    // figures.
    running->statusText("Getting from");
    running->rateText("182.40");
    running->timeLeftText("18 sec");
    running->percentText("37");
    settle(200);
    bool ok = save(window, out + QStringLiteral("/main-window.png"));

    tdv::ui::OptionsDialog options(store, actions, &window);
    options.show();
    // save() stands left of && so the second picture is attempted even when the first failed.
    ok = save(options, out + QStringLiteral("/options-dialog.png")) && ok;
    options.reject();

    running->cancel();
    // Events raised by the cancel are handled here, while the window, history sink and settings
    // still exist.
    settle(100);
    tdv::core::setHistorySink(nullptr);
    tdv::core::setAppSettings(nullptr);
    return ok ? 0 : 1;
}
