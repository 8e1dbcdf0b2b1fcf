// Rules on the values of the settings block and the layer tables that the
// dialog library and the plug-in must read alike: colour indices, the
// palette, a layer's colour as the drawing stores it, and the unit
// multiplier of the scaling segment.
//
// Header only, C++17, nothing but the standard library.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>

namespace kan_settings {

// Entries of the palette (settings_block::palette).
inline constexpr int palette_size = 256;

// Colour indices are 0 to 255 everywhere: in the settings, in the layer
// tables and in what the colour picker hands back.
inline constexpr bool colour_index_valid(long long index)
{
    return index >= 0 && index < palette_size;
}

// 0xRRGGBB of a palette entry; none without a palette or for an index
// outside it (nothing is read past the palette's 256 entries).
inline std::optional<std::uint32_t> palette_rgb(const std::uint32_t* palette, long long index)
{
    if (!palette || !colour_index_valid(index))
        return std::nullopt;
    return palette[index] & 0xFFFFFFu;
}

// A layer's colour index as its table record stores it (group 62): a layer
// that is off carries its colour negated. The colour is the magnitude; none
// when that is no palette index. Whether the layer is on is a separate
// matter (layer_is_off) and never turns into "no colour" or "no layer".
inline std::optional<int> layer_colour_index(long long group62)
{
    if (group62 <= -palette_size || group62 >= palette_size)
        return std::nullopt;
    return static_cast<int>(group62 < 0 ? -group62 : group62);
}

inline constexpr bool layer_is_off(long long group62)
{
    return group62 < 0;
}

// Real length of one drawing unit from the scaling segment: real length ÷
// drawing length, only when both are finite and above 0 (and so is the
// quotient); none otherwise, and the caller keeps the multiplier it had.
inline std::optional<double> unit_multiplier(double real_length, double drawing_length)
{
    if (!std::isfinite(real_length) || !std::isfinite(drawing_length) || real_length <= 0 ||
        drawing_length <= 0)
        return std::nullopt;
    double m = real_length / drawing_length;
    if (!std::isfinite(m) || m <= 0)
        return std::nullopt;
    return m;
}

} // namespace kan_settings
