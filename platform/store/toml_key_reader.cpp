/*
 * Loads the settings file once into a TOML table and answers reads from that snapshot, so later
 * edits to the file are not seen. read_key_store gets the text from file_text, parses it and moves
 * the table into the reader. The typed reads share value(), which finds the settings table anew on
 * each call, and the write calls just report failure.
 */
#include "platform/store/toml_key_reader.h"

#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <toml++/toml.h>
#include <unistd.h>

#include "platform/store/toml_key_store.h"

namespace {

class Ttoml_key_reader final : public Tkey_store {
public:
    explicit Ttoml_key_reader(toml::table table) : table_(std::move(table)) {}

    std::optional<int32_t> read_integer(std::string_view name) override {
        const toml::node* v = value(name);
        const auto i = v ? v->value_exact<int64_t>() : std::nullopt;
        // TOML integers have 64 bits: 2147483648 gives no value here instead of wrapping to a
        // negative number.
        if (!i || *i < std::numeric_limits<int32_t>::min() || *i > std::numeric_limits<int32_t>::max())
            return std::nullopt;
        return static_cast<int32_t>(*i);
    }
    std::optional<bool> read_boolean(std::string_view name) override {
        const toml::node* v = value(name);
        // A value that is not a boolean falls back to the integer rule: 0 is false, 5 is true, and
        // the text "true" gives no value.
        if (v && v->is_boolean()) return v->value_exact<bool>();
        const auto i = read_integer(name);
        if (!i) return std::nullopt;
        return *i != 0;
    }
    std::optional<std::string> read_text(std::string_view name) override {
        const toml::node* v = value(name);
        // A missing name reads as empty text, while no value means that the name holds another
        // type.
        if (!v) return std::string();
        return v->value_exact<std::string>();
    }
    bool has_value(std::string_view name) override { return value(name) != nullptr; }
    bool write_integer(std::string_view, int32_t) override { return false; }
    bool write_boolean(std::string_view, bool) override { return false; }
    bool write_text(std::string_view, std::string_view) override { return false; }
    bool delete_value(std::string_view) override { return false; }

private:
    const toml::node* value(std::string_view name) const {
        // Indexing a const table inserts nothing, and a missing or non-table part gives an empty
        // view, so is_table() covers the whole path.
        const toml::node_view key = table_["SOFTWARE"]["Quorvel"]["DADivuz"];
        return key.is_table() ? key.as_table()->get(name) : nullptr;
    }
    toml::table table_;
};

// The file's text when it is a regular file within the limit; opened without blocking,
// so a FIFO put in its place is never waited on.
std::optional<std::string> file_text(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    std::optional<std::string> text;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && size_t(st.st_size) <= settings_file_limit) {
        std::string bytes(size_t(st.st_size), '\0');
        size_t got = 0;
        while (got < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
            if (n <= 0) break;
            got += size_t(n);
        }
        // A file that shrank after fstat would otherwise leave trailing NUL bytes for the parser.
        bytes.resize(got);
        text = std::move(bytes);
    }
    ::close(fd);
    return text;
}

}  // namespace

std::unique_ptr<Tkey_store> read_key_store(const std::filesystem::path& folder) {
    toml::table table;
    if (const auto text = file_text(folder / "qvt.toml")) {
        try {
            table = toml::parse(*text);
        } catch (const toml::parse_error&) {
            table = {};
        }
    }
    return std::make_unique<Ttoml_key_reader>(std::move(table));
}
