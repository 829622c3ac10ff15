// qvt: the client's executable. A line that asks for the usage goes first to the report's
// module (usage_report_entry.cpp: SQLite alone), which prints a plain usage report (`qvt
// --usage` with its own options only) without any Qt library; every other line goes to the
// commands' module (run_commands.cpp), which reads the whole command line, answers --help,
// --status and the other commands, and starts the client. The executable links neither
// Qt nor a database library.

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "app/run_commands.h"
#include "app/usage_command.h"
#include "platform/module_entry.h"

namespace {

// The folder of the running program's own file, where the build tree keeps the module.
std::filesystem::path program_folder(const char* argv0) {
    std::error_code ec;
    std::filesystem::path self = std::filesystem::canonical("/proc/self/exe", ec);
    if (ec) self = std::filesystem::absolute(argv0 ? argv0 : "", ec);
    return self.parent_path();
}

// The entry `name` of the module `file`: beside the executable in the build tree, at
// `installed` (from the executable's folder) once installed. Null, with every place's
// reason in `tried`, when it cannot be loaded.
template <class Tentry>
Tentry* load_module(const char* argv0, const char* file, const char* installed, const char* name, std::string& tried) {
    const std::string folder = program_folder(argv0).string();
    tried.clear();
    for (const char* place : {file, installed}) {
        std::string problem;
        if (auto* entry = module_entry<Tentry>(folder + "/" + place, name, problem)) return entry;
        tried += (tried.empty() ? "" : "; ") + problem;
    }
    return nullptr;
}

bool asks_for_usage(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]) == "--usage") return true;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    const char* argv0 = argc > 0 ? argv[0] : nullptr;
    std::string tried;
    // A report's module that cannot be loaded leaves the line to the commands' module,
    // which says why once it has read the line.
    if (asks_for_usage(argc, argv))
        if (auto* entry = load_module<Tusage_report_entry>(argv0, QVT_USAGE_REPORT_MODULE,
                                                           QVT_USAGE_REPORT_MODULE_INSTALLED, usage_report_entry,
                                                           tried))
            if (const int status = entry()->run_plain(argc, argv); status >= 0) return status;
    Trun_commands* run_commands = load_module<Trun_commands>(argv0, QVT_COMMANDS_MODULE, QVT_COMMANDS_MODULE_INSTALLED,
                                                             "qvt_run_commands", tried);
    if (!run_commands) {
        std::fprintf(stderr, "qvt: the commands cannot be loaded: %s\n", tried.c_str());
        return 1;
    }
    return run_commands(argc, argv);
}
