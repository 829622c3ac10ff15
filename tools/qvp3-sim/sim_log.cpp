/*
 * Stamps an event with the local time and a connection id or "sim", then hands the finished line
 * to always(), which writes and flushes it without consulting the quiet flag.
 */
#include "tools/qvp3-sim/sim_log.h"

#include <QTime>
#include <cstdio>

void Tsim_log::write(int connection, const QString& text) {
    const QString stamp = QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz"));
    always(connection == 0 ? QStringLiteral("%1 sim %2").arg(stamp, text)
                           : QStringLiteral("%1 #%2 %3").arg(stamp).arg(connection).arg(text));
}

void Tsim_log::always(const QString& text) {
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}
