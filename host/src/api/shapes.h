// Entity geometry for picking, window and crossing selection and extents,
// read from the entities' records.
#pragma once

#include "kanhost/database.h"
#include "kanhost/extents.h"

#include <vector>

namespace kanhost {

// The nearest main entity of model space within `box` of the point (in x
// and y); false when none is that near.
bool pick_at(AcDbDatabase& db, const double pt[3], double box, AcDbObjectId& out);
// Main entities inside the window (all of them), or touching it (crossing).
std::vector<AcDbObjectId> select_window(AcDbDatabase& db, const double a[3], const double b[3],
                                        bool crossing);
Extents entity_extents(AcDbDatabase& db, AcDbObjectId id);
Extents drawing_extents(AcDbDatabase& db);
// The entity under the point inside block references: the entity of the
// definition (or an ATTRIB of the reference), the definition-to-world
// matrix and the references from the innermost out.
bool nested_pick(AcDbDatabase& db, const double pt[3], double box, AcDbObjectId& ent,
                 double xform[4][4], std::vector<AcDbObjectId>& containers);

} // namespace kanhost
