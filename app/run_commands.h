#pragma once
// The entry of the commands' module (run_commands.cpp), which the executable loads with
// dlopen for every line but a plain usage report: reads the whole command line and does
// what it asks, as main() would. Returns the exit status.

extern "C" {
using Trun_commands = int(int argc, char** argv);
Trun_commands qvt_run_commands;
}
