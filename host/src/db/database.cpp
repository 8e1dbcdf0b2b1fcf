// The database: records by handle, blocks, tables, dictionaries, reactors.
#include "internal.h"

#include "winport/cp1250.h"

#include <algorithm>
#include <cwchar>
#include <stdexcept>
#include <unordered_map>

using namespace kanhost;

namespace {
// Maps each live database's serial to the database. The constructor adds the entry and the
// destructor removes it, so the serial of a destroyed database finds nothing.
std::unordered_map<std::int64_t, AcDbDatabase*>& registry() {
    static std::unordered_map<std::int64_t, AcDbDatabase*> r;
    return r;
}
// Serials start at 1 and only ever increase, so serial 0 never names a database.
std::int64_t g_nextSerial = 1;
// The destructor clears this when its database is the working one.
AcDbDatabase* g_working = nullptr;
} // namespace

namespace kanhost {

AcDbDatabase* database_of_serial(std::int64_t serial) {
    auto it = registry().find(serial);
    return it == registry().end() ? nullptr : it->second;
}

void set_working_database(AcDbDatabase* db) { g_working = db; }
AcDbDatabase* working_database() { return g_working; }

// The name is the database serial and slot + 1. Slot 0 becomes 1, and an all-zero name finds no
// database, because no serial is 0.
void name_of(const AcDbDatabase& db, std::int64_t slot, ads_name out) {
    out[0] = db.serial();
    out[1] = slot + 1;
}

} // namespace kanhost

const ACHAR* const ACDB_MODEL_SPACE = L"*Model_Space";
const ACHAR* const ACDB_PAPER_SPACE = L"*Paper_Space";
const AcDbObjectId AcDbObjectId::kNull;

AcDbObjectId AcDbObjectId::fromParts(std::int64_t db, std::int64_t slot) {
    AcDbObjectId id;
    id.db_ = db;
    id.slot_ = slot;
    return id;
}
// A null id names no database, and the id of a destroyed one finds none in the registry.
AcDbDatabase* AcDbObjectId::database() const { return isNull() ? nullptr : database_of_serial(db_); }
// An erased record still counts as valid; only a destroyed database or an empty slot does not.
bool AcDbObjectId::isValid() const {
    AcDbDatabase* db = database();
    return db && db->impl().rec(slot_) != nullptr;
}
bool AcDbObjectId::isErased() const {
    AcDbDatabase* db = database();
    return db && db->impl().isErased(slot_);
}
// The result is 0 when the database is gone or the slot holds no record.
Handle AcDbObjectId::handle() const {
    AcDbDatabase* db = database();
    const ObjectRec* r = db ? db->impl().rec(slot_) : nullptr;
    return r ? r->handle : 0;
}

Acad::ErrorStatus acdbGetAdsName(ads_name& objName, AcDbObjectId objId) {
    // The name is zeroed first, so either failure leaves [0, 0]. A null id gives eNullObjectId,
    // and a stale one gives eInvalidInput.
    objName[0] = objName[1] = 0;
    if (objId.isNull()) return Acad::eNullObjectId;
    if (!objId.isValid()) return Acad::eInvalidInput;
    objName[0] = objId.dbSerial();
    objName[1] = objId.slot() + 1;
    return Acad::eOk;
}

Acad::ErrorStatus acdbGetObjectId(AcDbObjectId& objId, const ads_name objName) {
    objId = AcDbObjectId();
    AcDbDatabase* db = database_of_serial(objName[0]);
    // The slot is the name's second part minus one, the reverse of the +1 in acdbGetAdsName and
    // name_of.
    if (!db || !db->impl().rec(objName[1] - 1)) return Acad::eInvalidAdsName;
    objId = AcDbObjectId::fromParts(objName[0], objName[1] - 1);
    return Acad::eOk;
}

AcDbHostApplicationServices* acdbHostApplicationServices() {
    // Every caller gets the same instance, made on the first call.
    static AcDbHostApplicationServices services;
    return &services;
}

// ---- the handle index ----------------------------------------------------

void HandleIndex::release() {
    if (!cells_) return;
    // Big tables come from huge_block and go back to release_huge_block with the same byte count;
    // the others go back to delete[].
    if (huge_) release_huge_block(reinterpret_cast<unsigned char*>(cells_), count_ * sizeof(Cell));
    else delete[] cells_;
    cells_ = nullptr;
    count_ = 0;
}

// cells must be a power of two: mask_ is cells-1 and shift_ is 64 minus log2(cells), so 16 cells
// give shift 60. A table of 2 MiB or more is taken from huge_block.
void HandleIndex::grow(std::size_t cells) {
    Cell* old = cells_;
    std::size_t oldCount = count_;
    bool oldHuge = huge_;
    std::size_t bytes = cells * sizeof(Cell);
    huge_ = bytes >= (2u << 20);
    cells_ = huge_ ? reinterpret_cast<Cell*>(huge_block(bytes)) : new Cell[cells]();
    count_ = cells;
    mask_ = cells - 1;
    shift_ = 64;
    for (std::size_t c = cells; c > 1; c >>= 1) --shift_;
    // A cell with lo 0 is free. Handle 0 is never stored (insert asserts it), so each old entry is
    // re-placed by linear probing from its spot.
    for (std::size_t i = 0; i < oldCount; ++i)
        if (old[i].lo) {
            std::size_t k = spot(old[i].lo);
            while (cells_[k].lo) k = (k + 1) & mask_;
            cells_[k] = old[i];
        }
    if (old && oldHuge) release_huge_block(reinterpret_cast<unsigned char*>(old), oldCount * sizeof(Cell));
    else delete[] old;
}

// Handles wider than 32 bits live in a separate map; -1 means not found.
std::int64_t HandleIndex::find_wide(Handle h) const {
    auto it = wide_.find(h);
    return it == wide_.end() ? -1 : it->second;
}

// where_ holds each slot's box index plus one, with 0 for none, so boxes are made only for slots
// that ask. where_ grows to at least slot+1, with a sixteenth of the slot count to spare. boxes_
// grows by half plus 64, or to the slot count. entityExtents fetches its reference again after
// calls that may add boxes.
ShapeBox& ShapeBoxes::at(std::size_t slot, std::size_t slots) {
    if (slot >= where_.size()) where_.grow(std::max(slot + 1, slots + slots / 16));
    std::uint32_t& at = where_[slot];
    if (!at) {
        // room kept for every slot, but written only for those asked for
        if (used_ == boxes_.size()) boxes_.grow(std::max(slots, used_ + used_ / 2 + 64));
        boxes_[used_] = ShapeBox();
        at = (std::uint32_t)++used_;
    }
    return boxes_[at - 1];
}

void HandleIndex::reserve(std::size_t n) {
    // The table size is the smallest power of two from 16 up that is at least 1.5 × n; n = 100
    // gives 256. The table never shrinks here.
    std::size_t cells = 16;
    while (cells < n + n / 2) cells *= 2;
    if (cells > count_) grow(cells);
}

// On a duplicate handle, the stored slot stays and is reported through held, and the result is
// false.
bool HandleIndex::insert(Handle h, std::int64_t slot, std::int64_t* held) {
    KAN_ASSERT(h != 0);
    if (h >> 32) {
        auto kept = wide_.emplace(h, (std::int32_t)slot);
        if (!kept.second && held) *held = kept.first->second;
        return kept.second;
    }
    // at most two thirds full, so that a miss ends soon
    if ((used_ + 1) * 3 > count_ * 2) grow(count_ ? count_ * 2 : 16);
    std::size_t k = spot(h);
    for (; cells_[k].lo; k = (k + 1) & mask_)
        if (cells_[k].lo == h) {
            if (held) *held = cells_[k].slot;
            return false;
        }
    // Only handles below 2^32 get here, so storing the low 32 bits loses nothing.
    cells_[k] = Cell{(std::uint32_t)h, (std::int32_t)slot};
    ++used_;
    return true;
}

// Inserts the handle, or points an existing handle at the new slot.
void HandleIndex::set(Handle h, std::int64_t slot) {
    std::int64_t held;
    if (insert(h, slot, &held)) return;
    if (h >> 32) {
        wide_[h] = (std::int32_t)slot;
        return;
    }
    // The handle is known to be in the table here, so the probe loop always ends on it.
    for (std::size_t k = spot(h);; k = (k + 1) & mask_)
        if (cells_[k].lo == h) {
            cells_[k].slot = (std::int32_t)slot;
            return;
        }
}

// ---- Impl ---------------------------------------------------------------

std::int64_t AcDbDatabase::Impl::slotOf(AcDbObjectId id) const {
    // -1 for a null id, an id of another database, or an empty slot. Erased records still give
    // their slot.
    if (id.isNull() || id.dbSerial() != self->serial() || !rec(id.slot())) return -1;
    return id.slot();
}
AcDbObjectId AcDbDatabase::Impl::idOf(std::int64_t slot) const {
    // A negative slot gives the null id.
    return slot < 0 ? AcDbObjectId() : AcDbObjectId::fromParts(self->serial(), slot);
}

bool AcDbDatabase::Impl::handlesLeft(std::size_t count) const {
    // nextHandle 0 means the seed has passed the highest handle. Otherwise ~nextHandle + 1 handles
    // are free. With nextHandle FFFFFFFFFFFFFFFE, 2 are free: a count of 2 passes and 3 fails.
    if (count == 0 || (nextHandle != 0 && ~nextHandle >= count - 1)) return true;
    if (nextHandle == 0)
        return fail(L"no handle is left in this drawing for a new object (the highest handle, "
                    L"FFFFFFFFFFFFFFFF, is in use)");
    // Some are free above the highest in use, but fewer than the object
    // and what comes with it take.
    wchar_t from[17];
    // 16 hex digits plus the terminator fill the 17 wide characters.
    std::swprintf(from, 17, L"%016llX", static_cast<unsigned long long>(nextHandle));
    return fail(L"too few handles are left in this drawing for a new object: it takes " + std::to_wstring(count) +
                L", and only " + std::to_wstring(static_cast<unsigned long long>(~nextHandle) + 1) + L" (" + from +
                L" to FFFFFFFFFFFFFFFF) are free");
}

