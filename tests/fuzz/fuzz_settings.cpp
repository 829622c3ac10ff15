// Arbitrary bytes as the settings file, through the store's parse and typed reads and the
// three settings groups' loading, the stored password's decoding included (under a fixed
// key, so that seeds can hold a real sealed password). Checks: a file that does not parse
// is set aside byte for byte; the typed reads agree with one another; and what the
// settings save at the end loads back to the very same values.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <tuple>

#include "platform/store/sodium_data_protection.h"
#include "platform/store/toml_key_store.h"
#include "settings/settings.h"
#include "tests/fuzz/fuzz_checks.h"
#include "tests/fuzz/fuzz_folder.h"
#include "tests/support/fakes.h"
#include "tests/support/logic_fakes.h"

namespace {

namespace fs = std::filesystem;

// Names that check_reads probes in the parsed file, each through all three typed reads. The
// settings groups load without this list, so a name left out here merely loses the agreement
// check.
constexpr const char* value_names[] = {"maxtput",
                                       "qvr_top",
                                       "qvr_left",
                                       "qvr_height",
                                       "qvr_width",
                                       "cfg_top",
                                       "cfg_left",
                                       "cfg_height",
                                       "cfg_width",
                                       "save_pos",
                                       "auto_minimize",
                                       "minidisp_top",
                                       "minidisp_left",
                                       "minidisp_use",
                                       "mdstayontop",
                                       "online_on_startup",
                                       "minimize_on_startup",
                                       "always_2_chan",
                                       "main_resizbl",
                                       "user_name",
                                       "save_pwd",
                                       "zkgy_qhsv",
                                       "showisdn",
                                       "chk_time",
                                       "chk_down",
                                       "chk_up",
                                       "interval",
                                       "time",
                                       "down",
                                       "up",
                                       "is_ip",
                                       "is_hostname",
                                       "port",
                                       "hostname",
                                       "ip",
                                       "srvset_top",
                                       "srvset_left",
                                       "srvset_height",
                                       "srvset_width",
                                       "item_id"};

// The static local is built on the first call and then kept for the life of the process, so the
// folder and its key are prepared once and shared by later inputs. Tsettings_run calls this while
// initializing its members, which puts the key in place before the protection object is
// constructed on that folder.
const fs::path& work_folder() {
    static const fs::path folder = [] {
        const fs::path f = fuzz::private_folder("settings");
        fs::create_directories(f / "data");
        ::chmod((f / "data").c_str(), 0700);
        fuzz::write_fixed_key(f / "data");
        return f;
    }();
    return folder;
}

// Binary mode keeps the bytes unchanged for the comparison with the input. A file that cannot be
// opened yields an empty string, which fails that comparison unless the input was empty too.
std::string read_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every value the three groups hold, for comparing one load with the next.
auto snapshot(const Tsettings& s) {
    const Tautohangup& a = *s.autohangup;
    const Tserver_settings& v = *s.server_settings;
    // make_tuple copies the values, so the result stays usable after the settings object is
    // destroyed. The password counts as empty while save_pwd is off, so a password that is not
    // meant to be stored cannot make two loads differ.
    return std::make_tuple(std::make_tuple(s.maxtput, s.qvr_top, s.qvr_left, s.qvr_height, s.qvr_width, s.cfg_top,
                                           s.cfg_left, s.cfg_height, s.cfg_width, s.minidisp_top, s.minidisp_left),
                           std::make_tuple(s.minidisp_use, s.save_pos, s.auto_minimize, s.mdstayontop,
                                           s.online_on_startup, s.minimize_on_startup, s.always_2_chan, s.save_pwd,
                                           s.main_resizbl, s.showisdn),
                           s.user_name, s.save_pwd ? s.user_password : std::string(),
                           std::make_tuple(a.interval, a.time, a.chk_time, a.down, a.chk_down, a.up, a.chk_up),
                           std::make_tuple(v.srvset_top, v.srvset_left, v.srvset_height, v.srvset_width, v.hostname,
                                           v.is_hostname, v.ip, v.is_ip, v.port, v.item_id));
}

// The typed reads of one value agree: an integer is also a boolean (non-zero true), and
// neither an integer nor a boolean is text.
void check_reads(Tkey_store& store, std::string_view name) {
    const auto integer = store.read_integer(name);
    const auto boolean = store.read_boolean(name);
    const auto text = store.read_text(name);
    // An integer 5 must also read as true and 0 as false. The reverse is not demanded: a boolean
    // need not read as an integer, which is why the text check is repeated below for booleans
    // alone.
    if (integer) {
        QVT_CHECK(boolean && *boolean == (*integer != 0));
        QVT_CHECK(!text);
    }
    if (boolean) QVT_CHECK(!text);
}

// One object serves one input. The config folder is removed before and after, so no saved settings
// leak into the next input, while the data folder with the key stays.
class Tsettings_run {
public:
    Tsettings_run() : config_(work_folder() / "config"), protection_(work_folder() / "data") {
        socket_.active = false;
        // Clears what a run that ended without its destructor may have left; an absent folder is
        // no error.
        fs::remove_all(config_);
    }
    ~Tsettings_run() { fs::remove_all(config_); }

    void run(std::span<const uint8_t> bytes) {
        fs::create_directories(config_);
        // The explicit length keeps zero bytes inside the input.
        const std::string original(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        {
            // The inner scope closes the stream, so the bytes are on file before the store opens
            // it.
            std::ofstream out(config_ / "qvt.toml", std::ios::binary);
            out << original;
        }
        auto store = std::make_unique<Ttoml_key_store>(config_);
        // An empty path means nothing was set aside, and then there is no copy to compare.
        if (!store->broken_copy().empty()) QVT_CHECK(read_file(store->broken_copy()) == original);
        for (const char* name : value_names)
            check_reads(*store, name);

        // The store is moved away here, so the typed reads have to come before this line.
        auto first = std::make_unique<Tsettings>(std::move(store), protection_, app_, socket_, view_);
        // The reference is what the first load made of the file, not the raw input, so values
        // adjusted while loading do not count as differences.
        const auto loaded = snapshot(*first);
        // Destruction has to finish before the second store opens the same folder, or the reload
        // would see the old file.
        first.reset();  // saves

        // Uses the same protection object, so a password sealed by the save is opened under the
        // same key.
        auto again = std::make_unique<Tsettings>(std::make_unique<Ttoml_key_store>(config_), protection_, app_, socket_,
                                                 view_);
        QVT_CHECK(snapshot(*again) == loaded);
    }

private:
    fs::path config_;
    Tsodium_data_protection protection_;
    Tfake_app app_;
    Tfake_socket socket_;
    logic_test::Tfake_settings_view view_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Tsettings_run run;
    run.run({data, size});
    return 0;
}
