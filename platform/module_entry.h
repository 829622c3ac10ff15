#pragma once
// The program's own modules (shared objects loaded with dlopen) and their entries. Qt-free:
// the executable uses it before any Qt library is loaded.

#include <dlfcn.h>
#include <filesystem>
#include <string>

// The folder of the loaded module that holds `code`; empty when it is not known.
inline std::filesystem::path folder_of_module_holding(const void* code) {
    Dl_info info{};
    if (::dladdr(code, &info) == 0 || !info.dli_fname) return {};
    std::error_code ec;
    return std::filesystem::absolute(info.dli_fname, ec).parent_path();
}

// The file `name` beside the loaded module that holds `code`; empty when its folder is not
// known.
inline std::filesystem::path module_beside(const void* code, const char* name) {
    const std::filesystem::path folder = folder_of_module_holding(code);
    return folder.empty() ? folder : folder / name;
}

// The entry `name` of the module at `path`, which stays loaded (RTLD_LOCAL, once however
// often it is asked); null, with the reason in `problem`, when the module cannot be loaded
// or has no such entry.
template <class Tentry>
Tentry* module_entry(const std::string& path, const char* name, std::string& problem) {
    void* module = ::dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!module) {
        problem = ::dlerror();
        return nullptr;
    }
    if (void* entry = ::dlsym(module, name)) return reinterpret_cast<Tentry*>(entry);
    problem = path + ": no " + name;
    return nullptr;
}

// The entry `name` of the module `file` beside the one that holds `code`.
template <class Tentry>
Tentry* module_entry_beside(const void* code, const char* file, const char* name, std::string& problem) {
    const std::filesystem::path path = module_beside(code, file);
    if (path.empty()) {
        problem = "the program's module folder is not known";
        return nullptr;
    }
    return module_entry<Tentry>(path.string(), name, problem);
}
