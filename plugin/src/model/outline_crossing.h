// Whether a closed outline of straight and arc pieces crosses or touches
// itself. The host's area of such an outline is the signed sum of its
// lobes (a figure eight gives their difference, a symmetric bow tie
// nothing), which no area command may store.
#pragma once

#include "model/drawing.h"

#include <cstddef>
#include <optional>

namespace kanplug {

struct outline_crossing {
    double x = 0, y = 0;            // where, in the outline's plane
    std::size_t first = 0, second = 0;  // the pieces that meet there (first < second)
};

// The first place where two pieces of the outline meet other than at the
// vertex they share, the outline taken closed from its last vertex to its
// first whatever its flag says; nothing when it is a simple outline.
// Repeated vertices (a closing vertex equal to the first one) are pieces of
// no length and left out. Points closer than a billionth of the outline's
// extent count as one.
std::optional<outline_crossing> find_outline_crossing(const vertex_list& outline);

} // namespace kanplug