std::int64_t AcDbDatabase::Impl::newRecord(TypeName type, Place place, Handle handle) {
    // A given handle that is free is kept as it is. Handle 0 or one already in use takes the seed
    // instead.
    if (handle == 0 || byHandle.contains(handle)) {
        // every entry point asks handlesLeft first; this only keeps a missed
        // one from handing out handle 0, which reads back as "none"
        if (!handlesLeft(1)) throw std::length_error("no handle is left in this drawing for a new object");
        handle = nextHandle;
    }
    auto r = std::make_unique<ObjectRec>();
    r->setType(type);
    r->place = place;
    r->handle = handle;
    // The seed moves past any handle used: handle 0x20 with seed 0x10 leaves the seed at 0x21.
    // Using the highest handle sets the seed to 0, which handlesLeft then reports as exhausted.
    if (nextHandle != 0 && handle >= nextHandle) nextHandle = handle == ~Handle(0) ? 0 : handle + 1;
    // A slot is the record's position in objs, which this function only appends to.
    std::int64_t slot = (std::int64_t)objs.size();
    byHandle.set(handle, slot);
    objs.push_back(std::move(r));
    return slot;
}

TableInfo* AcDbDatabase::Impl::table(std::wstring_view name) {
    // Table names are compared ignoring case, by a linear walk over the tables.
    for (TableInfo& t : tables)
        if (iequal(t.name, name)) return &t;
    return nullptr;
}
const TableInfo* AcDbDatabase::Impl::table(std::wstring_view name) const {
    for (const TableInfo& t : tables)
        if (iequal(t.name, name)) return &t;
    return nullptr;
}

BlockInfo* AcDbDatabase::Impl::blockOf(std::int64_t recordSlot) {
    std::size_t b = 0;
    return blockOfRecord.get(recordSlot, b) ? &blocks[b] : nullptr;
}

// The record's name is its group 2, or "" when there is none. peek is given scratch storage, and
// the pointer is used only while scratch lives.
std::wstring AcDbDatabase::Impl::recordName(std::int64_t slot) const {
    const ObjectRec* r = rec(slot);
    if (!r) return L"";
    Tag scratch;
    const Tag* t = r->peek(2, scratch);
    return t ? t->s : L"";
}

namespace kanhost {
// Keys are the upper-cased name as UTF-8, so lookups by name ignore case.
std::string table_name_key(std::wstring_view name) { return winport::wide_to_utf8(upper(name)); }
} // namespace kanhost

// Several records may share a key. Erased ones and those without a table position are skipped, and
// the one earliest in the table wins. A missing table gives -1.
std::int64_t AcDbDatabase::Impl::tableRecord(std::wstring_view tbl, std::wstring_view name) const {
    const TableInfo* t = table(tbl);
    if (!t) return -1;
    auto [from, to] = t->byName.equal_range(table_name_key(name));
    std::int64_t found = -1;
    std::size_t first = 0;
    for (auto it = from; it != to; ++it) {
        std::size_t pos = 0;
        if (isErased(it->second) || !tablePos.get(it->second, pos)) continue;
        if (found < 0 || pos < first) found = it->second, first = pos;
    }
    return found;
}

void AcDbDatabase::Impl::appendTableRecord(TableInfo& t, std::int64_t slot) {
    // The position is recorded as the index the slot is about to take. namesRevision moves on, so
    // shapeStamp looks up its cached block names again. The key is read from the record's tags, so
    // those must already be in place.
    tablePos.set(slot, t.records.size());
    ++namesRevision;
    ObjectRec::changed_place();
    t.records.push_back(slot);
    t.byName.emplace(table_name_key(recordName(slot)), slot);
}

void AcDbDatabase::Impl::renameTableRecord(std::int64_t slot, const std::wstring& oldName) {
    // Only the old-name entry that belongs to this slot is removed; the record is then filed under
    // the name its tags hold now.
    const ObjectRec* r = rec(slot);
    TableInfo* t = r ? table(r->type) : nullptr;
    if (!t) return;
    ++namesRevision;
    ObjectRec::changed_place();
    auto [from, to] = t->byName.equal_range(table_name_key(oldName));
    for (auto it = from; it != to; ++it)
        if (it->second == slot) {
            t->byName.erase(it);
            break;
        }
    t->byName.emplace(table_name_key(recordName(slot)), slot);
}

// A dictionary's index is built on first use and kept in dictIndex. It reads each group 3 directly
// followed by 350 or 360, keeping every position under an upper-cased key, so duplicate keys stay
// in order. A slot that is no dictionary gets an empty index, which is kept as well.
const DictIndex& AcDbDatabase::Impl::dictionary(std::int64_t slot) {
    auto found = dictIndex.find(slot);
    if (found != dictIndex.end()) return found->second;
    DictIndex& d = dictIndex[slot];
    const ObjectRec* r = rec(slot);
    if (!r || r->type != L"DICTIONARY") return d;
    const Tags& t = r->tags();
    for (std::size_t i = 0; i + 1 < t.size(); ++i)
        if (t[i].code == 3 && (t[i + 1].code == 350 || t[i + 1].code == 360)) {
            d.byKey[upper(t[i].s)].push_back(d.entries.size());
            d.entries.emplace_back(t[i].s, t[i + 1].h);
        }
    return d;
}

// A new entry goes at the end of the index, under its upper-cased key.
void DictIndex::appended(const std::wstring& key, Handle value) {
    byKey[upper(key)].push_back(entries.size());
    entries.emplace_back(key, value);
}

bool DictIndex::removed(const std::wstring& key) {
    // The first entry under the key is blanked, to "" and handle 0, and counted as a gap.
    // Positions therefore stay stable until compact runs. false when the key is not indexed.
    auto own = byKey.find(upper(key));
    if (own == byKey.end() || own->second.empty()) return false;
    auto& v = own->second;
    entries[v.front()] = {std::wstring(), 0};
    ++gaps;
    v.erase(v.begin());
    if (v.empty()) byKey.erase(own);
    return true;
}

// Gaps are dropped and the key index is rebuilt. The returned cursor moves down once for each gap
// before it: cursor 5 with gaps at 1 and 3 becomes 3.
std::int64_t DictIndex::compact(std::int64_t cursor) {
    std::vector<std::pair<std::wstring, Handle>> kept;
    kept.reserve(entries.size() - gaps);
    std::int64_t moved = cursor;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].second == 0 && entries[i].first.empty()) {
            if ((std::int64_t)i < cursor) --moved;
            continue;
        }
        kept.push_back(std::move(entries[i]));
    }
    entries = std::move(kept);
    gaps = 0;
    byKey.clear();
    for (std::size_t i = 0; i < entries.size(); ++i) byKey[upper(entries[i].first)].push_back(i);
    return moved;
}

// A missing slot counts as erased, and a sub-entity counts as erased when its parent is.
bool AcDbDatabase::Impl::isErased(std::int64_t slot) const {
    const ObjectRec* r = rec(slot);
    if (!r) return true;
    if (r->erased) return true;
    const ObjectRec* p = rec(r->parent);
    return p && p->erased;
}

// The owner is the first 330 that lies outside every 102 group and before the first 100 marker, or
// 0 when there is none.
Handle AcDbDatabase::Impl::ownerOf(const ObjectRec& r) const {
    int depth = 0;
    Handle owner = 0;
    if (r.packed()) {
        // asked of every record a file gives: read from the packed groups
        // as they stand, without making a tag of each
        PackedReader rd = r.packedGroups();
        PackedGroup g;
        while (rd.next(g)) {
            if (g.code == 100) break;
            if (g.code == 102) {
                bool opens = g.form == PackedForm::wide ? packed_text(g).rfind(L'{', 0) == 0
                                                        : !g.bytes.empty() && g.bytes[0] == '{';
                // A 102 whose text starts with '{' opens a group, and any other 102 closes one.
                depth += opens ? 1 : -1;
            } else if (g.code == 330 && depth <= 0) {
                // (a name where the reference belongs names no owner)
                return g.form == PackedForm::handle ? (Handle)g.i : 0;
            }
        }
        return 0;
    }
    // Unpacked records follow the same rule, read through scan.
    r.scan([&](const Tag& t) {
        if (t.code == 100) return false;
        if (t.code == 102) depth += (!t.s.empty() && t.s[0] == L'{') ? 1 : -1;
        else if (t.code == 330 && depth <= 0) {
            owner = t.h;
            return false;
        }
        return true;
    });
    return owner;
}

// The first top-level 330 before any 100 is overwritten. Otherwise a new 330 is inserted after the
// last closed 102 group at the front, or at the very start. For {102 "{ACAD_REACTORS", 330, 102
// "}", 100 …}, the inner 330 is skipped and the owner goes in at index 3. The search also ends at
// the first top-level group that is neither 102 nor 330.
void AcDbDatabase::Impl::setOwner(Tags& tags, Handle owner) {
    int depth = 0;
    std::size_t insertAt = 0;
    for (std::size_t i = 0; i < tags.size(); ++i) {
        const Tag& t = tags[i];
        if (t.code == 100) break;
        if (t.code == 102) {
            depth += (!t.s.empty() && t.s[0] == L'{') ? 1 : -1;
            if (depth == 0) insertAt = i + 1;
        } else if (t.code == 330 && depth <= 0) {
            tags[i].h = owner;
            tags[i].s.clear();
            return;
        } else if (depth <= 0) {
            break;
        }
    }
    tags.insert(tags.begin() + (long)insertAt, Tag::handle(330, owner));
}

void AcDbDatabase::Impl::placeEntity(std::int64_t slot, std::int64_t blockRecord) {
    ObjectRec* r = rec(slot);
    BlockInfo* b = blockOf(blockRecord);
    KAN_ASSERT(r && b);
    // Entities get ever-increasing order numbers and are only ever appended here, so each block's
    // list stays sorted by order, as nextEntity's lower_bound needs.
    r->block = blockRecord;
    r->order = nextOrder++;
    b->entities.push_back(slot);
    ObjectRec::changed_place();
    // The owner is rewritten to the block record's handle, so the entity's tags name the block it
    // now stands in.
    setOwner(r->tags(), rec(blockRecord)->handle);
}

