// The commands' module of qvt, which the executable (main.cpp) loads for every line but a
// plain usage report: it reads the command line and answers what needs no window itself
// (--help, --status and the other commands to a running instance, --usage with anything
// the executable leaves to it), then takes the one-instance lock and loads the windows'
// module (run_windows.cpp) to start the client: the libraries only the windows need
// (widgets, charts, the keyring) are loaded only then.

#include "app/run_commands.h"

#include <QCoreApplication>
#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <cstdio>

#include "app/command_line.h"
#include "app/remote_control.h"
#include "app/run_windows.h"
#include "app/usage_command.h"
#include "desktop/autostart.h"
#include "desktop/instance_lock.h"
#include "platform/module_entry.h"

namespace {

// The running program's own file, for the autostart entry.
QString program_path(const char* argv0) {
    const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    return self.isEmpty() ? QFileInfo(QString::fromLocal8Bit(argv0)).absoluteFilePath() : self;
}

// The windows' module: beside the executable in the build tree, in the package's library
// folder once installed.
Trun_windows* load_windows(const char* argv0) {
    const QString folder = QFileInfo(program_path(argv0)).absolutePath();
    const char* const places[] = {"/" QVT_WINDOWS_MODULE, "/" QVT_WINDOWS_MODULE_INSTALLED};
    std::string tried;
    for (const char* place : places) {
        const std::string path = QFile::encodeName(folder + QString::fromUtf8(place)).toStdString();
        std::string problem;
        if (auto* run = module_entry<Trun_windows>(path, "qvt_run_windows", problem)) return run;
        tried += problem + "; ";
    }
    tried.resize(tried.size() - 2);
    std::fprintf(stderr, "qvt: the windows cannot be loaded: %s\n", tried.c_str());
    return nullptr;
}

// The usage report's module, beside this one (the build folder, or the package's module
// folder); says why and returns 1 when it cannot be loaded.
int run_usage_report(const Tusage_command& command) {
    std::string problem;
    if (auto* entry = module_entry_beside<Tusage_report_entry>(reinterpret_cast<void*>(&qvt_run_commands),
                                                               QVT_USAGE_REPORT_MODULE, usage_report_entry, problem))
        return entry()->run(command);
    std::fprintf(stderr, "qvt: the usage history cannot be read: %s\n", problem.c_str());
    return 1;
}

}  // namespace

int qvt_run_commands(int argc, char** argv) {
    // Everything is read and checked first: nothing is asked of a running instance, and
    // nothing started, on a line that is partly wrong.
    const Tcommand_line_verdict command_line = parse_command_line(arguments_of(argc, argv));
    if (command_line.kind != Tcommand_line_verdict::Tkind::run) {
        print_verdict(command_line);
        return command_line.exit_code();
    }
    const Tqvt_command_line& options_given = command_line.options;
    using Tcommand = Tqvt_command_line::Tcommand;
    switch (options_given.command) {
    case Tcommand::usage: {  // read without a window, a display or the instance lock
        Tusage_command usage;
        usage.csv = options_given.csv;
        usage.month = options_given.month;
        usage.which_month = options_given.which_month.toStdString();
        // The day as the command line took it (which checked it).
        if (const QDate day = QDate::fromString(options_given.since, Qt::ISODate); day.isValid())
            usage.since = Tday{day.year(), day.month(), day.day()};
        return run_usage_report(usage);
    }
    case Tcommand::online:
    case Tcommand::offline:
    case Tcommand::status:
    case Tcommand::show:
    case Tcommand::connect:
    case Tcommand::disconnect: {
        const char* requests[] = {"", "online", "offline", "status", "show", "connect", "disconnect"};
        Tremote_command command{requests[int(options_given.command)], options_given.json};
        if (options_given.wait) command.wait_seconds = options_given.wait_seconds;
        return run_remote_command(command);
    }
    case Tcommand::autostart:  // written or removed without a window or the instance lock
        return run_autostart_command(options_given.autostart, program_path(argv[0]));
    case Tcommand::start: break;
    }
    // Qt would end the process with its own words (and a core dump) where no window
    // system can be reached.
    if (!options_given.platform_chosen && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        std::fputs("qvt: no display: set DISPLAY or WAYLAND_DISPLAY\n", stderr);
        return 1;
    }
    // Held until the settings are written at the end of the run.
    Tinstance_lock instance(runtime_folder(), instance_name());
    if (!instance.primary()) return raise_running_instance(instance, argc, argv);
    if (!instance.problem().isEmpty())
        std::fprintf(stderr, "qvt: %s; running without the one-instance lock.\n",
                     instance.problem().toLocal8Bit().constData());

    // Loaded once the lock is held: a second start only raises the first, without them.
    Trun_windows* run_windows = load_windows(argv[0]);
    if (!run_windows) return 1;
    return run_windows(argc, argv, &instance, &options_given);
}
