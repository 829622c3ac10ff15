#pragma once
// The settings key on a TOML file: <folder>/qvt.toml, table [SOFTWARE.Quorvel.DADivuz].
// Other tables and values in the file are kept. Every write and delete replaces the file
// atomically (temporary file in the same folder, flushed and synced, then renamed), so a
// crash leaves the old file or the new one. A file that does not parse is renamed aside
// (qvt.toml.broken, numbered when that exists) before anything is written.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/key_store.h"

// The settings folder of the application: $XDG_CONFIG_HOME/quorvel, or ~/.config/quorvel
// when XDG_CONFIG_HOME is unset or not absolute. Empty when neither can be found.
std::filesystem::path default_config_folder();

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
    bool write_integer(std::string_view name, int32_t value) override;
    bool write_boolean(std::string_view name, bool value) override;
    bool write_text(std::string_view name, std::string_view value) override;
    bool delete_value(std::string_view name) override;

    const std::filesystem::path& file_path() const { return file; }
    // Where a broken file was put aside at opening; empty when none was.
    const std::filesystem::path& broken_copy() const { return broken; }

    struct Tdocument;

private:
    // What a write puts under a name; monostate deletes it.
    using Tnew_value = std::variant<std::monostate, int32_t, bool, std::string_view>;
    bool commit(std::string_view name, const Tnew_value& value);
    bool replace_file(const std::string& contents);

    std::unique_ptr<Tdocument> doc;
    std::filesystem::path folder;
    std::filesystem::path file;
    std::filesystem::path broken;
    Tbefore_replace before_replace;
};
