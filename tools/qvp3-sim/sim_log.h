#pragma once
// One line per event on standard output, flushed at once so that a reader of a pipe sees
// each line as it happens.

#include <QString>

class Tsim_log {
public:
    explicit Tsim_log(bool quiet) : quiet_(quiet) {}
    // "HH:MM:SS.mmm #id text"; connection 0 is the simulator itself.
    void line(int connection, const QString& text) const;
    // Always written, even when quiet (the listening line that callers wait for).
    static void always(const QString& text);

private:
    bool quiet_;
};