void AcDbDatabase::Impl::removeFromBlock(std::int64_t slot) {
    // A record in no block, or a missing record, is left alone; otherwise block becomes -1 and the
    // entity leaves the list.
    ObjectRec* r = rec(slot);
    BlockInfo* b = r ? blockOf(r->block) : nullptr;
    if (!b) return;
    auto& v = b->entities;
    v.erase(std::remove(v.begin(), v.end(), slot), v.end());
    r->block = -1;
    ObjectRec::changed_place();
}

bool AcDbDatabase::Impl::ensureLayer(const std::wstring& name) {
    // An empty name or an existing layer needs nothing, and the result is true. Only a new layer
    // needs a handle.
    if (name.empty() || tableRecord(L"LAYER", name) >= 0) return true;
    if (!handlesLeft(1)) return false;
    addRecord(L"LAYER", {Tag::text(2, name)});
    return true;
}

// Tags of a known kind are normalised first, and a rejection gives -1 before any record is made.
// The table head's count (group 70) becomes the number of records in the table, erased ones
// included. A BLOCK_RECORD also gets a BlockInfo, reached through blockOfRecord.
std::int64_t AcDbDatabase::Impl::addRecord(const std::wstring& tableName, Tags tags) {
    TableInfo* t = table(tableName);
    KAN_ASSERT(t != nullptr);
    const KindSpec* kind = find_kind(tableName);
    Tags body;
    if (kind) {
        if (!normalise(*kind, tags, body, true)) return -1;
    } else {
        body = std::move(tags);
    }
    // The tags must be set before appendTableRecord reads the name from them.
    std::int64_t slot = newRecord(tableName, Place::table_record);
    ObjectRec* r = rec(slot);
    r->tags() = std::move(body);
    setOwner(r->tags(), rec(t->head)->handle);
    appendTableRecord(*t, slot);
    if (Tag* count = find_tag(rec(t->head)->tags(), 70)) count->i = (std::int64_t)t->records.size();
    if (tableName == L"BLOCK_RECORD") {
        blocks.push_back(BlockInfo{});
        blocks.back().record = slot;
        blockOfRecord.set(slot, blocks.size() - 1);
    }
    return slot;
}

std::int64_t AcDbDatabase::Impl::addBlockRecord(const std::wstring& name, const Point3& base) {
    // Makes three records: the BLOCK_RECORD, its BLOCK with name, flags and base point, and
    // ENDBLK. The last two name the record as their owner, so a caller needs three free handles.
    std::int64_t recSlot = addRecord(L"BLOCK_RECORD", {Tag::text(2, name), Tag::integer(70, 0)});
    if (recSlot < 0) return -1;
    Handle owner = rec(recSlot)->handle;
    Tags begin;
    normalise(*find_kind(L"BLOCK"),
              {Tag::text(2, name), Tag::integer(70, 0), Tag::point(10, base.x, base.y, base.z),
               Tag::text(3, name)},
              begin, false);
    Tags end;
    normalise(*find_kind(L"ENDBLK"), {}, end, false);
    std::int64_t b = newRecord(L"BLOCK", Place::block_begin);
    rec(b)->tags() = std::move(begin);
    setOwner(rec(b)->tags(), owner);
    std::int64_t e = newRecord(L"ENDBLK", Place::block_end);
    rec(e)->tags() = std::move(end);
    setOwner(rec(e)->tags(), owner);
    BlockInfo* info = blockOf(recSlot);
    info->begin = b;
    info->end = e;
    return recSlot;
}

void AcDbDatabase::Impl::addTable(const std::wstring& name, const std::wstring& marker) {
    // The head's group 330 starts as 0 (no owner), and the marker, when given, is a second group
    // 100 after AcDbSymbolTable.
    std::int64_t head = newRecord(L"TABLE", Place::table_head);
    ObjectRec* r = rec(head);
    r->tags() = {Tag::text(2, name), Tag::handle(330, 0), Tag::text(100, L"AcDbSymbolTable"),
               Tag::integer(70, 0)};
    if (!marker.empty()) r->tags().push_back(Tag::text(100, marker));
    r->handlePos = 1;
    tables.push_back(TableInfo{name, head, {}, {}});
}

namespace {
// The group goes at the front, unless the record already has one; an existing group is left as it
// is.
void add_reactor_group(Tags& tags, Handle owner) {
    for (const Tag& t : tags)
        if (t.code == 102 && t.s == L"{ACAD_REACTORS") return;
    Tags g{Tag::text(102, L"{ACAD_REACTORS"), Tag::handle(330, owner), Tag::text(102, L"}")};
    tags.insert(tags.begin(), g.begin(), g.end());
}
} // namespace

// The key and value go in as a group 3 followed by 350, or by 360 when hard, in front of any
// extended data.
void AcDbDatabase::Impl::addDictionaryEntry(std::int64_t dict, const std::wstring& key, std::int64_t value, bool hard) {
    ObjectRec* d = rec(dict);
    ObjectRec* v = rec(value);
    KAN_ASSERT(d && v);
    // Before the extended data, which closes a record: found from the end,
    // so that a dictionary of many entries is not walked for each it gains.
    std::size_t at = d->tags().size();
    while (at > 0 && d->tags()[at - 1].code >= 1000) --at;
    // The entry goes after every other: an index made follows it.
    bool last = true;
    for (std::size_t i = at; i + 1 < d->tags().size(); ++i)
        if (d->tags()[i].code == 3 && (d->tags()[i + 1].code == 350 || d->tags()[i + 1].code == 360)) last = false;
    Tags entry{Tag::text(3, key), Tag::handle(hard ? 360 : 350, v->handle)};
    d->tags().insert(d->tags().begin() + (long)at, entry.begin(), entry.end());
    // A built index whose new entry is last is extended in place; otherwise dictionaryChanged is
    // told about the dictionary.
    if (DictIndex* index = madeDictionary(dict); index && last)
        index->appended(key, v->handle);
    else
        dictionaryChanged(dict);
    // Both the reactor group and the owner of the value end up naming the dictionary, including a
    // reactor group the value already had.
    add_reactor_group(v->tags(), d->handle);
    setOwner(v->tags(), d->handle);
    // the reactor group names the owner too
    for (std::size_t i = 0; i + 1 < v->tags().size(); ++i)
        if (v->tags()[i].code == 102 && v->tags()[i].s == L"{ACAD_REACTORS" && v->tags()[i + 1].code == 330) {
            v->tags()[i + 1].h = d->handle;
            v->tags()[i + 1].s.clear();
            break;
        }
}

std::int64_t AcDbDatabase::Impl::newDictionary(std::int64_t owner) {
    std::int64_t s = newRecord(L"DICTIONARY", Place::object);
    ObjectRec* r = rec(s);
    // With no owner (-1), group 330 holds handle 0.
    r->tags() = {Tag::handle(330, owner >= 0 ? rec(owner)->handle : 0), Tag::text(100, L"AcDbDictionary"),
               Tag::integer(281, 1)};
    objects.push_back(s);
    return s;
}

// The extension dictionary is the 360 right after the record's "{ACAD_XDICTIONARY", and
// ACAD_SORTENTS is looked up in it. A new table is made only when create is set and two handles
// are free, for a possible new extension dictionary and the table.
std::int64_t AcDbDatabase::Impl::sortentsOf(std::int64_t blockRecord, bool create) {
    ObjectRec* br = rec(blockRecord);
    if (!br) return -1;
    Handle xdict = 0;
    for (std::size_t i = 0; i + 1 < br->tags().size(); ++i)
        if (br->tags()[i].code == 102 && br->tags()[i].s == L"{ACAD_XDICTIONARY" && br->tags()[i + 1].code == 360)
            xdict = br->tags()[i + 1].h;
    std::int64_t xd = slotOfHandle(xdict);
    if (xd >= 0) {
        AcDbObjectId id = self->dictionaryGet(idOf(xd), L"ACAD_SORTENTS");
        if (!id.isNull()) return id.slot();
    }
    if (!create || !handlesLeft(2)) return -1;
    if (xd < 0) {
        xd = newDictionary(blockRecord);
        add_reactor_group(rec(xd)->tags(), br->handle);
        // Index 4 lies after the three reactor-group tags and the owner 330, so the 280 lands
        // right before the AcDbDictionary marker.
        rec(xd)->tags().insert(rec(xd)->tags().begin() + 4, Tag::integer(280, 1));
        dictionaryChanged(xd);
        // the extension dictionary group stands before the owner
        std::size_t at = 0;
        // The group goes in front of the first 330, or at index 0 when the record has none.
        for (std::size_t i = 0; i < br->tags().size(); ++i)
            if (br->tags()[i].code == 330) {
                at = i;
                break;
            }
        br = rec(blockRecord);
        Tags g{Tag::text(102, L"{ACAD_XDICTIONARY"), Tag::handle(360, rec(xd)->handle), Tag::text(102, L"}")};
        br->tags().insert(br->tags().begin() + (long)at, g.begin(), g.end());
    }
    std::int64_t s = newRecord(L"SORTENTSTABLE", Place::object);
    rec(s)->tags() = {Tag::text(100, L"AcDbSortentsTable"), Tag::handle(330, rec(blockRecord)->handle)};
    objects.push_back(s);
    // The entry also gives the sort table a reactor group and owner naming the extension
    // dictionary.
    addDictionaryEntry(xd, L"ACAD_SORTENTS", s);
    return s;
}

