#pragma once
// The entry of the windows' module (run_windows.cpp), which the executable loads with
// dlopen to start the client: builds the application, the desktop integration and the
// program, and runs them until the program ends. `lock`: the one-instance lock the
// executable holds (its control socket is served from here; released here when the
// process ends without the application's teardown).

class Tinstance_lock;
struct Tqvt_command_line;

extern "C" {
using Trun_windows = int(int argc, char** argv, Tinstance_lock* lock, const Tqvt_command_line* command_line);
Trun_windows qvt_run_windows;
}
