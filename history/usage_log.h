#pragma once
// The recent part of the usage history: what the recorder collected since its last commit
// to the database, appended once a second to a small file beside it (one write, no fsync),
// so that a program killed between commits loses only its last second while the database
// takes a transaction about once a minute. The next start folds what is left into the
// database before anything else.
//
// The file: a header (magic, version, record size, checksum) and fixed-size records, each
// with a sequence number and zlib's CRC-32. A record cut short or left as zeros at the end
// (power loss, a full disk) is ignored; anything else that does not read as ours is
// refused with the reason and left as it is. Qt-free.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "history/usage_types.h"

// The log of the history file `database` (beside it).
std::filesystem::path usage_log_file_of(const std::filesystem::path& database);

// A session's last state in the log; `row`: its database row when it had one already.
struct Tlogged_session {
    Tsession_record state;
    int64_t row = 0;
    bool operator==(const Tlogged_session&) const = default;
};

// A report; `row`: its session's database row when that had one already.
struct Tlogged_report {
    Treport_record report;
    int64_t row = 0;
    bool operator==(const Tlogged_report&) const = default;
};

struct Tlogged {
    std::vector<Tlogged_session> sessions;  // the last state of each, in the order first seen
    std::vector<Tlogged_report> reports;    // in the order written
    bool torn = false;                      // a last record cut short was left out
    bool empty() const { return sessions.empty() && reports.empty(); }
};

class Tusage_log {
public:
    static constexpr uint32_t version = 1;
    static constexpr size_t header_size = 32;
    static constexpr size_t record_size = 88;
    // Far more than a minute of reports at any rate a server sends; a batch that would go
    // past it is committed instead.
    static constexpr uint64_t max_bytes = 64ULL << 20;

    Tusage_log() = default;
    ~Tusage_log();
    Tusage_log(const Tusage_log&) = delete;
    Tusage_log& operator=(const Tusage_log&) = delete;

    // Opens or creates `path` (0600, never through a link): it must be a regular file of
    // this user with no other name. Empty, or why it may not be used.
    std::string open(const std::filesystem::path& path);
    // What an earlier run left in it. Empty, or why the file is not a sane log of ours.
    std::string read(Tlogged& out);
    // Whether the batch's records still fit.
    bool has_room(const Tusage_batch& batch) const;
    // The batch's records in one write; `row_of` gives a session's database row (0: none
    // yet). A write that fails is taken back. Empty, or why it failed.
    std::string append(const Tusage_batch& batch, const std::function<int64_t(int64_t)>& row_of);
    // After a commit: only the header is left. Empty, or why it failed.
    std::string clear();

    uint64_t size() const { return size_; }
    const std::filesystem::path& path() const { return path_; }

private:
    std::string failure(const char* what, int error) const;

    std::filesystem::path path_;
    int fd_ = -1;
    uint64_t size_ = 0;
    bool header_ = false;  // the file starts with a valid header
    uint32_t next_seq_ = 0;
    std::vector<unsigned char> buffer_;  // kept, so that an append allocates nothing
};