// Builds a new drawing: nine tables and the *Active viewport. It adds ByBlock, ByLayer and
// Continuous line types, layer 0, the Standard text and dimension styles, and the ACAD
// application. Then come model and paper space, a named-objects dictionary holding ACAD_GROUP, and
// a minimal header.
void AcDbDatabase::Impl::buildDefault() {
    addTable(L"VPORT", L"");
    addTable(L"LTYPE", L"");
    addTable(L"LAYER", L"");
    addTable(L"STYLE", L"");
    addTable(L"VIEW", L"");
    addTable(L"UCS", L"");
    addTable(L"APPID", L"");
    addTable(L"DIMSTYLE", L"AcDbDimStyleTable");
    addTable(L"BLOCK_RECORD", L"");
    {
        // The viewport record is written whole rather than through addRecord, so its table count
        // is set by hand.
        std::int64_t v = newRecord(L"VPORT", Place::table_record);
        rec(v)->tags() = {Tag::handle(330, rec(table(L"VPORT")->head)->handle),
                        Tag::text(100, L"AcDbSymbolTableRecord"), Tag::text(100, L"AcDbViewportTableRecord"),
                        Tag::text(2, L"*Active"), Tag::integer(70, 0), Tag::point(10, 0, 0, 0, 2),
                        Tag::point(11, 1, 1, 0, 2), Tag::point(12, 0, 0, 0, 2), Tag::real(40, 1000),
                        Tag::real(41, 1.34)};
        appendTableRecord(*table(L"VPORT"), v);
        if (Tag* count = find_tag(rec(table(L"VPORT")->head)->tags(), 70)) count->i = 1;
    }
    addRecord(L"LTYPE", {Tag::text(2, L"ByBlock")});
    addRecord(L"LTYPE", {Tag::text(2, L"ByLayer")});
    addRecord(L"LTYPE", {Tag::text(2, L"Continuous"), Tag::text(3, L"Solid line")});
    addRecord(L"LAYER", {Tag::text(2, L"0")});
    addRecord(L"STYLE", {Tag::text(2, L"Standard")});
    addRecord(L"APPID", {Tag::text(2, L"ACAD")});
    {
        std::int64_t d = newRecord(L"DIMSTYLE", Place::table_record);
        // DIMSTYLE records carry their own handle in group 105 instead of 5.
        rec(d)->handleCode = 105;
        rec(d)->tags() = {Tag::handle(330, rec(table(L"DIMSTYLE")->head)->handle),
                        Tag::text(100, L"AcDbSymbolTableRecord"), Tag::text(100, L"AcDbDimStyleTableRecord"),
                        Tag::text(2, L"Standard"), Tag::integer(70, 0)};
        appendTableRecord(*table(L"DIMSTYLE"), d);
        if (Tag* count = find_tag(rec(table(L"DIMSTYLE")->head)->tags(), 70)) count->i = 1;
    }
    modelSpace = addBlockRecord(ACDB_MODEL_SPACE, Point3{});
    paperSpace = addBlockRecord(ACDB_PAPER_SPACE, Point3{});
    namedDict = newDictionary(-1);
    std::int64_t group = newDictionary(namedDict);
    addDictionaryEntry(namedDict, L"ACAD_GROUP", group);
    header = {{L"$ACADVER", {Tag::text(1, L"AC1021")}},
              {L"$DWGCODEPAGE", {Tag::text(3, L"ANSI_1250")}},
              {L"$INSUNITS", {Tag::integer(70, 0)}},
              {L"$CLAYER", {Tag::text(8, L"0")}},
              {L"$TEXTSIZE", {Tag::real(40, 2.5)}},
              {L"$TEXTSTYLE", {Tag::text(7, L"Standard")}},
              {L"$MEASUREMENT", {Tag::integer(70, 1)}},
              {L"$HANDSEED", {Tag::handle(5, 0)}}};
}

// ---- notifications --------------------------------------------------------

void AcDbDatabase::Impl::notifyAppended(std::int64_t slot) {
    // The reactor list is copied, and each reactor is checked again before it is called. A reactor
    // that removes another during its call then keeps that one from being called, without
    // disturbing the walk. The view is deleted after all calls.
    if (reactors.empty()) return;
    std::vector<AcDbDatabaseReactor*> list = reactors;
    std::unique_ptr<AcDbObject> view(open_view(*self, slot, AcDb::kForNotify));
    for (AcDbDatabaseReactor* r : list)
        if (std::find(reactors.begin(), reactors.end(), r) != reactors.end()) r->objectAppended(self, view.get());
}

// Object reactors on the slot are called first and are not checked again; database reactors
// follow, with the same recheck as in notifyAppended.
void AcDbDatabase::Impl::notifyErased(std::int64_t slot, bool erased) {
    std::vector<AcDbObjectReactor*> ors;
    auto range = objectReactors.equal_range(slot);
    for (auto it = range.first; it != range.second; ++it) ors.push_back(it->second);
    if (reactors.empty() && ors.empty()) return;
    std::vector<AcDbDatabaseReactor*> list = reactors;
    std::unique_ptr<AcDbObject> view(open_view(*self, slot, AcDb::kForNotify));
    for (AcDbObjectReactor* r : ors) r->erased(view.get(), erased);
    for (AcDbDatabaseReactor* r : list)
        if (std::find(reactors.begin(), reactors.end(), r) != reactors.end())
            r->objectErased(self, view.get(), erased);
}

void AcDbDatabase::Impl::notifyModified(std::int64_t slot) {
    std::vector<AcDbObjectReactor*> ors;
    auto range = objectReactors.equal_range(slot);
    for (auto it = range.first; it != range.second; ++it) ors.push_back(it->second);
    if (reactors.empty() && ors.empty()) return;
    std::vector<AcDbDatabaseReactor*> list = reactors;
    // A view is opened only when an object reactor exists or a database reactor reads modified
    // objects; otherwise reactors get null.
    const bool read = !ors.empty() || std::any_of(list.begin(), list.end(), [](const AcDbDatabaseReactor* r) {
        return r->readsModifiedObjects();
    });
    std::unique_ptr<AcDbObject> view(read ? open_view(*self, slot, AcDb::kForNotify) : nullptr);
    for (AcDbObjectReactor* r : ors) r->modified(view.get());
    for (AcDbDatabaseReactor* r : list)
        if (std::find(reactors.begin(), reactors.end(), r) != reactors.end())
            r->objectModified(self, view.get());
}

AcDbDatabaseReactor::~AcDbDatabaseReactor() = default;
void AcDbDatabaseReactor::objectAppended(const AcDbDatabase*, const AcDbObject*) {}
void AcDbDatabaseReactor::objectErased(const AcDbDatabase*, const AcDbObject*, bool) {}
void AcDbDatabaseReactor::objectModified(const AcDbDatabase*, const AcDbObject*) {}
void AcDbDatabaseReactor::goodbye(const AcDbDatabase*) {}
AcDbObjectReactor::~AcDbObjectReactor() = default;
void AcDbObjectReactor::erased(const AcDbObject*, bool) {}
void AcDbObjectReactor::modified(const AcDbObject*) {}

// ---- entities made through the API ----------------------------------------

bool AcDbDatabase::Impl::prepareEntity(const std::wstring& type, Tags& tags) {
    // a missing layer is made when the entity is committed, not before
    if (const Tag* l = find_tag(tags, 8))
        if (l->s.empty()) return fail(type + L": empty layer name");
    // An INSERT must name an existing block in group 2. The check above rejects an empty layer,
    // while a layer that does not exist yet passes.
    if (type == L"INSERT") {
        const Tag* b = find_tag(tags, 2);
        if (!b || tableRecord(L"BLOCK_RECORD", b->s) < 0)
            return fail(L"INSERT: no block named \"" + (b ? b->s : std::wstring()) + L"\"");
    }
    // A text entity that names a style in group 7 must name one that exists.
    if (type == L"TEXT" || type == L"ATTRIB" || type == L"ATTDEF" || type == L"MTEXT") {
        if (const Tag* st = find_tag(tags, 7))
            if (tableRecord(L"STYLE", st->s) < 0) return fail(type + L": no text style \"" + st->s + L"\"");
    }
    return true;
}

std::int64_t AcDbDatabase::Impl::commitEntity(const std::wstring& type, const Tags& normalised, std::int64_t blockRecord) {
    // Needs up to two handles, one for a new layer and one for the entity, which appendEntity
    // checks beforehand.
    if (const Tag* l = find_tag(normalised, 8)) ensureLayer(l->s);
    std::int64_t slot = newRecord(type, Place::entity);
    rec(slot)->tags() = normalised;
    placeEntity(slot, blockRecord);
    return slot;
}

// ---- AcDbDatabase ---------------------------------------------------------

AcDbDatabase::AcDbDatabase() : serial_(g_nextSerial++), impl_(std::make_unique<Impl>()) {
    // self is set before buildDefault, because idOf and slotOf read the database's serial through
    // it.
    impl_->self = this;
    registry()[serial_] = this;
    impl_->buildDefault();
}

AcDbDatabase::~AcDbDatabase() {
    // Reactors get goodbye from a copy of the list, before the database leaves the registry.
    std::vector<AcDbDatabaseReactor*> list = impl_->reactors;
    for (AcDbDatabaseReactor* r : list) r->goodbye(this);
    registry().erase(serial_);
    if (g_working == this) g_working = nullptr;
}

void AcDbDatabase::addReactor(AcDbDatabaseReactor* r) {
    // Null and duplicate reactors are ignored.
    if (r && std::find(impl_->reactors.begin(), impl_->reactors.end(), r) == impl_->reactors.end())
        impl_->reactors.push_back(r);
}
void AcDbDatabase::removeReactor(AcDbDatabaseReactor* r) {
    auto& v = impl_->reactors;
    v.erase(std::remove(v.begin(), v.end(), r), v.end());
}
void AcDbDatabase::addObjectReactor(AcDbObjectId id, AcDbObjectReactor* r) {
    // Nothing happens for an invalid id. The same reactor may be added twice, and each
    // removeObjectReactor then drops one registration.
    std::int64_t s = impl_->slotOf(id);
    if (s >= 0 && r) impl_->objectReactors.emplace(s, r);
}
void AcDbDatabase::removeObjectReactor(AcDbObjectId id, AcDbObjectReactor* r) {
    std::int64_t s = impl_->slotOf(id);
    auto range = impl_->objectReactors.equal_range(s);
    for (auto it = range.first; it != range.second; ++it)
        if (it->second == r) {
            impl_->objectReactors.erase(it);
            return;
        }
}

