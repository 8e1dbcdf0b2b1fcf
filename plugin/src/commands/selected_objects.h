// What the user's selection of drawing objects gives the commands that
// measure it (the selected chain, its area and the separate lengths): every
// selected object sorted by what it gives, the pieces it gives, and the
// one rule by which those pieces are taken into the measurement.
//
// - Lines, arcs, circles, ellipses, splines and polylines give their own
//   pieces; the measurement must take them all.
// - A measurement gives its outline's pieces where its reference draws
//   them, unless each of them repeats a piece of what was selected beside
//   it (the outline is a copy of what is drawn), the straight side that
//   closed those pieces' open ends excepted: then it is left out.
// - A block reference that is no measurement gives what its block draws,
//   placed by its whole transform (references inside it too); of those
//   pieces only the ones that join the others into one chain are taken.
// - Any other object (a text, a hatch) is left out.
// The command says once what it measured and what it left out, by kind.
#pragma once

#include "commands/length_commands.h"

#include <string>
#include <vector>

namespace kanplug {

enum class selected_role {
    drawn,        // a line, arc, circle, ellipse, spline or polyline
    measurement,  // a measurement's reference
    reference,    // any other block reference
    other,        // nothing to measure (a text, a hatch, a point)
};

struct selected_object {
    entity_name name{};
    std::wstring type;  // its DXF type
    selected_role role = selected_role::other;
    // A measurement whose outline repeats what was selected beside it.
    bool repeats = false;
    // It gave pieces to what is measured.
    bool measured = false;
};

struct object_selection {
    std::vector<selected_object> objects;
    // Every piece the objects give, each naming its object (`source`);
    // a repeating measurement's pieces are not among them.
    segment_list pieces;
};

// The user selects; every object is sorted and gives its pieces. 1 with
// pieces to measure; 0 when the user cancelled, nothing was selected or
// nothing selected gives a piece (the user is told, but for a cancel); -1
// when an object that should give pieces gives none (a mesh, a measurement
// without an outline, a reference that would stretch an arc): each is
// named on the command line and the user is told that nothing is stored.
int select_measured_objects(object_selection& selection);

// The pieces of the selection ordered into one chain: all of the drawn
// objects' and measurements', and those of the references' pieces that
// join them (a reference's pieces alone, when nothing else gives any).
// 0, or -1 with the message that they form no one chain.
int chain_selection(object_selection& selection, segment_list& chain);

// The pieces the separate lengths take, by the same rule: the drawn
// objects' and measurements', and the references' pieces that join them
// end to end, in selection order.
segment_list joined_pieces(object_selection& selection);

// Marks what gave the measured pieces and says once on the command line
// what was measured and what was left out, by kind and count.
void tell_selection(object_selection& selection, const segment_list& measured);

} // namespace kanplug
