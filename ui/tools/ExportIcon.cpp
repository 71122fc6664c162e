// tdv-export-icon DIR SIZE...: writes the program's icon as DIR/<S>x<S>/apps/tolvane-dovrel.png
// for each size, the layout of an icon theme's folder. The build runs it to make the icon
// files the desktop shows, from the same drawing as the windows' icon.
#include "ui/AppIcon.h"

#include <QDir>
#include <QString>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s DIR SIZE...\n", argv[0]);
        return 2;
    }
    const QString root = QString::fromLocal8Bit(argv[1]);
    for (int i = 2; i < argc; ++i) {
        char* end = nullptr;
        const long size = std::strtol(argv[i], &end, 10);
        if (*argv[i] == '\0' || *end != '\0' || size < 16 || size > 1024) {
            std::fprintf(stderr, "%s: not an icon size: %s\n", argv[0], argv[i]);
            return 2;
        }
        const QString folder = QStringLiteral("%1/%2x%2/apps").arg(root, QString::number(size));
        const QString file = folder + QStringLiteral("/tolvane-dovrel.png");
        if (!QDir().mkpath(folder) || !tdv::ui::appIconImage(int(size)).save(file, "PNG")) {
            std::fprintf(stderr, "%s: cannot write %s\n", argv[0], file.toLocal8Bit().constData());
            return 1;
        }
    }
    return 0;
}
