#pragma once
// The records of the usage history: one session per line run that this client saw, and
// the traffic reports received during it. Plain values, shared by the tracker (no Qt),
// the database and the window.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// How a session ended. The text codes are what the database and the CSV export hold.
enum class Tsession_end {
    open,                 // not ended yet
    offline,              // this client's "o&ffline"
    autohangup_download,  // automatic hangup: download idle
    autohangup_upload,    // automatic hangup: upload idle
    autohangup_time,      // automatic hangup: online-time limit
    other,                // another client or the server took the line down
    disconnected,         // this client's "&Disconnect"
    connection_lost,      // the connection ended without being asked to
    program_exit,         // the program ended while the line was up
    unseen,               // the program ended without seeing it (closed at the next start)
    budget_hangup,        // the monthly budget was used up
    sleep,                // the client hung up and disconnected before the machine slept
};

std::string_view end_code(Tsession_end end);
// The reason for a stored code; an unknown code reads as `other`.
Tsession_end end_from_code(std::string_view code);

struct Tsession_record {
    int64_t key = 0;           // the tracker's number within one run; the database has its own id
    int64_t start_ms = 0;      // wall clock, UTC milliseconds since 1970
    int64_t last_seen_ms = 0;  // the last report or state seen during it
    std::optional<int64_t> end_ms;
    int32_t online_secs = 0;  // the server's figures of the last traffic report
    int64_t down_bytes = 0;
    int64_t up_bytes = 0;
    int32_t peak_down_rate = 0;  // bytes per second
    int32_t peak_up_rate = 0;
    int32_t channels = 0;      // the most ISDN channels seen in use
    bool self_online = false;  // this client itself was online during it
    Tsession_end end = Tsession_end::open;

    bool operator==(const Tsession_record&) const = default;
};

struct Treport_record {
    int64_t session_key = 0;  // 0: none open
    int64_t t_ms = 0;
    int32_t down_rate = 0;
    int32_t up_rate = 0;
    int64_t down_bytes = 0;
    int64_t up_bytes = 0;
    int32_t online_secs = 0;

    bool operator==(const Treport_record&) const = default;
};

// What one write carries: the current state of every session that changed, and the new
// reports.
struct Tusage_batch {
    std::vector<Tsession_record> sessions;
    std::vector<Treport_record> reports;
    bool empty() const { return sessions.empty() && reports.empty(); }
};
