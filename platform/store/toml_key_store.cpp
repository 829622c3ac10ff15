#include "platform/store/toml_key_store.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <sstream>
#include <stdio.h>
#include <sys/stat.h>
#include <system_error>
#include <toml++/toml.h>
#include <unistd.h>

#include "platform/private_files.h"
#include "platform/store/posix_file.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* file_name = "qvt.toml";
constexpr const char* temporary_prefix = "qvt.toml.tmp-";
constexpr const char* key_path[] = {"SOFTWARE", "Quorvel", "DADivuz"};
constexpr int most_link_hops = 40;  // as the kernel allows

// Makes a rename in the folder durable.
void sync_folder(const fs::path& folder) {
    Tfd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) ::fsync(dir.get());
}

// Creates the folder (and its parents) when missing; the folder itself gets 0700.
void ensure_folder(const fs::path& folder) {
    std::error_code ec;
    if (fs::exists(folder, ec)) return;
    fs::create_directories(folder.parent_path(), ec);
    ::mkdir(folder.c_str(), 0700);
}

// The file that a replace must put in place: the file itself, or, when it is a symbolic
// link, the file at the end of the chain of links (which need not exist yet). Empty for a
// chain that does not end.
fs::path replace_target(const fs::path& file) {
    fs::path at = file;
    for (int hop = 0; hop < most_link_hops; ++hop) {
        std::error_code ec;
        if (!fs::is_symlink(at, ec)) {
            if (hop == 0) return at;
            // Named plainly for the messages: the folder without "..".
            const fs::path in = fs::weakly_canonical(at.parent_path(), ec);
            return ec ? at : in / at.filename();
        }
        const fs::path next = fs::read_symlink(at, ec);
        if (ec) return {};
        at = next.is_absolute() ? next : at.parent_path() / next;
    }
    return {};
}

// Renames the file to <file>.broken, or <file>.broken.N when that exists; never replaces
// an earlier copy. Returns the new name, empty when the rename failed.
fs::path put_aside(const fs::path& file) {
    const std::string base = file.string() + ".broken";
    for (int n = 0; n < 1000; ++n) {
        const std::string target = n == 0 ? base : base + "." + std::to_string(n);
        if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return target;
        if (errno != EEXIST) return {};
    }
    return {};
}

struct Tfile_read {
    enum Tkind { ok, missing, not_regular, foreign, too_large, unreadable } kind = unreadable;
    std::string text;
    int error = 0;  // errno, for unreadable
};

