/*
 * Stores a measurement's additional parameters as one xrecord in the notes dictionary, under a key
 * derived from its block reference, unless a writer installed with set_measurement_note_writer
 * takes the call instead. measurement_note_key gives the key, note_data turns the parameter list
 * into one chain of six groups per parameter, and store_measurement_note makes the new xrecord
 * first and only then swaps it in for any old entry under that key.
 */
#include "measurement_note_store.h"

#include "dialog_library.h"
#include "drawing.h"
#include "measurement.h"
#include "notes.h"

#include "kanhost/dbapi.h"
#include "kanhost/edapi.h"
#include "kanhost/host.h"

#include <cwctype>

namespace kanplug {

namespace {

// When set, store_measurement_note passes every call to it and does nothing else, not even the
// null-list check.
measurement_note_writer g_writer = nullptr;

std::wstring text(const char* boundary) { return boundary ? from_boundary(boundary) : std::wstring(); }

// The parameters as the entry's data; null for an empty list.
resbuf* note_data(const object_node* notes)
{
    resbuf* head = nullptr;
    // tail always points at the null link at the end of the chain, so each parameter's groups are
    // attached in place without walking from head.
    resbuf** tail = &head;
    for (const object_node* n = notes; n; n = n->next) {
        // Parameters whose kind is all ones are left out of the note.
        if (n->kind == static_cast<std::uint32_t>(-1))
            continue;
        std::wstring name = text(n->name), description = text(n->description), formula = text(n->formula),
                     value = text(n->value), unit = text(n->unit);
        *tail = acutBuildList(91, static_cast<int>(static_cast<std::int16_t>(n->flags)), 300, name.c_str(), 301,
                              description.c_str(), 302, formula.c_str(), 303, value.c_str(), 304, unit.c_str(), 0);
        // acutBuildList returns several linked groups; walking to the last one keeps the next
        // parameter after all of them.
        while (*tail)
            tail = &(*tail)->rbnext;
    }
    return head;
}

} // namespace

void set_measurement_note_writer(measurement_note_writer writer) { g_writer = writer; }

std::wstring measurement_note_key(const ads_name reference)
{
    if (!reference || ads_name_nil(reference))
        return {};
    resbuf* data = acdbEntGet(reference);
    const resbuf* handle = find_dxf_group(data, 5);
    std::wstring key;
    if (handle && handle->resval.rstring)
        key = std::wstring(L"pmr_ntk") + handle->resval.rstring;
    acutRelRb(data);
    measurement_record record;
    // For "LPP" and "W" the handle key is replaced, so every such measurement with the same name,
    // description and list shares one note: name "A", description "B", list "L" give
    // "pmr_ntk-A-B-L".
    if (!key.empty() && read_measurement_record(record, reference) == RTNORM &&
        (wcscasecmp(record.type_code.c_str(), L"LPP") == 0 || wcscasecmp(record.type_code.c_str(), L"W") == 0))
        key = L"pmr_ntk-" + record.name + L"-" + record.description + L"-" + record.list_name;
    // A key over 1023 characters becomes empty, which store_measurement_note treats as a failure.
    if (key.size() > 1023)
        key.clear();
    return key;
}

int store_measurement_note(const ads_name reference, const object_node* notes)
{
    if (g_writer)
        return g_writer(reference, notes);
    if (!notes)
        return 0;
    const std::wstring key = measurement_note_key(reference);
    ads_name dict;
    resbuf* data = note_data(notes);
    ads_name made = {0, 0};
    // The new xrecord is made only when the key and the dictionary are there; if it was made but
    // anything else failed, it is deleted below.
    bool ok = !key.empty() && open_notes_dictionary(dict) >= 0 && create_xrecord(data, made) == RTNORM;
    acutRelRb(data);
    if (ok) {
        // The new entry is made before the old one goes: a failure keeps
        // the note the drawing had.
        ads_name old = {0, 0};
        // The old entry's entity name is kept so it can be put back if adding the new entry fails.
        if (resbuf* found = acdbDictSearch(dict, key.c_str(), 0)) {
            if (const resbuf* n = find_dxf_group(found, -1))
                ads_name_set(n->resval.rlname, old);
            acutRelRb(found);
            acdbDictRemove(dict, key.c_str());
        }
        ok = acdbDictAdd(dict, key.c_str(), made) == RTNORM;
        if (!ok) {
            // The new xrecord is deleted and the old entry, if any, goes back under its key.
            acdbEntDel(made);
            if (!ads_name_nil(old))
                acdbDictAdd(dict, key.c_str(), old);
        } else if (!ads_name_nil(old)) {
            acdbEntDel(old);
        }
    } else if (!ads_name_nil(made)) {
        acdbEntDel(made);
    }
    if (ok)
        return 0;
    host_message_box(adsw_acadMainWnd(), tr(L"Nie można dodać notatki").c_str(), L"Kantemor", KAN_MB_OK);
    return -1;
}

} // namespace kanplug
