#include "platform/store/toml_key_store.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <system_error>

#include <toml++/toml.h>

#include "platform/store/posix_file.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* file_name = "qvt.toml";
constexpr const char* key_path[] = {"SOFTWARE", "Quorvel", "DADivuz"};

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

// Renames the file to <file>.broken, or <file>.broken.N when that exists; never replaces
// an earlier copy. Returns the new name, empty when the rename failed.
fs::path put_aside(const fs::path& file) {
    const std::string base = file.string() + ".broken";
    for (int n = 0; n < 1000; ++n) {
        const std::string target = n == 0 ? base : base + "." + std::to_string(n);
        if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
            return target;
        if (errno != EEXIST) return {};
    }
    return {};
}

std::optional<std::string> read_whole_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return text.str();
}

}  // namespace

struct Ttoml_key_store::Tdocument {
    toml::table root;
    // False when the key could be neither opened nor created: every read and write fails.
    bool usable = false;

    // The key's table; created on demand when `create`. Null when missing, or when a
    // part of the path holds something other than a table (left as the user wrote it).
    toml::table* key(toml::table& in, bool create) {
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
    std::error_code ec;
    if (!fs::exists(file, ec)) {
        doc->usable = !ec;
        return;
    }
    const auto text = read_whole_file(file);
    if (!text) return;  // unreadable: writing would lose what it holds
    try {
        doc->root = toml::parse(*text, file.string());
    } catch (const toml::parse_error&) {
        broken = put_aside(file);
        doc->usable = !broken.empty();
        return;
    }
    // A path that holds something other than tables cannot become the key without
    // destroying the user's value, so the key stays closed.
    toml::table probe = doc->root;
    doc->usable = doc->key(probe, true) != nullptr;
}

Ttoml_key_store::~Ttoml_key_store() = default;

std::optional<int32_t> Ttoml_key_store::read_integer(std::string_view name) {
    const toml::node* v = doc->value(name);
    const auto i = v ? v->value_exact<int64_t>() : std::nullopt;
    if (!i || *i < std::numeric_limits<int32_t>::min() || *i > std::numeric_limits<int32_t>::max())
        return std::nullopt;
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

bool Ttoml_key_store::write_integer(std::string_view name, int32_t value) {
    return commit(name, value);
}

bool Ttoml_key_store::write_boolean(std::string_view name, bool value) {
    return commit(name, value);
}

bool Ttoml_key_store::write_text(std::string_view name, std::string_view value) {
    return commit(name, value);
}

bool Ttoml_key_store::delete_value(std::string_view name) {
    if (doc->usable && !doc->value(name)) return true;  // nothing to remove
    return commit(name, std::monostate{});
}

// Changes a copy of the document, writes the copy, and keeps it only once it is on disk,
// so a failed write leaves memory and file as they were.
bool Ttoml_key_store::commit(std::string_view name, const Tnew_value& value) {
    if (!doc->usable) return false;
    toml::table changed = doc->root;
    toml::table* key = doc->key(changed, true);
    if (!key) return false;
    std::visit(
        [&](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, std::monostate>)
                key->erase(name);
            else if constexpr (std::is_same_v<V, int32_t>)
                key->insert_or_assign(name, int64_t{v});
            else if constexpr (std::is_same_v<V, bool>)
                key->insert_or_assign(name, v);
            else
                key->insert_or_assign(name, std::string(v));
        },
        value);
    std::ostringstream text;
    text << changed << '\n';
    if (!replace_file(text.str())) return false;
    doc->root = std::move(changed);
    return true;
}

bool Ttoml_key_store::replace_file(const std::string& contents) {
    // The replace goes through the folder, so a file its owner made read-only must be
    // refused here.
    if (::access(file.c_str(), F_OK) == 0 && ::access(file.c_str(), W_OK) != 0) return false;
    std::string pattern = (folder / (std::string(file_name) + ".tmp-XXXXXX")).string();
    Tfd temp(::mkostemp(pattern.data(), O_CLOEXEC));  // created 0600
    if (temp.get() < 0) return false;
    const fs::path temporary = pattern;
    const bool written = write_exact(temp.get(), contents.data(), contents.size()) && ::fsync(temp.get()) == 0 &&
                         temp.close_now();
    const bool replaced = written && (!before_replace || before_replace(temporary)) &&
                          ::rename(temporary.c_str(), file.c_str()) == 0;
    if (!replaced) {
        ::unlink(temporary.c_str());
        return false;
    }
    sync_folder(folder);
    return true;
}