// Reads the whole file when it is a regular file within the limit. The open never blocks
// (a FIFO would wait for a writer), and nothing is read from anything but a regular file.
Tfile_read read_settings_file(const fs::path& file) {
    Tfile_read r;
    // Looked at before it is opened: opening a device may act on it. A file of another
    // user (a link to it) is not ours to take settings from nor to replace.
    struct stat before {};
    if (::stat(file.c_str(), &before) == 0) {
        if (!S_ISREG(before.st_mode)) {
            r.kind = Tfile_read::not_regular;
            return r;
        }
        if (before.st_uid != ::geteuid()) {
            r.kind = Tfile_read::foreign;
            return r;
        }
    }
    Tfd fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) {
        r.error = errno;
        r.kind = errno == ENOENT ? Tfile_read::missing : Tfile_read::unreadable;
        return r;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        r.error = errno;
        return r;
    }
    if (!S_ISREG(st.st_mode)) {
        r.kind = Tfile_read::not_regular;
        return r;
    }
    if (st.st_size > static_cast<off_t>(settings_file_limit)) {
        r.kind = Tfile_read::too_large;
        return r;
    }
    // Sized by fstat, with a byte more to see a file that grew after it; grown as such a
    // file does, up to one byte past the limit, which shows one too large. (Not the limit
    // at once: each read, a dozen at the start, would fill a megabyte of memory.)
    r.text.resize(static_cast<size_t>(st.st_size) + 1);
    size_t got = 0;
    for (;;) {
        if (got == r.text.size()) {
            if (got > settings_file_limit) break;
            r.text.resize(std::min(2 * got, settings_file_limit + 1));
        }
        const ssize_t n = ::read(fd.get(), r.text.data() + got, r.text.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            r.error = errno;
            r.text.clear();
            return r;
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    if (got > settings_file_limit) {
        r.text.clear();
        r.kind = Tfile_read::too_large;
        return r;
    }
    r.text.resize(got);
    r.kind = Tfile_read::ok;
    return r;
}

// The text of a small file of /proc, which says no size; empty when it cannot be read.
std::string proc_text(const char* path) {
    std::string text;
    Tfd fd(::open(path, O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return text;
    char chunk[4096];
    while (text.size() <= settings_file_limit) {
        const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(chunk, static_cast<size_t>(n));
    }
    return text;
}

// The number at the start of `text` (blanks before it skipped); 0 when there is none.
template <class Tnumber>
Tnumber leading_number(std::string_view text) {
    const size_t begin = std::min(text.find_first_not_of(' '), text.size());
    Tnumber value = 0;
    std::from_chars(text.data() + begin, text.data() + text.size(), value);
    return value;
}

// When this process started, in whole seconds of the calendar clock, rounded down (boot
// time and start ticks from /proc); empty when that cannot be told. Read without streams:
// their locale set-up alone would bring some hundred KiB of the C++ library's code in at
// every start.
std::optional<time_t> process_start_time() {
    const std::string self = proc_text("/proc/self/stat");
    const size_t name_end = self.rfind(')');  // the command name may hold blanks
    if (name_end == std::string::npos) return std::nullopt;
    std::string_view fields = std::string_view(self).substr(name_end + 1);
    unsigned long long start_ticks = 0;
    // After the name come the state (field 3) and then fields 4 to 22; starttime is 22.
    for (int n = 3; n <= 22; ++n) {
        const size_t begin = fields.find_first_not_of(" \n");
        if (begin == std::string_view::npos) break;
        fields.remove_prefix(begin);
        const size_t end = std::min(fields.find_first_of(" \n"), fields.size());
        if (n == 22) start_ticks = leading_number<unsigned long long>(fields.substr(0, end));
        fields.remove_prefix(end);
    }
    if (start_ticks == 0) return std::nullopt;

    const std::string stat = proc_text("/proc/stat");
    long long boot = 0;
    for (size_t at = 0; at < stat.size();) {
        const size_t end = std::min(stat.find('\n', at), stat.size());
        const std::string_view line(stat.data() + at, end - at);
        if (line.starts_with("btime ")) boot = leading_number<long long>(line.substr(6));
        at = end + 1;
    }
    const long ticks_per_second = ::sysconf(_SC_CLK_TCK);
    if (boot <= 0 || ticks_per_second <= 0) return std::nullopt;
    return static_cast<time_t>(boot + static_cast<long long>(start_ticks / ticks_per_second));
}

// Removes the temporary files that a save killed before its rename left in the folder:
// regular files with our prefix, owned by this user, last changed before this process
// started (a younger one may belong to another running client).
void remove_stale_temporaries(const fs::path& folder, time_t process_start) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strncmp(entry->d_name, temporary_prefix, std::strlen(temporary_prefix)) != 0) continue;
        struct stat st {};
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_mtim.tv_sec < process_start)
            ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
    ::closedir(dir);
}

std::string reason_of(int error) { return std::error_code(error, std::generic_category()).message(); }

}  // namespace

struct Ttoml_key_store::Tdocument {
    toml::table root;
    // False when the key could be neither opened nor created: every read and write fails.
    bool usable = false;

    // The key's table; created on demand when `create`. Null when missing, or when a
    // part of the path holds something other than a table (left as the user wrote it).
    static toml::table* key(toml::table& in, bool create) {
        toml::table* at = &in;
        for (const char* part : key_path) {
            toml::node* next = at->get(part);
            if (!next && create) next = &at->insert_or_assign(part, toml::table{}).first->second;
            if (!next || !next->is_table()) return nullptr;
            at = next->as_table();
        }
        return at;
    }
    const toml::node* value(std::string_view name) {
        toml::table* k = usable ? key(root, false) : nullptr;
        return k ? k->get(name) : nullptr;
    }
};

fs::path default_config_folder() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && fs::path(xdg).is_absolute()) return fs::path(xdg) / "quorvel";
    const char* home = std::getenv("HOME");
    if (home && fs::path(home).is_absolute()) return fs::path(home) / ".config" / "quorvel";
    return {};
}

Ttoml_key_store::Ttoml_key_store(fs::path folder_, Tbefore_replace before_replace_)
    : doc(std::make_unique<Tdocument>()),
      folder(std::move(folder_)),
      file(folder / file_name),
      before_replace(std::move(before_replace_)) {
    if (folder.empty()) return;  // no home to keep settings in: never the current folder
    ensure_folder(folder);
    if (const auto started = process_start_time()) {
        remove_stale_temporaries(folder, *started);
        const fs::path target = replace_target(file);
        if (!target.empty() && target.parent_path() != folder) remove_stale_temporaries(target.parent_path(), *started);
    }
    open_file();
}