AcDbObjectId AcDbDatabase::idOfHandle(Handle h) const { return impl_->idOf(impl_->slotOfHandle(h)); }
const Tags* AcDbDatabase::recordTags(AcDbObjectId id) const {
    std::int64_t s = impl_->slotOf(id);
    // read as it stands: reading is no change of the record
    return s < 0 ? nullptr : &static_cast<const ObjectRec*>(impl_->rec(s))->tags();
}
bool AcDbDatabase::copyTags(AcDbObjectId id, Tags& out) const {
    out.clear();
    std::int64_t s = impl_->slotOf(id);
    if (s < 0) return false;
    // scan yields every tag in order, whether the record is packed or not.
    impl_->rec(s)->scan([&](const Tag& t) {
        out.push_back(t);
        return true;
    });
    return true;
}
bool AcDbDatabase::scanTags(AcDbObjectId id, const std::function<bool(const Tag&)>& f) const {
    std::int64_t s = impl_->slotOf(id);
    if (s < 0) return false;
    impl_->rec(s)->scan(f);
    return true;
}
bool AcDbDatabase::copyTags(AcDbObjectId id, Tags& out, bool (*wanted)(int code)) const {
    out.clear();
    std::int64_t s = impl_->slotOf(id);
    if (s < 0) return false;
    // Only tags whose code passes wanted are copied.
    impl_->rec(s)->scan_codes(wanted, [&](auto&& t) {
        out.push_back(std::forward<decltype(t)>(t));
        return true;
    });
    return true;
}
bool AcDbDatabase::scanTags(AcDbObjectId id, int code, const std::function<bool(const Tag&)>& f) const {
    std::int64_t s = impl_->slotOf(id);
    if (s < 0) return false;
    impl_->rec(s)->scan_codes([code](int c) { return c == code; }, f);
    return true;
}
std::wstring_view AcDbDatabase::typeOf(AcDbObjectId id) const {
    std::int64_t s = impl_->slotOf(id);
    return s < 0 ? std::wstring_view() : std::wstring_view(impl_->rec(s)->type);
}
std::wstring AcDbDatabase::objectType(AcDbObjectId id) const {
    std::int64_t s = impl_->slotOf(id);
    return s < 0 ? std::wstring() : impl_->rec(s)->type.str();
}
namespace {
// The value is xored in, multiplied by the 64-bit golden-ratio constant, and the high bits are
// folded down, so the order of the mixed values matters.
std::uint64_t mix(std::uint64_t h, std::uint64_t v) {
    h = (h ^ v) * 0x9E3779B97F4A7C15ull;
    return h ^ (h >> 31);
}
} // namespace

// The stamp mixes the slot, its revision and erased flag, and those of each sub-entity. A
// reference adds its block: the BLOCK's revision, the entity count, and each non-ATTDEF entity's
// stamp in turn, down to depth 8. The block lookup is cached in the slot's ShapeBox until the
// record's revision or namesRevision moves on.
std::uint64_t AcDbDatabase::Impl::shapeStamp(std::int64_t slot, int depth) const {
    const ObjectRec* r = rec(slot);
    if (!r) return 1;
    std::uint64_t h = mix(mix(mix(0x51ED27u, (std::uint64_t)slot), r->revision), r->erased);
    for (std::int64_t c : r->subs)
        if (const ObjectRec* sub = rec(c)) h = mix(mix(mix(h, (std::uint64_t)c), sub->revision), sub->erased);
    // a reference: the definition it names, its base point and entities
    if (r->kind == ObjectRec::insert && depth <= 8) {
        ShapeBox& kept = shapeBoxes.at((std::size_t)slot, objs.size());
        if (kept.foundAt != r->revision || kept.namesAt != (std::uint32_t)namesRevision) {
            Tag scratch;
            const Tag* name = r->peek(2, scratch);
            kept.block = (std::int32_t)(name ? tableRecord(L"BLOCK_RECORD", name->s) : -1);
            kept.foundAt = r->revision;
            kept.namesAt = (std::uint32_t)namesRevision;
        }
        const std::int64_t block = kept.block;
        // The +2 makes "no block" (-1) mix in as 1, apart from every real slot.
        h = mix(h, (std::uint64_t)(block + 2));
        std::size_t at = 0;
        if (block >= 0 && blockOfRecord.get(block, at)) {
            const BlockInfo& b = blocks[at];
            if (const ObjectRec* head = rec(b.begin)) h = mix(h, head->revision);
            h = mix(h, b.entities.size());
            // attribute definitions are never drawn in a reference
            for (std::int64_t e : b.entities)
                if (const ObjectRec* inner = rec(e); inner && inner->kind != ObjectRec::attdef)
                    h = mix(h, shapeStamp(e, depth + 1));
        }
    }
    // The low bit is set, so a real stamp is never 0.
    return h | 1;  // 0 stands for none kept
}

kanhost::Extents AcDbDatabase::entityExtents(AcDbObjectId id,
                                             const std::function<kanhost::Extents()>& compute) const {
    // An invalid id is computed every time, with nothing kept.
    const std::int64_t s = impl_->slotOf(id);
    if (s < 0) return compute();
    const std::uint64_t at = ObjectRec::last_revision();
    {
        const ShapeBox& kept = impl_->shapeBoxes.at((std::size_t)s, impl_->objs.size());
        // When nothing has changed anywhere since the last check (the global revision is the
        // same), the kept extents return without any hashing.
        if (kept.stamp && kept.checkedAt == at) return kept.extents();
    }
    const std::uint64_t stamp = impl_->shapeStamp(s, 0);
    ShapeBox& kept = impl_->shapeBoxes.at((std::size_t)s, impl_->objs.size());
    // A changed global revision with an equal stamp means the changes touched nothing this shape
    // depends on; only the check time moves on.
    if (kept.stamp == stamp) {
        kept.checkedAt = at;
        return kept.extents();
    }
    kanhost::Extents e = compute();
    // `compute` only reads: the room stays where it was, the count as it was
    ShapeBox& now = impl_->shapeBoxes.at((std::size_t)s, impl_->objs.size());
    now.stamp = stamp;
    now.checkedAt = at;
    now.keep(e);
    return e;
}

bool AcDbDatabase::isErased(AcDbObjectId id) const {
    std::int64_t s = impl_->slotOf(id);
    return s < 0 || impl_->isErased(s);
}

// Every slot is listed, erased records included.
AcDbObjectIdArray AcDbDatabase::allObjects() const {
    AcDbObjectIdArray ids;
    ids.reserve(impl_->objs.size());
    for (std::size_t s = 0; s < impl_->objs.size(); ++s) ids.push_back(impl_->idOf((std::int64_t)s));
    return ids;
}

// Only model space entities that are not erased, in drawing order; sub-entities are not listed.
AcDbObjectIdArray AcDbDatabase::modelSpaceEntities() const {
    AcDbObjectIdArray ids;
    std::size_t ms = 0;
    if (!impl_->blockOfRecord.get(impl_->modelSpace, ms)) return ids;
    ids.reserve(impl_->blocks[ms].entities.size());
    for (std::int64_t s : impl_->blocks[ms].entities)
        if (!impl_->rec(s)->erased) ids.push_back(impl_->idOf(s));
    return ids;
}

// The walk stops as soon as f returns false.
void AcDbDatabase::forEachModelSpaceEntity(const std::function<bool(AcDbObjectId)>& f) const {
    std::size_t ms = 0;
    if (!impl_->blockOfRecord.get(impl_->modelSpace, ms)) return;
    for (std::int64_t s : impl_->blocks[ms].entities)
        if (!impl_->rec(s)->erased && !f(impl_->idOf(s))) return;
}

AcDbObjectIdArray AcDbDatabase::subEntities(AcDbObjectId parent) const {
    AcDbObjectIdArray ids;
    std::int64_t s = impl_->slotOf(parent);
    if (s < 0) return ids;
    for (std::int64_t c : impl_->rec(s)->subs) ids.push_back(impl_->idOf(c));
    return ids;
}

AcDbObjectId AcDbDatabase::parentOf(AcDbObjectId sub) const {
    std::int64_t s = impl_->slotOf(sub);
    return s < 0 ? AcDbObjectId() : impl_->idOf(impl_->rec(s)->parent);
}

// A null id starts at model space's first entity. An entity with sub-entities goes to its first
// sub, and a sub goes to its next sibling, or after its parent. Any other entity goes to the next
// one in its block. Records that are no entity give null.
AcDbObjectId AcDbDatabase::nextEntity(AcDbObjectId id, bool skipErased) const {
    Impl& m = *impl_;
    // after the entity `slot`, in the block it stands in: model space, or a
    // block definition whose first entity the caller took from its BLOCK (-2)
    auto after = [&](std::int64_t slot) -> AcDbObjectId {
        const ObjectRec* r = m.rec(slot);
        std::size_t b = 0;
        if (!m.blockOfRecord.get(r->block, b)) return {};
        const std::vector<std::int64_t>& ents = m.blocks[b].entities;
        // The entity is found by its order number, which works because each block's list is sorted
        // by order; a mismatch gives null.
        auto pos = std::lower_bound(ents.begin(), ents.end(), r->order,
                                    [&](std::int64_t s, std::uint64_t o) { return m.rec(s)->order < o; });
        if (pos == ents.end() || *pos != slot) return {};
        for (auto i = pos + 1; i != ents.end(); ++i)
            if (!skipErased || !m.rec(*i)->erased) return m.idOf(*i);
        return {};
    };
    if (id.isNull()) {
        std::size_t ms = 0;
        if (!m.blockOfRecord.get(m.modelSpace, ms)) return {};
        for (std::int64_t e : m.blocks[ms].entities)
            if (!skipErased || !m.rec(e)->erased) return m.idOf(e);
        return {};
    }
    std::int64_t s = m.slotOf(id);
    if (s < 0) return {};
    const ObjectRec* r = m.rec(s);
    if (!r->subs.empty()) return m.idOf(r->subs.front());
    if (r->parent >= 0) {
        const ObjectRec* p = m.rec(r->parent);
        auto it = std::find(p->subs.begin(), p->subs.end(), s);
        if (it != p->subs.end() && it + 1 != p->subs.end()) return m.idOf(*(it + 1));
        return after(r->parent);
    }
    if (r->place != Place::entity) return {};
    return after(s);
}

