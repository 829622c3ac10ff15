/*
 * Keeps session states and usage reports in an append-only binary file: a checksummed header, then
 * fixed-size records that are numbered and checksummed one by one. open() obtains a private
 * descriptor and notes the size, read() validates the content and rebuilds the sessions and
 * reports, append() encodes a batch and writes it at the end, and clear() drops the records. They
 * share size_, next_seq_ and header_, which have to match what is on disk. append() empties the
 * file while header_ is unset, so read() must come first wherever existing records are to be kept.
 */
#include "history/usage_log.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include "platform/private_files.h"

namespace {

constexpr std::array<unsigned char, 8> magic{'Q', 'V', 'T', 'U', 'L', 'O', 'G', '\n'};
constexpr unsigned char kind_session = 1;
constexpr unsigned char kind_report = 2;
constexpr unsigned char flag_self_online = 1;
// Tells a session without an end from one whose end is the value 0, since the field itself holds 0
// in both cases.
constexpr unsigned char flag_end_ms = 2;

// How an end is stored: its place here, so that the file does not depend on the enum's
// order. Only ever appended to.
constexpr std::array<Tsession_end, 12> stored_ends{
    Tsession_end::open,
    Tsession_end::offline,
    Tsession_end::autohangup_download,
    Tsession_end::autohangup_upload,
    Tsession_end::autohangup_time,
    Tsession_end::other,
    Tsession_end::disconnected,
    Tsession_end::connection_lost,
    Tsession_end::program_exit,
    Tsession_end::unseen,
    Tsession_end::budget_hangup,
    Tsession_end::sleep,
};

// An end that stored_ends lacks would yield the table's size, 12, which read() refuses as an
// unknown record; a new enum value therefore needs its entry there before it is logged.
unsigned char end_to_byte(Tsession_end end) {
    return static_cast<unsigned char>(std::find(stored_ends.begin(), stored_ends.end(), end) - stored_ends.begin());
}

// The inner call with Z_NULL returns zlib's starting value, so the result covers just the bytes
// given and does not continue an earlier checksum.
uint32_t crc_of(const unsigned char* data, size_t size) {
    return static_cast<uint32_t>(::crc32(::crc32(0L, Z_NULL, 0), data, static_cast<uInt>(size)));
}

// Little-endian at fixed places, whatever the machine.
void put_u32(unsigned char* p, uint32_t v) {
    // The lowest byte goes first: 0x01020304 is stored as 04 03 02 01.
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}
void put_i64(unsigned char* p, int64_t v) {
    // Shifted as unsigned, so that a negative value is stored as its plain two's complement bits
    // and comes back unchanged through get_i64.
    const auto u = static_cast<uint64_t>(v);
    for (int i = 0; i < 8; ++i)
        p[i] = static_cast<unsigned char>(u >> (8 * i));
}
uint32_t get_u32(const unsigned char* p) {
    uint32_t v = 0;
    // Widened before the shift: a byte of 0x80 or more, promoted to a signed int, would run into
    // the sign bit when shifted by 24.
    for (int i = 0; i < 4; ++i)
        v |= uint32_t(p[i]) << (8 * i);
    return v;
}
int64_t get_i64(const unsigned char* p) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v |= uint64_t(p[i]) << (8 * i);
    return static_cast<int64_t>(v);
}
int32_t get_i32(const unsigned char* p) { return static_cast<int32_t>(get_u32(p)); }

// The header is the same for every log of this version: magic at 0, version at 8, record size at
// 12, zeros from 16, and at 28 the CRC of the 28 bytes before it. read() also compares a cut-off
// header with these bytes.
std::array<unsigned char, Tusage_log::header_size> header_bytes() {
    std::array<unsigned char, Tusage_log::header_size> h{};
    std::copy(magic.begin(), magic.end(), h.begin());
    put_u32(&h[8], Tusage_log::version);
    put_u32(&h[12], Tusage_log::record_size);
    put_u32(&h[28], crc_of(h.data(), 28));
    return h;
}