void Ttoml_key_store::open_file() {
    const std::string name = file.string();
    const std::string defaults = "The client starts with the default settings.";
    const std::string not_saved = " Settings changed in this run are not saved.";
    Tfile_read r = read_settings_file(file);
    switch (r.kind) {
    case Tfile_read::missing: doc->usable = true; return;
    case Tfile_read::not_regular:
        problem = "The settings file " + name + " is not a regular file, so it is neither read nor written. " +
                  defaults + not_saved;
        return;
    case Tfile_read::foreign:
        problem = "The settings file " + name + " belongs to another user, so it is neither read nor written. " +
                  defaults + not_saved;
        return;
    case Tfile_read::unreadable:
        // Writing would lose what it holds.
        problem = "The settings file " + name + " cannot be read (" + reason_of(r.error) + "). " + defaults + not_saved;
        return;
    case Tfile_read::too_large:
    case Tfile_read::ok: break;
    }

    std::string fault;
    if (r.kind == Tfile_read::too_large) {
        fault = "is larger than " + std::to_string(settings_file_limit >> 20) + " MiB";
    } else {
        try {
            doc->root = toml::parse(r.text, name);
        } catch (const toml::parse_error& e) {
            fault = "cannot be read: line " + std::to_string(e.source().begin.line) + ", column " +
                    std::to_string(e.source().begin.column) + ": " + std::string(e.description());
        }
    }
    if (!fault.empty()) {
        // The user's text is kept whole under another name before anything is written.
        const fs::path target = replace_target(file);
        broken = target.empty() ? fs::path() : put_aside(target);
        doc->usable = !broken.empty();
        doc->root = toml::table{};
        problem = "The settings file " + name + " " + fault + ".\n";
        problem += doc->usable ? "The file was kept as " + broken.string() + ". " + defaults
                               : "It could not be set aside, so it is left as it is. " + defaults + not_saved;
        return;
    }
    // A path that holds something other than tables cannot become the key without
    // destroying the user's value, so the key stays closed.
    toml::table probe = doc->root;
    doc->usable = Tdocument::key(probe, true) != nullptr;
}

Ttoml_key_store::~Ttoml_key_store() = default;

std::optional<int32_t> Ttoml_key_store::read_integer(std::string_view name) {
    const toml::node* v = doc->value(name);
    const auto i = v ? v->value_exact<int64_t>() : std::nullopt;
    if (!i || *i < std::numeric_limits<int32_t>::min() || *i > std::numeric_limits<int32_t>::max()) return std::nullopt;
    return static_cast<int32_t>(*i);
}

std::optional<bool> Ttoml_key_store::read_boolean(std::string_view name) {
    const toml::node* v = doc->value(name);
    if (v && v->is_boolean()) return v->value_exact<bool>();
    const auto i = read_integer(name);
    if (!i) return std::nullopt;
    return *i != 0;
}

std::optional<std::string> Ttoml_key_store::read_text(std::string_view name) {
    if (!doc->usable) return std::nullopt;
    const toml::node* v = doc->value(name);
    if (!v) return std::string();
    return v->value_exact<std::string>();
}

bool Ttoml_key_store::has_value(std::string_view name) { return doc->value(name) != nullptr; }

bool Ttoml_key_store::write_integer(std::string_view name, int32_t value) { return change(name, value); }

bool Ttoml_key_store::write_boolean(std::string_view name, bool value) { return change(name, value); }

bool Ttoml_key_store::write_text(std::string_view name, std::string_view value) {
    return change(name, std::string(value));
}

bool Ttoml_key_store::delete_value(std::string_view name) { return change(name, std::monostate{}); }

void Ttoml_key_store::begin_changes() {
    if (change_depth++ == 0) changes_failed = false;
}

bool Ttoml_key_store::end_changes() {
    if (change_depth == 0 || --change_depth > 0) return true;
    return flush() && !changes_failed;
}

bool Ttoml_key_store::change(std::string_view name, Tnew_value value) {
    if (!doc->usable) {
        changes_failed = true;
        return false;
    }
    // A value written as the file last held it changes nothing of ours: it is left out, so
    // that a save of unchanged values neither reads nor replaces the file (and an edit made
    // meanwhile by another writer stays).
    if (!holds(name, value))
        pending.insert_or_assign(std::string(name), std::move(value));
    else if (const auto p = pending.find(name); p != pending.end())
        pending.erase(p);
    return change_depth > 0 || flush();
}

