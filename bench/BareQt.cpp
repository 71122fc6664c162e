// What a user would run instead of the client, for the memory benchmark: a bare Qt
// program with one window and a tray icon, which prints one line once its window is
// shown (saying whether Qt found a notification area) and then idles until it is ended.
#include <QApplication>
#include <QIcon>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>

#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle("Bare Qt program");
    window.resize(400, 300);
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::darkBlue);
    QSystemTrayIcon tray{QIcon(pixmap)};
    tray.show();
    window.show();
    QTimer::singleShot(0, [] {
        std::puts(QSystemTrayIcon::isSystemTrayAvailable() ? "shown; system tray available"
                                                           : "shown; no system tray");
        std::fflush(stdout);
    });
    return app.exec();
}
