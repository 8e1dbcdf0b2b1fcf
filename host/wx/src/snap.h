// Object snaps: the exact point of the geometry under the cursor that a
// measurement should get instead of the pixel the user clicked.
#pragma once

#include "scene.h"

namespace kanwin {

enum SnapMode : unsigned {
    kSnapEnd = 1,
    kSnapMid = 2,
    kSnapCen = 4,
    kSnapInt = 8,
    kSnapPer = 16,
    kSnapNea = 32,
};

struct SnapHit {
    bool found = false;
    SnapMode mode = kSnapEnd;
    P2 at;
};

// The best snap within `aperture` (drawing units) of the cursor among the
// modes on. Ends, middles, centres and intersections win over the foot of
// the perpendicular from `base` (when given), which wins over the nearest
// point; among equals the one nearest the cursor.
SnapHit find_snap(const Scene& scene, P2 cursor, double aperture, unsigned modes, const P2* base);

} // namespace kanwin
