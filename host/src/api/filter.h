// Selection filters: a chain of (group code, value) tests with -4 logical
// groups, parsed once and applied to many entity records.
#pragma once

#include "kanhost/database.h"

#include <memory>
#include <string>

namespace kanhost {

// The entity a filter judges. Its groups are read only when a test needs
// them and are never left unpacked: a selection of one kind over a large
// drawing costs a look at each entity's type, and a test of a name a look
// at that kind's records.
class FilterSubject {
public:
    FilterSubject(AcDbDatabase& db, AcDbObjectId id) : db_(db), id_(id) {}
    AcDbDatabase& db() const { return db_; }
    AcDbObjectId id() const { return id_; }
    // a view of the record's own text
    std::wstring_view type();

private:
    AcDbDatabase& db_;
    AcDbObjectId id_;
    std::wstring_view type_;
    bool typed_ = false;
};

class Filter {
public:
    // Null with the reason in *error when the chain is not a valid filter.
    static std::unique_ptr<Filter> parse(const resbuf* chain, std::wstring* error);
    virtual ~Filter() = default;
    virtual bool match(FilterSubject& subject) const = 0;
};

} // namespace kanhost