AcDbObjectId AcDbDatabase::lastEntity() const {
    std::size_t ms = 0;
    if (!impl_->blockOfRecord.get(impl_->modelSpace, ms)) return {};
    const auto& ents = impl_->blocks[ms].entities;
    for (auto e = ents.rbegin(); e != ents.rend(); ++e)
        if (!impl_->rec(*e)->erased) return impl_->idOf(*e);
    return {};
}

AcDbObjectId AcDbDatabase::appendEntity(const Tags& tags, AcDbObjectId owner) {
    // The first tag must be group 0 with the type, which is upper-cased; a null owner means model
    // space.
    if (tags.empty() || tags.front().code != 0) return fail(L"entity data must begin with group 0"), AcDbObjectId();
    std::wstring type = upper(tags.front().s);
    Tags given(tags.begin() + 1, tags.end());
    std::int64_t blockRecord = owner.isNull() ? impl_->modelSpace : impl_->slotOf(owner);
    // The owner must be a block record, model space included.
    if (!impl_->blockOf(blockRecord)) return fail(L"owner is not a block"), AcDbObjectId();
    if (!impl_->prepareEntity(type, given)) return {};
    Tags body;
    if (const KindSpec* k = find_kind(type)) {
        if (!normalise(*k, given, body, true)) return {};
    } else {
        body = given;
    }
    if (!impl_->handlesLeft(2)) return {};  // the entity and perhaps its layer
    std::int64_t slot = impl_->commitEntity(type, body, blockRecord);
    impl_->notifyAppended(slot);
    return impl_->idOf(slot);
}

// The object gets an owner 330 of 0 and joins the objects list, with no dictionary entry.
AcDbObjectId AcDbDatabase::appendObject(const Tags& tags) {
    if (tags.empty() || tags.front().code != 0) return fail(L"object data must begin with group 0"), AcDbObjectId();
    std::wstring type = upper(tags.front().s);
    Tags given(tags.begin() + 1, tags.end());
    Tags body;
    if (const KindSpec* k = find_kind(type)) {
        if (!normalise(*k, given, body, true)) return {};
    } else {
        body = given;
    }
    if (!impl_->handlesLeft(1)) return {};
    std::int64_t slot = impl_->newRecord(type, Place::object);
    impl_->rec(slot)->tags() = std::move(body);
    impl_->setOwner(impl_->rec(slot)->tags(), 0);
    impl_->objects.push_back(slot);
    impl_->notifyAppended(slot);
    return impl_->idOf(slot);
}

Acad::ErrorStatus AcDbDatabase::replaceTags(AcDbObjectId id, const Tags& tags) {
    std::int64_t s = impl_->slotOf(id);
    if (s < 0) return Acad::eInvalidInput;
    ObjectRec* r = impl_->rec(s);
    // looked at as it stands: a view written back unchanged changes nothing
    const Tags& now = static_cast<const ObjectRec*>(r)->tags();
    // Tags equal to the current ones return eOk without any notification.
    bool same = now.size() == tags.size() && std::equal(now.begin(), now.end(), tags.begin(), tag_equal);
    if (same) return Acad::eOk;
    // For entities and sub-entities, a new layer is made when needed; failing that gives
    // eInvalidInput.
    if (const Tag* l = find_tag(tags, 8))
        if ((r->place == Place::entity || r->place == Place::sub) && !impl_->ensureLayer(l->s))
            return Acad::eInvalidInput;
    // Entities name their layer; a renamed layer takes its entities along.
    std::wstring oldName, newName;
    if (r->type == L"LAYER" && r->place == Place::table_record) {
        const Tag* a = find_tag(r->tags(), 2);
        const Tag* b = find_tag(tags, 2);
        if (a && b && a->s != b->s) {
            // Renaming "Walls" to "WALLS" passes even though that name exists under a
            // case-insensitive lookup, while renaming it to an existing "Doors" gives
            // eDuplicateKey.
            if (impl_->tableRecord(L"LAYER", b->s) >= 0 && !iequal(a->s, b->s)) return Acad::eDuplicateKey;
            oldName = a->s;
            newName = b->s;
        }
    }
    std::wstring nameBefore;
    if (r->place == Place::table_record) nameBefore = impl_->recordName(s);
    r->tags() = tags;
    // When a table record's name changes, the name index is moved to the new name.
    if (r->place == Place::table_record && impl_->recordName(s) != nameBefore) impl_->renameTableRecord(s, nameBefore);
    if (r->type == L"DICTIONARY") impl_->dictionaryChanged(s);
    // Every entity and sub whose layer matches the old name, ignoring case, takes the new name,
    // and so does $CLAYER.
    if (!oldName.empty()) {
        for (auto& o : impl_->objs)
            if (o->place == Place::entity || o->place == Place::sub)
                if (Tag* l = find_tag(o->tags(), 8))
                    if (iequal(l->s, oldName)) l->s = newName;
        for (auto& h : impl_->header)
            if (h.first == L"$CLAYER" && !h.second.empty() && iequal(h.second[0].s, oldName)) h.second[0].s = newName;
    }
    // Reactors are told once, after all the changes are in place.
    impl_->notifyModified(s);
    return Acad::eOk;
}

Acad::ErrorStatus AcDbDatabase::setErased(AcDbObjectId id, bool erased) {
    std::int64_t s = impl_->slotOf(id);
    if (s < 0) return Acad::eInvalidInput;
    ObjectRec* r = impl_->rec(s);
    // A sub-entity cannot be erased or restored on its own; that goes through its parent.
    if (r->parent >= 0) return Acad::eInvalidInput;  // sub-entities go with their parent
    // Asking for the state the record already has changes nothing.
    if (r->erased == erased) return Acad::eOk;
    if (impl_->isGone(s)) return Acad::eWasErased;  // taken back for good
    r->erased = erased;
    // a change of the record as a command's mark sees it
    r->revision = ObjectRec::next_revision();
    ObjectRec::changed_place();
    if (r->place == Place::table_record) ++impl_->namesRevision;
    impl_->notifyErased(s, erased);
    return Acad::eOk;
}

// A mark holds the record count, the handle seed and the global revision, which takeBackTo
// compares against.
AcDbDatabase::ChangeMark AcDbDatabase::changeMark() const {
    ChangeMark m;
    m.records = impl_->objs.size();
    m.seed = impl_->nextHandle;
    m.revision = ObjectRec::last_revision();
    return m;
}

bool AcDbDatabase::takeBackTo(const ChangeMark& mark) {
    auto& m = *impl_;
    // Nothing is taken back unless records were added since the mark and no pending entity or
    // block is open.
    if (m.objs.size() <= mark.records || m.pending.active || m.pendingBlock.active) return false;
    for (std::size_t s = mark.records; s < m.objs.size(); ++s)
        if (!m.isErased((std::int64_t)s)) return false;
    // An older record that changed may refer to one of the new objects
    // (a dictionary entry, a reactor): their handles must not be given again.
    for (std::size_t s = 0; s < mark.records; ++s)
        if (m.objs[s]->revision > mark.revision) return false;
    // The new records stay in objs, but are marked gone so setErased refuses them. The seed goes
    // back, so their handles are given out again.
    for (std::size_t s = mark.records; s < m.objs.size(); ++s) m.gone.insert((std::int64_t)s);
    m.nextHandle = mark.seed;
    ObjectRec::changed_place();
    return true;
}

namespace {
// A copy of a record's tags for a new object: no extension dictionary and
// no reactors of the source.
Tags copy_without_links(const Tags& src) {
    Tags out;
    for (std::size_t i = 0; i < src.size(); ++i) {
        const Tag& t = src[i];
        if (t.code == 102 && (t.s == L"{ACAD_XDICTIONARY" || t.s == L"{ACAD_REACTORS")) {
            while (i < src.size() && !(src[i].code == 102 && src[i].s == L"}")) ++i;
            continue;
        }
        out.push_back(t);
    }
    return out;
}

// The picture block of a dimension (an anonymous block it names), or -1.
std::int64_t picture_block(const AcDbDatabase::Impl& m, std::int64_t slot) {
    const ObjectRec* r = m.rec(slot);
    const std::wstring& t = r->type;
    if (t != L"DIMENSION" && t != L"ARC_DIMENSION" && t != L"LARGE_RADIAL_DIMENSION") return -1;
    Tag scratch;
    const Tag* name = r->peek(2, scratch);
    // Only names beginning with '*' count. Model and paper space also begin with '*', so they are
    // excluded below.
    if (!name || name->s.empty() || name->s[0] != L'*') return -1;
    std::int64_t b = m.tableRecord(L"BLOCK_RECORD", name->s);
    return b == m.modelSpace || b == m.paperSpace ? -1 : b;
}

// The extension dictionary a record names (102 {ACAD_XDICTIONARY, 360),
// when the record owns it; -1 when none.
std::int64_t extension_dictionary(AcDbDatabase::Impl& m, std::int64_t s) {
    const ObjectRec* r = m.rec(s);
    const Handle self = r->handle;
    Handle named = 0;
    bool inside = false;
    r->scan([&](const Tag& t) {
        if (t.code == 102) inside = t.s == L"{ACAD_XDICTIONARY";
        else if (inside && t.code == 360) named = t.h;
        // The scan stops at the first 360 found inside the group.
        return named == 0;
    });
    const std::int64_t d = named ? m.slotOfHandle(named) : -1;
    // The dictionary counts only when it is live and names this record as its owner.
    return d >= 0 && !m.rec(d)->erased && m.ownerOf(*m.rec(d)) == self ? d : -1;
}

// The objects a dictionary (or any object) owns through its entries
// (350, 360 whose object names it as its owner), in order.
std::vector<std::int64_t> owned_entries(AcDbDatabase::Impl& m, std::int64_t s) {
    // Only 350 and 360 references to live objects that name s as their owner count, and a
    // reference to s itself is skipped.
    std::vector<std::int64_t> out;
    const Handle self = m.rec(s)->handle;
    m.rec(s)->scan([&](const Tag& t) {
        if (t.code == 350 || t.code == 360) {
            const std::int64_t o = m.slotOfHandle(t.h);
            if (o >= 0 && o != s && !m.rec(o)->erased && m.ownerOf(*m.rec(o)) == self) out.push_back(o);
        }
        return true;
    });
    return out;
}

// How many objects the tree of s holds, s too.
std::size_t tree_size(AcDbDatabase::Impl& m, std::int64_t s, int depth = 0) {
    std::size_t n = 1;
    // The recursion stops below depth 64, so deeper objects are not counted.
    if (depth < 64)
        for (std::int64_t o : owned_entries(m, s)) n += tree_size(m, o, depth + 1);
    return n;
}

// Handles a copy of the entity takes: itself, its sub-entities, the objects
// it owns and, for a dimension, its picture block with all it holds.
std::size_t handles_of_copy(AcDbDatabase::Impl& m, std::int64_t s) {
    // The count takes the entity, its subs, its extension dictionary's tree and one handle for
    // every 360 group. For a dimension it adds three plus the subs for each picture entity.
    const ObjectRec* r = m.rec(s);
    std::size_t n = 1 + r->subs.size();
    if (std::int64_t x = extension_dictionary(m, s); x >= 0) n += tree_size(m, x);
    r->scan_codes([](int code) { return code == 360; }, [&](auto&&) { return ++n, true; });
    if (std::int64_t pic = picture_block(m, s); pic >= 0)
        for (std::int64_t e : m.blockOf(pic)->entities) n += 3 + m.rec(e)->subs.size();
    return n;
}
} // namespace

