// qvt: the client's executable. A plain usage report (`qvt --usage` with its own options
// only) is printed here through SQLite alone, so that it loads no Qt library; every other
// line goes to the commands' module (run_commands.cpp), which reads the whole command line,
// answers --help, --status and the other commands, and starts the client.

#include <cstdio>
#include <filesystem>
#include <string>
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

// The commands' module: beside the executable in the build tree, in the package's library
// folder once installed.
Trun_commands* load_commands(const char* argv0) {
    const std::string folder = program_folder(argv0).string();
    std::string tried;
    for (const char* place : {"/" QVT_COMMANDS_MODULE, "/" QVT_COMMANDS_MODULE_INSTALLED}) {
        std::string problem;
        if (auto* run = module_entry<Trun_commands>(folder + place, "qvt_run_commands", problem)) return run;
        tried += problem + "; ";
    }
    tried.resize(tried.size() - 2);
    std::fprintf(stderr, "qvt: the commands cannot be loaded: %s\n", tried.c_str());
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    if (const std::optional<Tusage_command> usage = plain_usage_command(argc, argv)) return run_usage_command(*usage);
    Trun_commands* run_commands = load_commands(argc > 0 ? argv[0] : nullptr);
    return run_commands ? run_commands(argc, argv) : 1;
}
