#pragma once
// One line per event on standard output, flushed at once so that a reader of a pipe sees
// each line as it happens. Under --quiet nothing is formatted: a line's text is passed as
// a function that runs only when the line is written.

#include <QString>
#include <concepts>

class Tsim_log {
public:
    explicit Tsim_log(bool quiet) : quiet_(quiet) {}

    // "HH:MM:SS.mmm #id text"; connection 0 is the simulator itself.
    void line(int connection, const char* text) const {
        if (!quiet_) write(connection, QString::fromLatin1(text));
    }
    template <std::invocable F>
    void line(int connection, F&& make_text) const {
        if (!quiet_) write(connection, make_text());
    }
    // Always written, even when quiet (the listening line that callers wait for).
    static void always(const QString& text);

private:
    static void write(int connection, const QString& text);

    bool quiet_;
};