// The first block name of the prefix and a number that no block has (a
// dimension's picture block is "*D" and a number).
std::wstring AcDbDatabase::Impl::freeAnonymousName(const std::wstring& prefix) const {
    // Tries "*D1", "*D2" and so on, and returns the first name no block has, compared ignoring
    // case.
    for (std::size_t n = 1;; ++n) {
        std::wstring name = prefix + std::to_wstring(n);
        if (tableRecord(L"BLOCK_RECORD", name) < 0) return name;
    }
}

// The groups of a record as a copy of its own: one read from a file stays
// packed (and holds no unpacked groups of its own afterwards), so that a
// copy of a whole drawing does not unpack the drawing it copies.
Tags groups_of(const ObjectRec& r) {
    Tags out;
    r.scan([&](const Tag& t) {
        out.push_back(t);
        return true;
    });
    return out;
}

std::int64_t AcDbDatabase::Impl::copyInto(std::int64_t s, std::int64_t blockRecord) {
    const ObjectRec& source = *rec(s);
    // The source's type, sub list and handle are taken by value before any record is added.
    const TypeName type = source.type;
    const SubSlots subs = source.subs;
    const Handle from = source.handle;
    std::int64_t c = newRecord(type, Place::entity);
    rec(c)->tags() = copy_without_links(groups_of(*rec(s)));
    placeEntity(c, blockRecord);
    // Each sub is copied with the copy as parent and owner, in the source's order.
    for (std::int64_t sub : subs) {
        const TypeName subType = rec(sub)->type;
        std::int64_t cs = newRecord(subType, Place::sub);
        ObjectRec* r = rec(cs);
        r->tags() = copy_without_links(groups_of(*rec(sub)));
        r->parent = c;
        setOwner(r->tags(), rec(c)->handle);
        rec(c)->subs.push_back(cs);
        ObjectRec::changed_place();
    }
    // Objects the source owns through its own groups (the reactor an image
    // keeps on its definition): the copy gets its own, and whatever the
    // source names that listened to the old one listens to the new one too.
    Handle to = rec(c)->handle;
    Tags& ct = rec(c)->tags();
    for (Tag& t : ct) {
        // A 360 counts only when the object it names is owned by the source; that object is copied
        // with its owner changed to the copy.
        std::int64_t o = t.code == 360 ? slotOfHandle(t.h) : -1;
        if (o < 0 || ownerOf(*rec(o)) != from) continue;
        const TypeName ownedType = rec(o)->type;
        const Handle was = rec(o)->handle;
        Tags nt = groups_of(*rec(o));
        std::int64_t n = newRecord(ownedType, Place::object);
        for (Tag& g : nt)
            if (g.code == 330 && g.h == from) g.h = to;
        rec(n)->tags() = std::move(nt);
        objects.push_back(n);
        Handle now = rec(n)->handle;
        t.h = now;
        // For each soft pointer (340 to 349) in the copy, a target whose ACAD_REACTORS group lists
        // the old owned object gets the new one added at the end of that group.
        for (const Tag& ref : ct) {
            ObjectRec* l = ref.code >= 340 && ref.code <= 349 ? rec(slotOfHandle(ref.h)) : nullptr;
            if (!l) continue;
            Tags& lt = l->tags();
            for (std::size_t i = 0; i < lt.size(); ++i)
                if (lt[i].code == 102 && lt[i].s == L"{ACAD_REACTORS") {
                    std::size_t end = i + 1;
                    bool listens = false;
                    // The group's end is the next 102, its closing brace.
                    for (; end < lt.size() && !(lt[end].code == 102); ++end) listens = listens || lt[end].h == was;
                    if (listens) lt.insert(lt.begin() + (long)end, Tag::handle(330, now));
                    break;
                }
        }
    }
    // The extension dictionary and all it holds (xrecords, dictionaries in
    // it) go with the copy, with handles of their own and the copy as their
    // owner, as another program's copy keeps them.
    if (std::int64_t x = extension_dictionary(*this, s); x >= 0) {
        const Handle nd = copyTree(x, from, to);
        Tags& tags = rec(c)->tags();
        // The group goes in front of the first 330 or 100, or at the end when there is neither.
        auto at = std::find_if(tags.begin(), tags.end(), [](const Tag& t) { return t.code == 330 || t.code == 100; });
        tags.insert(at, {Tag::text(102, L"{ACAD_XDICTIONARY"), Tag::handle(360, nd), Tag::text(102, L"}")});
    }
    // A dimension shows its own picture, never the one of its source.
    if (std::int64_t pic = picture_block(*this, s); pic >= 0) {
        // The picture is copied into a fresh "*D" block that keeps the source BLOCK's flags. Its
        // live entities are copied recursively, and the copy's group 2 is set to the new name.
        std::wstring name = freeAnonymousName(L"*D");
        std::int64_t nb = addBlockRecord(name, Point3{});
        const ObjectRec* begin = rec(blockOf(pic)->begin);
        if (Tag scratch; const Tag* f = begin ? begin->peek(70, scratch) : nullptr)
            if (Tag* nf = find_tag(rec(blockOf(nb)->begin)->tags(), 70)) nf->i = f->i;
        // The walk goes over a copy of the list, because copying a nested dimension adds a block,
        // and the push can move the blocks vector.
        for (std::int64_t e : std::vector<std::int64_t>(blockOf(pic)->entities))
            if (!rec(e)->erased) copyInto(e, nb);
        if (Tag* g = find_tag(rec(c)->tags(), 2)) g->s = name;
    }
    return c;
}

// The copy is made before its owned objects, then each one is copied recursively with this copy as
// owner and its 350 or 360 is pointed at the new handle. Owner 330s naming the old owner are
// changed to the new one, down to depth 64.
Handle AcDbDatabase::Impl::copyTree(std::int64_t s, Handle owner, Handle newOwner, int depth) {
    const TypeName type = rec(s)->type;
    const Handle was = rec(s)->handle;
    Tags nt = groups_of(*rec(s));
    const std::vector<std::int64_t> owned = depth < 64 ? owned_entries(*this, s) : std::vector<std::int64_t>();
    std::int64_t n = newRecord(type, Place::object);
    const Handle now = rec(n)->handle;
    for (Tag& g : nt)
        if (g.code == 330 && g.h == owner) g.h = newOwner;
    for (std::int64_t o : owned) {
        const Handle old = rec(o)->handle;
        const Handle copied = copyTree(o, was, now, depth + 1);
        for (Tag& g : nt)
            if ((g.code == 350 || g.code == 360) && g.h == old) g.h = copied;
    }
    rec(n)->tags() = std::move(nt);
    objects.push_back(n);
    return now;
}

void AcDbDatabase::Impl::pack(std::int64_t slot) {
    ObjectRec* r = rec(slot);
    // An already packed record is left alone; the builder is made on first use over the database's
    // arena.
    if (r->packed()) return;
    if (!packer) packer = std::make_unique<PackedBuilder>(arena);
    packer->start();
    for (const Tag& t : static_cast<const ObjectRec*>(r)->tags()) packer->tag(t);
    auto packed = packer->finish();
    r->setPacked(packed.first, packed.second);
}

void AcDbDatabase::packEntity(AcDbObjectId id) {
    std::int64_t s = impl_->slotOf(id);
    if (s < 0) return;
    impl_->pack(s);
    // The sub list is copied before packing, and each sub is packed too.
    for (std::int64_t sub : SubSlots(impl_->rec(s)->subs)) impl_->pack(sub);
}

AcDbObjectId AcDbDatabase::copyEntity(AcDbObjectId source) {
    Impl& m = *impl_;
    std::int64_t s = m.slotOf(source);
    // Only a live entity, not a sub or an object, can be copied, and all the handles its copy
    // takes must be free first. The copy always lands in model space.
    if (s < 0 || m.rec(s)->place != Place::entity || m.isErased(s)) return {};
    if (!m.handlesLeft(handles_of_copy(m, s))) return {};
    std::int64_t c = m.copyInto(s, m.modelSpace);
    m.notifyAppended(c);
    return m.idOf(c);
}

Acad::ErrorStatus AcDbDatabase::moveEntity(AcDbObjectId id, double dx, double dy, double dz) {
    Impl& m = *impl_;
    std::int64_t s = m.slotOf(id);
    if (s < 0 || m.rec(s)->place != Place::entity) return Acad::eInvalidInput;
    std::vector<std::int64_t> all{s};
    // The move takes the entity, its picture block's entities, then the subs of each of those.
    // Subs added during the loop are not expanded again.
    if (std::int64_t pic = picture_block(m, s); pic >= 0) all.insert(all.end(), m.blockOf(pic)->entities.begin(), m.blockOf(pic)->entities.end());
    for (std::size_t i = 0, n = all.size(); i < n; ++i) all.insert(all.end(), m.rec(all[i])->subs.begin(), m.rec(all[i])->subs.end());
    // Each record is moved through replaceTags, which notifies reactors. The first failure stops
    // the walk, and earlier moves stay made.
    for (std::int64_t e : all) {
        Tags t = m.rec(e)->tags();
        move_tags(m.rec(e)->type, t, dx, dy, dz);
        Acad::ErrorStatus es = replaceTags(m.idOf(e), t);
        if (es != Acad::eOk) return es;
    }
    return Acad::eOk;
}

