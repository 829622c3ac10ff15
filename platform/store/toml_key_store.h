#pragma once
// The settings key on a TOML file: <folder>/qvt.toml, table [SOFTWARE.Quorvel.DADivuz].
//
// - Only a regular file of at most 1 MiB is read (opened without blocking, checked with
//   fstat); a FIFO, a device or a link to one is never read nor written.
// - A file that does not parse, or is too large, is renamed aside (qvt.toml.broken,
//   numbered when that exists) before anything is written, and opening_problem() says so.
// - Every replace reads the file again and changes only the values this client wrote, so
//   whatever another writer put there meanwhile stays as that writer left it. Writes
//   between begin_changes and end_changes make one replace.
// - A replace is atomic: a temporary file in the folder of the file (of the file a
//   symbolic link names: the link stays a link), flushed and synced, then renamed.
// - Temporary files that an earlier run left behind (killed mid-save) are removed at
//   opening: only ours (prefix, owner) and only those older than this process.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/key_store.h"

// The settings folder of the application: $XDG_CONFIG_HOME/quorvel, or ~/.config/quorvel
// when XDG_CONFIG_HOME is unset or not absolute. Empty when neither can be found.
std::filesystem::path default_config_folder();

// The largest settings file that is read.
inline constexpr size_t settings_file_limit = size_t{1} << 20;

class Ttoml_key_store final : public Tkey_store {
public:
    // Test seam: runs after the temporary file is complete and synced, just before the
    // rename; returning false abandons the replace and fails the write (as a crash at
    // that moment would leave the old file).
    using Tbefore_replace = std::function<bool(const std::filesystem::path& temporary)>;

    // Opens (creating the folder 0700 when missing) and reads <folder>/qvt.toml.
    explicit Ttoml_key_store(std::filesystem::path folder, Tbefore_replace before_replace = {});
    ~Ttoml_key_store() override;

    std::optional<int32_t> read_integer(std::string_view name) override;
    std::optional<bool> read_boolean(std::string_view name) override;
    std::optional<std::string> read_text(std::string_view name) override;
    bool has_value(std::string_view name) override;
    bool write_integer(std::string_view name, int32_t value) override;
    bool write_boolean(std::string_view name, bool value) override;
    bool write_text(std::string_view name, std::string_view value) override;
    bool delete_value(std::string_view name) override;
    void begin_changes() override;
    bool end_changes() override;
    std::string location() const override { return file.string(); }
    std::string opening_problem() const override { return problem; }
    std::string keep_copy() override;

    const std::filesystem::path& file_path() const { return file; }
    // Where a broken file was put aside at opening; empty when none was.
    const std::filesystem::path& broken_copy() const { return broken; }

    struct Tdocument;

private:
    // What a write puts under a name; monostate deletes it.
    using Tnew_value = std::variant<std::monostate, int32_t, bool, std::string>;
    bool change(std::string_view name, Tnew_value value);
    // Whether the file, as last read or written, holds this value under the name.
    bool holds(std::string_view name, const Tnew_value& value) const;
    bool flush();
    bool replace_file(const std::filesystem::path& target, const std::string& contents);
    void open_file();

    std::unique_ptr<Tdocument> doc;
    std::filesystem::path folder;
    std::filesystem::path file;
    std::filesystem::path broken;
    std::string problem;
    std::string copy;  // keep_copy's result, once made
    Tbefore_replace before_replace;
    int change_depth = 0;
    bool changes_failed = false;
    std::map<std::string, Tnew_value, std::less<>> pending;
};
