#pragma once
// Rules shared by the three settings groups: the conversion of a dialog's text to a whole
// number, and the centred default position of a window.

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/app_services.h"

// A window's place and size in screen pixels.
struct Tgeometry {
    int32_t top = 0;
    int32_t left = 0;
    int32_t height = 0;
    int32_t width = 0;
    bool operator==(const Tgeometry&) const = default;
};

struct Tposition {
    int32_t top = 0;
    int32_t left = 0;
    bool operator==(const Tposition&) const = default;
};

// Decimal digits with an optional leading '+' or '-', within the 32-bit signed range.
// Blanks anywhere, hexadecimal notation and empty text are rejected.
std::optional<int32_t> to_whole_number(std::string_view text);

// Top and left that centre a window of the given size on the screen (halves truncated
// toward zero, never clamped).
Tposition centred_position(const Tscreen_size& screen, int32_t width, int32_t height);