// A record's fields: 0 seq, 4 kind, 5 end, 6 flags, 8 key, 16 row, 24..63 five 64-bit
// values, 64..79 four 32-bit values, 84 the CRC of everything before it.
unsigned char* start_record(std::vector<unsigned char>& out, uint32_t seq, unsigned char kind) {
    // Growing the vector may move it, so the returned pointer holds only until the next
    // start_record. A record is filled and sealed before another is begun.
    out.resize(out.size() + Tusage_log::record_size);
    unsigned char* r = out.data() + out.size() - Tusage_log::record_size;
    // Fields that a kind does not use stay zero, and read() insists on that.
    std::fill(r, r + Tusage_log::record_size, 0);
    put_u32(r, seq);
    r[4] = kind;
    return r;
}
// Must come after the last field is set; a byte below 84 changed later makes the record read as
// damaged.
void seal(unsigned char* r) { put_u32(r + 84, crc_of(r, 84)); }

bool all_zero(const unsigned char* begin, const unsigned char* end) {
    return std::all_of(begin, end, [](unsigned char c) { return c == 0; });
}

}  // namespace

// The suffix is added to the whole name and replaces no extension: "usage.db" gives
// "usage.db.log".
std::filesystem::path usage_log_file_of(const std::filesystem::path& database) { return database.string() + ".log"; }

Tusage_log::~Tusage_log() {
    if (fd_ >= 0) ::close(fd_);
}

std::string Tusage_log::failure(const char* what, int error) const {
    return path_.string() + " " + what + ": " + std::strerror(error);
}

std::string Tusage_log::open(const std::filesystem::path& path) {
    path_ = path;
    if (std::string problem = private_files::entry_problem(path); !problem.empty()) return problem;
    // O_NOFOLLOW and O_NONBLOCK: what was checked above may have been swapped for a link or
    // a FIFO since; the descriptor's own state is what counts.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                          0600);
    if (fd < 0) return failure("cannot be opened", errno);
    struct stat st {};
    std::string problem;
    if (::fstat(fd, &st) != 0)
        problem = failure("cannot be examined", errno);
    else if (!S_ISREG(st.st_mode))
        problem = path.string() + " is not a regular file";
    else if (st.st_uid != ::geteuid())
        problem = path.string() + " belongs to another user";
    else if (st.st_nlink != 1)
        // Another name for the same file: writing here would change that one too.
        problem = path.string() + " has other names (hard links); it is not a log of qvt";
    else if ((st.st_mode & 077) != 0 && ::fchmod(fd, 0600) != 0)
        problem = failure("cannot be made private", errno);
    // The message was built before the close, so close() cannot disturb the errno it reports. fd_
    // is set only once the checks have passed.
    if (!problem.empty()) {
        ::close(fd);
        return problem;
    }
    fd_ = fd;
    // The size as of opening; from here on append() and clear() keep it in step without asking the
    // system again.
    size_ = static_cast<uint64_t>(st.st_size);
    return {};
}

