#include "ui/QtMessageFilter.h"

#include <QStringList>

#include <atomic>

namespace tdv::ui {

namespace {

// The warnings of QPlatformWindow's defaults, given by plugins that implement no window system.
const QStringList& windowOperationNotices() {
    static const QStringList notices = {
        QStringLiteral("This plugin does not support raise()"),
        QStringLiteral("This plugin does not support lower()"),
        QStringLiteral("This plugin does not support setParent!"),
        QStringLiteral("This plugin does not support propagateSizeHints()"),
        QStringLiteral("This plugin does not support grabbing the keyboard"),
        QStringLiteral("This plugin does not support grabbing the mouse"),
        QStringLiteral("This plugin does not support setting window opacity"),
        QStringLiteral("This plugin does not support setting window masks"),
    };
    return notices;
}

// QSystemTrayIcon's fallback connects to this signal of the native interface, which only the
// X11 plugin has.
const QString& traySignalNotice() {
    static const QString notice =
        QStringLiteral("QObject::connect: No such signal QPlatformNativeInterface::systemTrayWindowChanged(QScreen*)");
    return notice;
}

// A session without a desktop (a server, a container) has no runtime folder; Qt then makes
// its own under /tmp, owned by the user with mode 0700, and says so on every start.
const QString& runtimeFolderNotice() {
    static const QString notice = QStringLiteral("QStandardPaths: XDG_RUNTIME_DIR not set, defaulting to '");
    return notice;
}

std::atomic<QtMessageHandler> nextHandler{nullptr};

void filterMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (isPlatformLimitationNotice(type, text)) return;
    if (QtMessageHandler next = nextHandler.load()) next(type, context, text);
}

}  // namespace

bool isPlatformLimitationNotice(QtMsgType type, const QString& text) {
    if (type != QtWarningMsg) return false;
    return text == traySignalNotice() || windowOperationNotices().contains(text) ||
           (text.startsWith(runtimeFolderNotice()) && text.endsWith(QLatin1Char('\'')));
}

void installQtMessageFilter() {
    const QtMessageHandler previous = qInstallMessageHandler(filterMessage);
    // Qt hands back its default handler when none was installed; never chain to ourselves.
    if (previous != filterMessage) nextHandler.store(previous);
}

}  // namespace tdv::ui
