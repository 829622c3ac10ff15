/*
 * Drives and inspects real windows by running the X command-line tools xdotool, xprop and xwininfo
 * as child processes and judging their exit code or text output. The calls that run a tool block
 * for up to 30 seconds without handling events, whereas wait_until keeps the event loop turning.
 */
#include "tests/wm/wm_session.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

bool xdotool(const QStringList& arguments) {
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), arguments);
    return tool.waitForFinished(30000) && tool.exitCode() == 0;
}

QString window_property(const QWidget& window, const char* atom) {
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), {"-id", QString::number(window.winId()), QString::fromLatin1(atom)});
    if (!xprop.waitForFinished(30000)) return {};
    const QString line = QString::fromUtf8(xprop.readAllStandardOutput()).trimmed();
    return line.contains(QLatin1String("not found")) ? QString() : line;
}

QPoint frame_top_left(const QWidget& window) {
    // Where the X server has the window, less the frame the window manager says it drew
    // (_NET_FRAME_EXTENTS = left, right, top, bottom).
    QProcess xwininfo;
    xwininfo.start(QStringLiteral("xwininfo"), {"-id", QString::number(window.winId())});
    if (!xwininfo.waitForFinished(30000)) return {};
    const QString info = QString::fromUtf8(xwininfo.readAllStandardOutput());
    const auto number = [&](const char* label) {
        // The optional minus sign matters for windows left of or above the screen. A label that is
        // not found gives 0, as an empty capture converts to 0.
        const QRegularExpression pattern(QString::fromLatin1(label) + QStringLiteral(":\\s*(-?\\d+)"));
        return pattern.match(info).captured(1).toInt();
    };
    const QPoint client(number("Absolute upper-left X"), number("Absolute upper-left Y"));
    const QStringList extents =
        window_property(window, "_NET_FRAME_EXTENTS").section('=', 1).split(',', Qt::SkipEmptyParts);
    // An unset property leaves no four numbers, so the client's corner stands in. With extents "1,
    // 1, 20, 5", a client at (101, 120) gives (100, 100).
    if (extents.size() != 4) return client;
    return client - QPoint(extents[0].trimmed().toInt(), extents[2].trimmed().toInt());
}

bool wait_until(const std::function<bool()>& condition, int limit_ms) { return QTest::qWaitFor(condition, limit_ms); }