std::string Tusage_log::read(Tlogged& out) {
    out = {};
    header_ = false;
    next_seq_ = 0;
    // Checked before the buffer is allocated, so that a huge file does not cost its size in
    // memory.
    if (size_ > max_bytes)
        return path_.string() + " is " + std::to_string(size_) + " bytes, more than a log of qvt ever holds";
    std::vector<unsigned char> bytes(size_);
    // pread may return less than was asked for, so it is repeated from where it stopped. A return
    // of 0 before the noted size is reached means the file has shrunk since open().
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::pread(fd_, bytes.data() + done, bytes.size() - done, off_t(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return failure("cannot be read", errno);
        if (n == 0) return path_.string() + " changed while it was read";
        done += size_t(n);
    }
    const auto header = header_bytes();
    if (bytes.size() < header_size) {
        // A header cut short is a file that was being made.
        if (std::equal(bytes.begin(), bytes.end(), header.begin()) ||
            all_zero(bytes.data(), bytes.data() + bytes.size())) {
            // An empty file is a valid new log and not torn. header_ stays false in either case,
            // so the next append() starts the file afresh.
            out.torn = !bytes.empty();
            return {};
        }
        return path_.string() + " is not a log of qvt";
    }
    if (!std::equal(magic.begin(), magic.end(), bytes.begin())) return path_.string() + " is not a log of qvt";
    // The checksum is tested before the version, so a damaged version number is reported as damage
    // and not as a newer log.
    if (get_u32(&bytes[28]) != crc_of(bytes.data(), 28)) return path_.string() + " has a damaged header";
    if (const uint32_t v = get_u32(&bytes[8]); v != version)
        return v > version ? path_.string() + " was written by a newer qvt (log version " + std::to_string(v) + ")"
                           : path_.string() + " is not a log of qvt";
    if (get_u32(&bytes[12]) != record_size || !all_zero(&bytes[16], &bytes[28]))
        return path_.string() + " is not a log of qvt";
    header_ = true;

    size_t at = header_size;
    // Only whole records enter the loop. With two records and 10 stray bytes after the header,
    // both are read, next_seq_ becomes 2 and the rest is reported as torn.
    for (uint32_t seq = 0; at + record_size <= bytes.size(); ++seq, at += record_size) {
        const unsigned char* r = &bytes[at];
        const std::string which = path_.string() + ": record " + std::to_string(seq + 1);
        const unsigned char* end = bytes.data() + bytes.size();
        if (get_u32(r + 84) != crc_of(r, 84)) {
            // What a power loss leaves: the file grew, the last of its data never came.
            if (all_zero(r + 80, end)) break;
            return which + " is damaged (bad checksum)";
        }
        // The number must equal the record's position, which catches a record that is intact in
        // itself but was repeated, lost or moved.
        if (get_u32(r) != seq) return which + " is out of order";
        if (r[7] != 0 || !all_zero(r + 80, r + 84)) return which + " is not a record of qvt";
        const int64_t key = get_i64(r + 8);
        const int64_t row = get_i64(r + 16);
        if (r[4] == kind_session) {
            if (r[5] >= stored_ends.size() || (r[6] & ~(flag_self_online | flag_end_ms)) != 0 || key <= 0 || row < 0)
                return which + " is not a record of qvt";
            Tsession_record s;
            s.key = key;
            s.start_ms = get_i64(r + 24);
            s.last_seen_ms = get_i64(r + 32);
            if (r[6] & flag_end_ms) s.end_ms = get_i64(r + 40);
            s.down_bytes = get_i64(r + 48);
            s.up_bytes = get_i64(r + 56);
            s.online_secs = get_i32(r + 64);
            s.peak_down_rate = get_i32(r + 68);
            s.peak_up_rate = get_i32(r + 72);
            s.channels = get_i32(r + 76);
            s.self_online = (r[6] & flag_self_online) != 0;
            s.end = stored_ends[r[5]];
            // A session is logged again whenever its state changes, so the latest record replaces
            // the earlier one while the session keeps its first place in the list. A row of 0
            // means none was known at that time and does not erase one learned before: row 7
            // followed by 0 stays 7.
            auto it = std::find_if(out.sessions.begin(), out.sessions.end(),
                                   [key](const Tlogged_session& l) { return l.state.key == key; });
            if (it == out.sessions.end())
                out.sessions.push_back({s, row});
            else
                *it = {s, row != 0 ? row : it->row};
        } else if (r[4] == kind_report) {
            // Key 0 is allowed here, unlike for a session: it marks a report that belongs to no
            // session.
            if (r[5] != 0 || r[6] != 0 || key < 0 || row < 0 || !all_zero(r + 48, r + 64) || !all_zero(r + 76, r + 80))
                return which + " is not a record of qvt";
            Treport_record rep;
            rep.session_key = key;
            rep.t_ms = get_i64(r + 24);
            rep.down_bytes = get_i64(r + 32);
            rep.up_bytes = get_i64(r + 40);
            rep.online_secs = get_i32(r + 64);
            rep.down_rate = get_i32(r + 68);
            rep.up_rate = get_i32(r + 72);
            out.reports.push_back({rep, row});
        } else {
            return which + " is not a record of qvt";
        }
        next_seq_ = seq + 1;
    }
    // Set for a partial record as well as for the zeroed tail that ended the loop. Those bytes are
    // still in the file and counted in size_, so clear() has to come before the next append(), or
    // new records would not start at a record boundary.
    out.torn = at < bytes.size();
    return {};
}

bool Tusage_log::has_room(const Tusage_batch& batch) const {
    const uint64_t records = batch.sessions.size() + batch.reports.size();
    // The count is bounded first, so that the multiplication below cannot overflow. A file still
    // without its header is counted as if it had one, since append() will write it; a batch that
    // fills the log exactly to max_bytes fits.
    return records <= (max_bytes - header_size) / record_size &&
           std::max<uint64_t>(size_, header_size) + records * record_size <= max_bytes;
}

std::string Tusage_log::append(const Tusage_batch& batch, const std::function<int64_t(int64_t)>& row_of) {
    if (fd_ < 0) return path_.string() + " is not open";
    if (!header_) {
        if (std::string problem = clear(); !problem.empty()) return problem;
    }
    buffer_.clear();
    // Counted in a local copy and stored in next_seq_ only after a full write, so a failed batch
    // leaves its numbers to be used again.
    uint32_t seq = next_seq_;
    for (const Tsession_record& s : batch.sessions) {
        unsigned char* r = start_record(buffer_, seq++, kind_session);
        r[5] = end_to_byte(s.end);
        r[6] = static_cast<unsigned char>((s.self_online ? flag_self_online : 0) | (s.end_ms ? flag_end_ms : 0));
        put_i64(r + 8, s.key);
        put_i64(r + 16, row_of(s.key));
        put_i64(r + 24, s.start_ms);
        put_i64(r + 32, s.last_seen_ms);
        put_i64(r + 40, s.end_ms.value_or(0));
        put_i64(r + 48, s.down_bytes);
        put_i64(r + 56, s.up_bytes);
        put_u32(r + 64, static_cast<uint32_t>(s.online_secs));
        put_u32(r + 68, static_cast<uint32_t>(s.peak_down_rate));
        put_u32(r + 72, static_cast<uint32_t>(s.peak_up_rate));
        put_u32(r + 76, static_cast<uint32_t>(s.channels));
        seal(r);
    }
    for (const Treport_record& rep : batch.reports) {
        unsigned char* r = start_record(buffer_, seq++, kind_report);
        put_i64(r + 8, rep.session_key);
        // row_of is not asked about key 0, which is no session; row 0 is stored for it.
        put_i64(r + 16, rep.session_key ? row_of(rep.session_key) : 0);
        put_i64(r + 24, rep.t_ms);
        put_i64(r + 32, rep.down_bytes);
        put_i64(r + 40, rep.up_bytes);
        put_u32(r + 64, static_cast<uint32_t>(rep.online_secs));
        put_u32(r + 68, static_cast<uint32_t>(rep.down_rate));
        put_u32(r + 72, static_cast<uint32_t>(rep.up_rate));
        seal(r);
    }
    // The batch goes out in a single write, repeated only if a signal came before anything was
    // written. O_APPEND puts it at the end of the file.
    ssize_t n;
    do
        n = ::write(fd_, buffer_.data(), buffer_.size());
    while (n < 0 && errno == EINTR);
    if (n == ssize_t(buffer_.size())) {
        size_ += buffer_.size();
        next_seq_ = seq;
        return {};
    }
    // A short write sets no errno, so it is reported as a full disk.
    const int error = n < 0 ? errno : ENOSPC;
    // A part written is taken back, so that the next records start at their place.
    if (n > 0 && ::ftruncate(fd_, off_t(size_)) != 0) return failure("cannot be written nor taken back", error);
    return failure("cannot be written", error);
}

std::string Tusage_log::clear() {
    if (fd_ < 0) return path_.string() + " is not open";
    // Numbering starts again at 0, as read() expects of the first record after the header.
    next_seq_ = 0;
    // With a good header, cutting the file back to it is enough and nothing needs to be written.
    // Otherwise the file is emptied and the header written anew.
    if (header_) {
        if (::ftruncate(fd_, off_t(header_size)) != 0) return failure("cannot be emptied", errno);
        size_ = header_size;
        return {};
    }
    if (::ftruncate(fd_, 0) != 0) return failure("cannot be emptied", errno);
    size_ = 0;
    const auto header = header_bytes();
    ssize_t n;
    do
        n = ::write(fd_, header.data(), header.size());
    while (n < 0 && errno == EINTR);
    if (n != ssize_t(header.size())) {
        const int error = n < 0 ? errno : ENOSPC;
        // Part of a header is removed again. header_ remains false, so the next append() or
        // clear() tries the whole header once more.
        if (::ftruncate(fd_, 0) == 0) size_ = 0;
        return failure("cannot be written", error);
    }
    size_ = header_size;
    header_ = true;
    return {};
}
