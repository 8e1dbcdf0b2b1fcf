// Selection filters: a chain of (group code, value) tests with -4 logical
// groups, parsed once and applied to many entity records.
#pragma once

#include "kanhost/database.h"

#include <memory>
#include <string>

namespace kanhost {

class Filter {
public:
    // Null with the reason in *error when the chain is not a valid filter.
    static std::unique_ptr<Filter> parse(const resbuf* chain, std::wstring* error);
    virtual ~Filter() = default;
    virtual bool match(AcDbDatabase& db, AcDbObjectId id, const Tags& tags) const = 0;
};

} // namespace kanhost
