// Small operations on the working drawing shared by the whole plug-in:
// result-buffer chains, xrecords, the host's area and zoom commands,
// polylines outside measurement blocks, draw order and coordinates.
#pragma once

#include "kanhost/ads.h"
#include "kanhost/ocs.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct kanhost_chain_buffer;

namespace kanplug {

// How a group's value is held: 1 text, 2 block of bytes, 0 by value. The
// host's own classification decides (references are entity names here).
int dxf_value_kind(int code);

resbuf* find_dxf_group(resbuf* chain, int code);
const resbuf* find_dxf_group(const resbuf* chain, int code);
// The coordinates an entity's numbers are in (its type, flags and normal
// read from its data), as the host reads them: object coordinates for an
// arc, a circle, a 2D polyline or a block reference with a normal, the
// world's otherwise.
kanhost::Ocs object_coordinates(const resbuf* data);
// The object of the dictionary's entry under the key; false when there is
// none.
bool find_dictionary_entry(const ads_name dictionary, const wchar_t* key, ads_name out);
ACHAR* dup_host_text(const ACHAR* text);
resbuf* copy_resbuf_chain(const resbuf* chain);
// The chains hold the same groups with the same values, in the same order.
bool same_chain(const resbuf* a, const resbuf* b);

// Reader and writer of one xrecord: its entity name and a private copy of
// its data chain.
class xrecord_handle {
public:
    xrecord_handle();
    ~xrecord_handle();
    xrecord_handle(const xrecord_handle&) = delete;
    xrecord_handle& operator=(const xrecord_handle&) = delete;

    // Keeps the name and a copy of the object's data; no chain when the name
    // is empty or the object cannot be read.
    void read(const ads_name name);
    // RTNORM, or RTNONE when there is no name.
    int name(ads_name out) const;
    int set_chain(const resbuf* chain);
    resbuf* copy_chain() const;
    const resbuf* chain() const { return chain_; }
    // Replaces the xrecord's data by the kept chain: RTNORM or RTERROR.
    int write();
    // A new xrecord from the kept chain, without owner; keeps its name.
    int create();
    void release();

private:
    ads_name name_;
    resbuf* chain_ = nullptr;
};

// A new xrecord of the chain without owner (deleted again on failure).
int create_xrecord(const resbuf* chain, ads_name out);
// A new, empty dictionary under the name in the parent dictionary, with its
// duplicate-record cloning (group 281) when one is given; deleted again when
// it cannot be added. RTNORM with its name in out; otherwise RTERROR and out
// as it was.
int add_dictionary(const ads_name parent, const wchar_t* name, ads_name out, int cloning = -1);

const ACHAR* drawing_name();
// A real system variable of the drawing (0 when it cannot be read).
double real_variable(const ACHAR* name);
// The host's AREA command of the points (their plan) or of an entity, then
// its AREA or PERIMETER; nothing when the command failed, for the variables
// then still hold a previous command's result.
// The points' area is 0 when it is no more than rounding noise (see
// beyond_area_noise).
std::optional<double> area_of_points(const ads_point* points, int count);
std::optional<double> area_of_entity(const ads_name ent);
// The area as it is, or 0 when it is no more than the rounding noise of an
// outline whose plan spans `extent` (the diagonal of its bounding box):
// points picked along one line of a turned plan, or far from the origin,
// enclose a few millionths instead of exactly nothing.
double beyond_area_noise(double area, double extent);
std::optional<double> perimeter_of_entity(const ads_name ent);
int zoom_to_point(const ads_point point, double height, double width);
// The texts as a table ended by a null, freed with free_text_table.
ACHAR** make_text_table(const std::vector<std::wstring>& texts);
void free_text_table(ACHAR** table);
bool is_not_polyline(const ads_name ent);

// The bulge belongs to the piece that starts at the vertex. z comes last so
// that a vertex written {x, y, bulge} stays on the plan.
struct polyline_vertex {
    double x = 0, y = 0, bulge = 0, z = 0;
};
struct vertex_list {
    std::vector<polyline_vertex> vertices;
    bool closed = false;
};

int add_polyline_on_layer(const ads_point* points, const ACHAR* layer, ads_name out, int count,
                          bool closed);
int add_vertex_list_polyline_on_layer(const vertex_list& list, const ACHAR* layer, ads_name out);
int bring_to_front(const ads_name ent);
void trans_ucs_to_wcs(const ads_point in, ads_point out);
void trans_wcs_to_ucs(const ads_point in, ads_point out);

// The attributes that follow a block reference, each handed with its data
// to visit(name, data), which may change the data and returns false to stop.
// They end at the first entity that is no attribute: without the SEQEND a
// walk would run on into the entities after it. True when the walk reached
// the reference's SEQEND.
bool for_each_attribute(const ads_name reference, const std::function<bool(const ads_name, resbuf*)>& visit);
// The same attributes read in one go for reading alone, after the
// reference's own -1, 0, 5 (handle) and 8 (layer) groups are handed to
// own(data), null when the name is no entity: each attribute is handed to
// visit(name, data) with its 0, 8 (layer), 2 (tag) and 1 (value) groups
// only, until visit returns false. One reader serves a walk of many
// references: each is read into the room the ones before it left, so a
// take-off of thousands of references makes and releases no groups for each.
class reference_reader {
public:
    reference_reader();
    ~reference_reader();
    reference_reader(const reference_reader&) = delete;
    reference_reader& operator=(const reference_reader&) = delete;

    void for_each_attribute_text(const ads_name reference, const std::function<void(const resbuf*)>& own,
                                 const std::function<bool(const ads_name, const resbuf*)>& visit);

private:
    kanhost_chain_buffer* buffer_;
};

// Calls `visit` with the object of every entry of the dictionary. The
// entries are all read before the first visit, which may change them.
void for_each_dictionary_entry(const ads_name dictionary, const std::function<void(const ads_name object)>& visit);

// Calls `visit` with every entity of the type (a DXF name: "INSERT",
// "DIMENSION") of the drawing, in drawing order, until it returns false.
// False when the drawing holds none. Entities of other types are never
// read, so this costs little however large the drawing.
bool for_each_entity_of_type(const wchar_t* type, const std::function<bool(const ads_name ent)>& visit);

// for_each_entity_of_type for block references.
bool for_each_insert(const std::function<bool(const ads_name ent)>& visit);
// The same for the block references whose block name matches the pattern
// (the host's wildcards, ignoring case): only their names are read.
bool for_each_insert_named(const std::wstring& pattern, const std::function<bool(const ads_name ent)>& visit);
// A pattern for for_each_insert_named that matches the text itself: every
// character that is neither letter nor digit is taken literally.
std::wstring literal_pattern(std::wstring_view text);

} // namespace kanplug
