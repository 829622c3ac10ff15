#include "app/usage_command.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "history/usage_queries.h"
#include "history/usage_reader.h"
#include "platform/store/data_protection_module.h"
#include "platform/store/toml_key_reader.h"
#include "platform/store/toml_key_store.h"

std::optional<Tusage_command> plain_usage_command(int argc, char** argv) {
    Tusage_command command;
    bool usage = false, since = false;
    int positional = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        // Only ASCII: the reader decodes the rest by the locale.
        for (const char c : a)
            if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
        bool* flag = a == "--usage" ? &usage : a == "--csv" ? &command.csv : a == "--month" ? &command.month : nullptr;
        if (flag) {
            if (*flag) return std::nullopt;
            *flag = true;
            continue;
        }
        if (a == "--since" || a.starts_with("--since=")) {
            if (since || (a == "--since" && i + 1 >= argc)) return std::nullopt;
            since = true;
            command.since = parse_day(a == "--since" ? std::string_view(argv[++i]) : a.substr(8));
            if (!command.since) return std::nullopt;
        } else if (!a.empty() && a[0] != '-' && positional++ == 0) {
            command.which_month = a;
        } else {
            return std::nullopt;
        }
    }
    // A month given needs --month; --month goes with neither --since nor --csv.
    if (!usage || (positional > 0 && !command.month) || (command.month && (command.csv || since))) return std::nullopt;
    return command;
}

int run_usage_command(const Tusage_command& command) {
    if (command.month && (command.csv || command.since)) {
        std::fputs("qvt: --month goes with neither --since nor --csv.\n", stderr);
        return 2;
    }
    Tusage_request request;
    request.since = command.since;
    request.csv = command.csv;
    if (command.month) {
        const int64_t now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count();
        request.month = command.which_month.empty() ? std::optional<Tmonth>(month_of(now_ms))
                                                    : parse_month(command.which_month);
        if (!request.month) {
            std::fprintf(stderr, "qvt: --month \"%s\": expected a month as YYYY-MM.\n", command.which_month.c_str());
            return 2;
        }
    }
    // The budget and cost, read beside a running qvt, which owns the file: nothing is
    // written or moved. Without a cost the CSV keeps its columns.
    if (command.month || command.csv) request.budget = Tbudget_settings::load(*read_key_store(default_config_folder()));
    std::string out, err;
    const int status = usage_report(usage_file_in(default_data_folder()), request, out, err);
    std::fputs(err.c_str(), stderr);
    // A report that did not reach its reader (a full disk, a closed file) is no success.
    if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0) {
        std::fprintf(stderr, "qvt: the usage history could not be written: %s.\n", std::strerror(errno));
        return 1;
    }
    return status;
}
