#pragma once
// The environment a bench hands the program it starts: this process's, with the given
// NAME=value entries added or put in place of the same names.

#include <algorithm>
#include <string>
#include <vector>

extern char** environ;

inline std::vector<std::string> environment_with(const std::vector<std::string>& own) {
    std::vector<std::string> out;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        const bool replaced = std::any_of(own.begin(), own.end(), [&](const std::string& o) {
            return o.compare(0, name.size() + 1, name + "=") == 0;
        });
        if (!replaced) out.push_back(entry);
    }
    out.insert(out.end(), own.begin(), own.end());
    return out;
}
