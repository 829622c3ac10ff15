/*
 * Maps session end reasons to their stored text codes and back through one shared table, so both
 * directions agree as long as each reason and each code appears in it once.
 */
#include "history/usage_types.h"

#include <array>
#include <utility>

namespace {

// Renaming a code makes records already stored under the old text read back as `other`.
constexpr std::array<std::pair<Tsession_end, std::string_view>, 12> codes{{
    {Tsession_end::open, "open"},
    {Tsession_end::offline, "offline"},
    {Tsession_end::autohangup_download, "autohangup-download"},
    {Tsession_end::autohangup_upload, "autohangup-upload"},
    {Tsession_end::autohangup_time, "autohangup-time"},
    {Tsession_end::other, "other"},
    {Tsession_end::disconnected, "disconnected"},
    {Tsession_end::connection_lost, "connection-lost"},
    {Tsession_end::program_exit, "program-exit"},
    {Tsession_end::unseen, "unseen"},
    {Tsession_end::budget_hangup, "budget-hangup"},
    {Tsession_end::sleep, "sleep"},
}};

}  // namespace

std::string_view end_code(Tsession_end end) {
    for (const auto& [e, code] : codes)
        if (e == end) return code;
    // Reached by a reason without a row in the table: it is stored as "other" and its identity is
    // lost on reading.
    return "other";
}

Tsession_end end_from_code(std::string_view code) {
    for (const auto& [e, c] : codes)
        if (c == code) return e;
    return Tsession_end::other;
}
