/*
 * Picks the per-user data folder and forwards protection calls to an object made by a separately
 * loaded module. Sealing, opening and the format test all reach that object through loaded(),
 * which keeps either the object or the reason there is none. A null from it selects the fallback
 * of the call at hand.
 */
#include "platform/store/data_protection_module.h"

#include <cstdio>
#include <cstdlib>

#include "platform/module_entry.h"

namespace fs = std::filesystem;

fs::path default_data_folder() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // An empty or relative value counts as unset: with XDG_DATA_HOME=data and HOME=/home/u the
    // result is /home/u/.local/share/quorvel.
    if (xdg && fs::path(xdg).is_absolute()) return fs::path(xdg) / "quorvel";
    const char* home = std::getenv("HOME");
    if (home && fs::path(home).is_absolute()) return fs::path(home) / ".local" / "share" / "quorvel";
    return {};
}

Tmodule_data_protection::Tmodule_data_protection(fs::path folder, std::string module)
    : folder_(std::move(folder)), module_(std::move(module)) {}

Tmodule_data_protection::~Tmodule_data_protection() = default;

Tdata_protection* Tmodule_data_protection::loaded() const {
    // Threads that arrive during the load wait for it. A load that ends without an object still
    // counts as done, so it is not retried and the message appears once.
    std::call_once(load_once_, [this] {
        if (module_.empty()) {
            problem_ = "the module qvt-sodium.so was not found";
        } else if (auto* make = module_entry<Tmake_data_protection>(module_, data_protection_entry, problem_)) {
            loaded_.reset(make(folder_.c_str()));
        }
        if (!loaded_)
            std::fprintf(stderr, "qvt: saved passwords can be neither read nor saved: %s\n", problem_.c_str());
    });
    return loaded_.get();
}

std::optional<std::string> Tmodule_data_protection::protect(std::string_view secret) {
    if (Tdata_protection* p = loaded()) return p->protect(secret);
    return std::nullopt;
}

std::optional<std::string> Tmodule_data_protection::unprotect(std::string_view stored) {
    // An empty text is never a stored form (it holds no nonce): no reason to load anything.
    if (stored.empty()) return std::nullopt;
    if (Tdata_protection* p = loaded()) return p->unprotect(stored);
    return std::nullopt;
}

bool Tmodule_data_protection::looks_protected(std::string_view stored) const {
    if (stored.empty()) return false;
    if (const Tdata_protection* p = loaded()) return p->looks_protected(stored);
    return true;
}