Acad::ErrorStatus AcDbDatabase::defineBlock(const std::wstring& name, const AcGePoint3d& base,
                                            const AcDbObjectIdArray& entities, AcDbObjectId* blockRecord) {
    Impl& m = *impl_;
    // Every listed entity must be a live entity of model space before anything changes.
    if (name.empty()) return Acad::eInvalidInput;
    if (m.tableRecord(L"BLOCK_RECORD", name) >= 0) return Acad::eDuplicateKey;
    for (const AcDbObjectId& id : entities) {
        std::int64_t s = m.slotOf(id);
        if (s < 0 || m.rec(s)->place != Place::entity || m.rec(s)->block != m.modelSpace || m.rec(s)->erased)
            return Acad::eInvalidInput;
    }
    // The block needs three handles, for its record, BLOCK and ENDBLK.
    if (!m.handlesLeft(3)) return Acad::eInvalidInput;
    std::int64_t rs = m.addBlockRecord(name, Point3{base.x, base.y, base.z});
    if (rs < 0) return Acad::eInvalidInput;
    bool attdefs = false;
    for (const AcDbObjectId& id : entities) {
        std::int64_t s = id.slot();
        // An entity listed twice is moved once; its second listing finds it already out of model
        // space.
        if (m.rec(s)->block != m.modelSpace) continue;  // listed twice
        m.removeFromBlock(s);
        m.placeEntity(s, rs);
        if (m.rec(s)->type == L"ATTDEF") attdefs = true;
    }
    // When any ATTDEF moved in, bit 2 is set on the BLOCK's flags.
    if (attdefs)
        if (Tag* f = find_tag(m.rec(m.blockOf(rs)->begin)->tags(), 70)) f->i |= 2;
    if (blockRecord) *blockRecord = m.idOf(rs);
    return Acad::eOk;
}

AcDbObjectIdArray AcDbDatabase::blockEntities(AcDbObjectId blockRecord) const {
    AcDbObjectIdArray ids;
    BlockInfo* b = impl_->blockOf(impl_->slotOf(blockRecord));
    if (!b) return ids;
    for (std::int64_t s : b->entities)
        if (!impl_->rec(s)->erased) ids.push_back(impl_->idOf(s));
    return ids;
}

AcGePoint3d AcDbDatabase::blockOrigin(AcDbObjectId blockRecord) const {
    BlockInfo* b = impl_->blockOf(impl_->slotOf(blockRecord));
    const ObjectRec* r = b ? impl_->rec(b->begin) : nullptr;
    Tag scratch;
    // The origin is the BLOCK's point 10, or (0,0,0) when there is none.
    const Tag* t = r ? r->peek(10, scratch) : nullptr;
    return t ? AcGePoint3d(t->r[0], t->r[1], t->r[2]) : AcGePoint3d();
}

AcDbObjectId AcDbDatabase::blockRecordId(const std::wstring& name) const {
    return impl_->idOf(impl_->tableRecord(L"BLOCK_RECORD", name));
}

AcDbObjectIdArray AcDbDatabase::tableRecords(const std::wstring& tableName) const {
    AcDbObjectIdArray ids;
    const TableInfo* t = impl_->table(tableName);
    if (!t) return ids;
    for (std::int64_t s : t->records)
        if (!impl_->isErased(s)) ids.push_back(impl_->idOf(s));
    return ids;
}

AcDbObjectId AcDbDatabase::tableRecord(const std::wstring& tableName, const std::wstring& name) const {
    return impl_->idOf(impl_->tableRecord(tableName, name));
}

// The table name is upper-cased, and group 0 tags are dropped. A non-empty name that no record has
// is required. A block record is built from its name and point 10 alone, and the other given tags
// are not used.
AcDbObjectId AcDbDatabase::addTableRecord(const std::wstring& tableName, const Tags& tags) {
    std::wstring tname = upper(tableName);
    const TableInfo* t = impl_->table(tname);
    if (!t) return fail(L"no table " + tableName), AcDbObjectId();
    Tags given;
    for (const Tag& tg : tags)
        if (tg.code != 0) given.push_back(tg);
    const Tag* n = find_tag(given, 2);
    if (!n || n->s.empty()) return fail(L"a table record needs a name (group 2)"), AcDbObjectId();
    if (impl_->tableRecord(tname, n->s) >= 0) return fail(L"\"" + n->s + L"\" exists"), AcDbObjectId();
    if (!impl_->handlesLeft(3)) return {};  // a block record comes with its BLOCK and ENDBLK
    std::int64_t s;
    if (tname == L"BLOCK_RECORD") {
        const Tag* b = find_tag(given, 10);
        s = impl_->addBlockRecord(n->s, b ? Point3{b->r[0], b->r[1], b->r[2]} : Point3{});
    } else {
        s = impl_->addRecord(tname, given);
    }
    if (s < 0) return {};
    impl_->notifyAppended(s);
    return impl_->idOf(s);
}

AcDbObjectId AcDbDatabase::dictionaryGet(AcDbObjectId dict, const std::wstring& key) const {
    std::int64_t s = impl_->slotOf(dict);
    if (s < 0 || impl_->rec(s)->type != L"DICTIONARY") return {};
    const DictIndex& d = impl_->dictionary(s);
    // Keys match ignoring case, and the first entry whose object is live wins.
    auto it = d.byKey.find(upper(key));
    if (it == d.byKey.end()) return {};
    for (std::size_t pos : it->second) {
        std::int64_t v = impl_->slotOfHandle(d.entries[pos].second);
        if (v >= 0 && !impl_->isErased(v)) return impl_->idOf(v);
    }
    return {};
}

std::vector<std::pair<std::wstring, AcDbObjectId>> AcDbDatabase::dictionaryEntries(AcDbObjectId dict) const {
    std::vector<std::pair<std::wstring, AcDbObjectId>> out;
    std::int64_t s = impl_->slotOf(dict);
    if (s < 0 || impl_->rec(s)->type != L"DICTIONARY") return out;
    // Entries whose objects are erased or missing are left out, and the rest keep their dictionary
    // order.
    for (const auto& e : impl_->dictionary(s).entries) {
        std::int64_t v = impl_->slotOfHandle(e.second);
        if (v >= 0 && !impl_->isErased(v)) out.emplace_back(e.first, impl_->idOf(v));
    }
    return out;
}

Acad::ErrorStatus AcDbDatabase::dictionarySet(AcDbObjectId dict, const std::wstring& key, AcDbObjectId value) {
    std::int64_t d = impl_->slotOf(dict), v = impl_->slotOf(value);
    if (d < 0 || v < 0 || impl_->rec(d)->type != L"DICTIONARY" || key.empty()) return Acad::eInvalidInput;
    // A key that already has a live value is refused.
    if (!dictionaryGet(dict, key).isNull()) return Acad::eDuplicateKey;
    // entries pointing at erased objects are dropped when the key comes back
    dictionaryRemove(dict, key);
    impl_->addDictionaryEntry(d, key, v);
    impl_->notifyModified(d);
    return Acad::eOk;
}

Acad::ErrorStatus AcDbDatabase::dictionaryRemove(AcDbObjectId dict, const std::wstring& key) {
    std::int64_t d = impl_->slotOf(dict);
    if (d < 0 || impl_->rec(d)->type != L"DICTIONARY") return Acad::eInvalidInput;
    Tags& t = impl_->rec(d)->tags();
    // Only the first pair whose key matches, ignoring case, is removed. The index is updated in
    // place, and compacted when it asks for that, with the dictionary's cursor moved along.
    for (std::size_t i = 0; i + 1 < t.size(); ++i)
        if (t[i].code == 3 && (t[i + 1].code == 350 || t[i + 1].code == 360) && iequal(t[i].s, key)) {
            std::int64_t v = impl_->slotOfHandle(t[i + 1].h);
            t.erase(t.begin() + (long)i, t.begin() + (long)i + 2);
            if (DictIndex* index = impl_->madeDictionary(d); index && index->removed(key)) {
                if (index->wantsCompaction()) {
                    auto cursor = impl_->dictCursor.find(d);
                    const std::int64_t moved = index->compact(cursor == impl_->dictCursor.end() ? 0 : cursor->second);
                    if (cursor != impl_->dictCursor.end()) cursor->second = moved;
                }
            } else {
                impl_->dictionaryChanged(d);
            }
            if (ObjectRec* r = impl_->rec(v)) {
                // The removed value is not erased: it loses its owner and is marked detached.
                impl_->setOwner(r->tags(), 0);
                r->detached = true;
            }
            return Acad::eOk;
        }
    return Acad::eKeyNotFound;
}

const Tags* AcDbDatabase::headerVariable(const std::wstring& name) const {
    // Header names are compared ignoring case.
    for (const auto& h : impl_->header)
        if (iequal(h.first, name)) return &h.second;
    return nullptr;
}

void AcDbDatabase::setHeaderVariable(const std::wstring& name, const Tags& value) {
    for (auto& h : impl_->header)
        if (iequal(h.first, name)) {
            h.second = value;
            return;
        }
    // A new variable goes at the end, under its upper-cased name.
    impl_->header.emplace_back(upper(name), value);
}

AcDbObjectId AcDbDatabase::namedObjectsDictionaryId() const { return impl_->idOf(impl_->namedDict); }
AcDbObjectId AcDbDatabase::modelSpaceId() const { return impl_->idOf(impl_->modelSpace); }
const std::wstring& AcDbDatabase::readNotice() const { return impl_->readNotice; }
AcDbObjectId AcDbDatabase::layerTableId() const { return tableId(L"LAYER"); }
AcDbObjectId AcDbDatabase::tableId(const std::wstring& tableName) const {
    // The id is that of the table's head record, or null for an unknown table.
    const TableInfo* t = impl_->table(tableName);
    return t ? impl_->idOf(t->head) : AcDbObjectId();
}
