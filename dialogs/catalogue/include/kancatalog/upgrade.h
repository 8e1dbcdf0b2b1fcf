// Carrying what a user stored in their copy of the catalogue into a copy of
// a newer installed catalogue.
//
// Three catalogues take part: the installed catalogue the user's copy was
// made from (kept beside the copy as it was installed), the user's copy, and
// a fresh copy of the newer installed catalogue. A row the user added, changed
// or removed is what differs between the first two; it is done again in the
// new copy, unless the new catalogue changed (or removed) the same row
// itself: then the new catalogue's row stays, and the report says so.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "kancatalog/database.h"

namespace kancatalog {

// The version of a catalogue's content (the one row of WERSJA_KATALOGU the
// build writes); nothing for a catalogue made before it had one.
std::optional<std::string> catalogue_version(const ConnectionParams& params);

// What was carried into the new copy, table by table.
struct CarriedTable {
    std::string label;                   // "rodzaje rur", UTF-8
    int added = 0, changed = 0, removed = 0;
    int pictures = 0;                    // added profiles with their pictures
    std::vector<std::string> names;      // the rows carried (UTF-8)
    std::vector<std::string> overruled;  // rows the new catalogue changed too: its own stays
};

struct CarriedRows {
    std::vector<CarriedTable> tables;  // only tables with something to say
    bool empty() const { return tables.empty(); }
    // The list for the user, in UTF-8: one line per table, then the rows
    // where the new catalogue's version was kept.
    std::string summary() const;
};

// The catalogue the copy was made from could not be read; nothing was done
// in the target.
class UnreadableBase : public DatabaseError {
public:
    using DatabaseError::DatabaseError;
};

// Does in target what the user did in their copy. base: the catalogue the
// copy was made from; without one (none kept, or not of the copy's version)
// only the rows the copy marks as the user's own are carried: materials
// with WBUDOWANY 0, profiles with OWN 1 and the links of such profiles
// (OWNNAD 1); every built-in row follows the new catalogue. Rows the user
// added get new numbers from target's generators, and the rows referring
// to them (a coefficient's group, a profile's links) follow. The base is
// read whole before the target is touched: UnreadableBase when it cannot
// be. One transaction of target: a DatabaseError leaves target as it was.
CarriedRows carry_user_rows(const ConnectionParams* base, const ConnectionParams& user,
                            const ConnectionParams& target);

} // namespace kancatalog
