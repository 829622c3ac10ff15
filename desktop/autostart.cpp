#include "desktop/autostart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <cstdio>

namespace {

// A program path as the desktop entry's Exec key takes it: quoted, the quoting's escapes
// escaped once more for the string level (a backslash is four, a quote \\"), and a
// percent sign doubled, so that any path starts as it is.
QString exec_word(const QString& program) {
    QString quoted;
    for (const QChar c : program) {
        if (c == QLatin1Char('\\'))
            quoted += QLatin1String("\\\\\\\\");
        else if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$'))
            quoted += QLatin1String("\\\\") + c;
        else if (c == QLatin1Char('%'))
            quoted += QLatin1String("%%");
        else
            quoted += c;
    }
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

}  // namespace

QString autostart_file() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("autostart/qvt.desktop"));
}

bool autostart_enabled() {
    const QFileInfo entry(autostart_file());
    return entry.exists() || entry.isSymLink();
}

std::optional<QString> set_autostart(bool on, const QString& program) {
    const QString path = autostart_file();
    if (!on) {
        // A link is removed itself; what it points to is not ours.
        if (!QFileInfo(path).exists() && !QFileInfo(path).isSymLink()) return std::nullopt;
        QFile entry(path);
        if (!entry.remove()) return entry.errorString();
        return std::nullopt;
    }
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) return QStringLiteral("the folder %1 cannot be made").arg(folder);
    // A link in the entry's place goes (QSaveFile would write where it points): what it
    // points to is not ours.
    if (QFileInfo(path).isSymLink() && !QFile::remove(path)) return QStringLiteral("a link is in its place");
    QSaveFile entry(path);
    entry.setDirectWriteFallback(false);
    if (!entry.open(QIODevice::WriteOnly)) return entry.errorString();
    const QString text = QStringLiteral(
                             "[Desktop Entry]\n"
                             "Type=Application\n"
                             "Name=QVT\n"
                             "Comment=Share the dial-up ISDN line of a Quorvel server\n"
                             "Exec=%1 --minimized\n"
                             "Icon=qvt\n"
                             "Terminal=false\n"
                             "X-GNOME-Autostart-enabled=true\n")
                             .arg(exec_word(program));
    entry.write(text.toUtf8());
    if (!entry.commit()) return entry.errorString();
    return std::nullopt;
}

int run_autostart_command(const QString& choice, const QString& program) {
    if (choice != QLatin1String("on") && choice != QLatin1String("off")) {
        std::fprintf(stderr, "qvt: --autostart takes on or off, not \"%s\"\n", qPrintable(choice));
        return 2;
    }
    const bool on = choice == QLatin1String("on");
    if (const auto problem = set_autostart(on, program)) {
        std::fprintf(stderr, "qvt: %s cannot be %s: %s\n", qPrintable(autostart_file()), on ? "written" : "removed",
                     qPrintable(*problem));
        return 1;
    }
    std::printf(on ? "qvt: starts at login, minimized (%s)\n" : "qvt: does not start at login (%s removed)\n",
                qPrintable(autostart_file()));
    return 0;
}