bool Ttoml_key_store::holds(std::string_view name, const Tnew_value& value) const {
    const toml::node* now = doc->value(name);
    return std::visit(
        [&](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, std::monostate>)
                return now == nullptr;
            else if constexpr (std::is_same_v<V, int32_t>)
                return now && now->is_integer() && now->value_exact<int64_t>() == int64_t{v};
            else if constexpr (std::is_same_v<V, bool>)
                return now && now->is_boolean() && now->value_exact<bool>() == v;
            else
                return now && now->is_string() && now->value_exact<std::string>() == v;
        },
        value);
}

// Reads the file again, puts this client's pending values into it and replaces it, so a
// value that another writer changed meanwhile is kept as it is now. Memory follows only
// once the new file is in place: a failed replace leaves memory and file as they were.
bool Ttoml_key_store::flush() {
    if (pending.empty()) return true;
    auto changes = std::move(pending);
    pending.clear();
    const fs::path target = replace_target(file);
    if (target.empty()) return false;

    toml::table now;
    Tfile_read r = read_settings_file(target);
    if (r.kind == Tfile_read::ok) {
        try {
            now = toml::parse(r.text, file.string());
        } catch (const toml::parse_error&) {
            return false;  // another writer left it broken: theirs to mend, not ours to overwrite
        }
    } else if (r.kind != Tfile_read::missing) {
        return false;
    }
    toml::table* key = Tdocument::key(now, true);
    if (!key) return false;
    for (const auto& change : changes) {
        // A plain reference: clang 14 cannot capture a structured binding in a lambda.
        const auto& name = change.first;
        const auto& value = change.second;
        std::visit(
            [&](const auto& v) {
                using V = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<V, std::monostate>)
                    key->erase(name);
                else if constexpr (std::is_same_v<V, int32_t>)
                    key->insert_or_assign(name, int64_t{v});
                else
                    key->insert_or_assign(name, v);
            },
            value);
    }
    std::ostringstream text;
    text << now << '\n';
    // Nothing changed on disk: no replace, no sync.
    if (r.kind == Tfile_read::ok && text.str() == r.text) {
        doc->root = std::move(now);
        return true;
    }
    if (!replace_file(target, text.str())) return false;
    doc->root = std::move(now);
    return true;
}

std::string Ttoml_key_store::keep_copy() {
    if (!copy.empty() || !doc->usable) return copy;
    const fs::path target = replace_target(file);
    if (target.empty()) return {};
    const Tfile_read r = read_settings_file(target);
    if (r.kind != Tfile_read::ok) return {};
    const fs::path backup = target.string() + ".bak";
    // An earlier copy of ours is replaced; anything else under the name is left alone.
    if (private_files::entry_problem(backup).empty() && replace_file(backup, r.text)) copy = backup.string();
    return copy;
}

bool Ttoml_key_store::replace_file(const fs::path& target, const std::string& contents) {
    // The replace goes through the folder, so a file its owner made read-only must be
    // refused here, and so must a file of another user (reached through a link), or a new
    // file in a folder of another user (a link that names no file yet).
    if (::access(target.c_str(), F_OK) == 0 && ::access(target.c_str(), W_OK) != 0) return false;
    const fs::path in = target.parent_path();
    struct stat st {};
    if (::lstat(target.c_str(), &st) == 0) {
        if (S_ISREG(st.st_mode) && st.st_uid != ::geteuid()) return false;
    } else if (::stat(in.c_str(), &st) != 0 || st.st_uid != ::geteuid()) {
        return false;
    }
    std::string pattern = (in / (std::string(temporary_prefix) + "XXXXXX")).string();
    Tfd temp(::mkostemp(pattern.data(), O_CLOEXEC));  // created 0600
    if (temp.get() < 0) return false;
    const fs::path temporary = pattern;
    const bool written = write_exact(temp.get(), contents.data(), contents.size()) && ::fsync(temp.get()) == 0 &&
                         temp.close_now();
    const bool replaced = written && (!before_replace || before_replace(temporary)) &&
                          ::rename(temporary.c_str(), target.c_str()) == 0;
    if (!replaced) {
        ::unlink(temporary.c_str());
        return false;
    }
    sync_folder(in);
    return true;
}
