// qvt-make-profile: writes a loopback settings profile through the real settings store,
// for the demo and manual runs.
//
//   qvt-make-profile --config DIR --data DIR --ip 127.0.0.1 --port N
//                    [--user NAME] [--password TEXT] [--ask-password]
//                    [--online-on-startup] [--no-auto-minimize] [--minimize-on-startup]

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "app/profile_writer.h"

namespace {

int usage() {
    std::fputs(
        "usage: qvt-make-profile --config DIR --data DIR --ip 127.0.0.1 --port N "
        "[--user NAME] [--password TEXT] [--ask-password] [--online-on-startup] "
        "[--no-auto-minimize] [--minimize-on-startup]\n",
        stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    Tprofile profile;
    // Replaces the default 16007 with a value the check after the loop refuses, so --port must be
    // given; --ip may be left out and stays 127.0.0.1.
    profile.port = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Switches are matched before this is consulted, so one may stand last. A value is taken
        // as it comes: --user --ip makes the user name --ip.
        const bool has_value = i + 1 < argc;
        if (arg == "--ask-password")
            profile.save_pwd = false;
        else if (arg == "--online-on-startup")
            profile.online_on_startup = true;
        else if (arg == "--no-auto-minimize")
            profile.auto_minimize = false;
        else if (arg == "--minimize-on-startup")
            profile.minimize_on_startup = true;
        else if (!has_value)
            return usage();
        else if (arg == "--config")
            profile.config_folder = argv[++i];
        else if (arg == "--data")
            profile.data_folder = argv[++i];
        else if (arg == "--ip")
            profile.ip = argv[++i];
        else if (arg == "--port")
            profile.port = std::atoi(argv[++i]);
        else if (arg == "--user")
            profile.user_name = argv[++i];
        else if (arg == "--password")
            profile.user_password = argv[++i];
        else
            return usage();
    }
    // atoi gives 0 for text without a leading number, so --port abc fails here just like a missing
    // port; 65535 is the highest accepted.
    if (profile.config_folder.empty() || profile.data_folder.empty() || profile.port <= 0 || profile.port > 65535)
        return usage();
    // 1 means refused or not written, and write_profile has already printed which; 2 is kept for
    // usage errors.
    return write_profile(profile) ? 0 : 1;
}
