// The entity data functions on the working database. Nothing here throws:
// every entry point catches and answers with its error code.
#include "internal.h"

#include <cmath>
#include <cwchar>
#include <string>
#include <vector>

using namespace kanhost;

namespace {

constexpr double kPi = 3.14159265358979323846;

AcDbDatabase* wdb() {
    AcDbDatabase* db = working_database();
    if (!db) set_error(L"no working drawing");
    return db;
}

// An entity name carries the drawing's serial in its first word and the slot plus one in its
// second, so {serial, 1} names slot 0. A null name, a name from another drawing, or a slot without
// a record gives -1.
std::int64_t slot_of(AcDbDatabase& db, const ads_name n) {
    if (!n || n[0] != db.serial()) return -1;
    return db.impl().rec(n[1] - 1) ? n[1] - 1 : -1;
}

// Angles of the kind: degrees in the record, radians in chains.
void angles_to_api(const KindSpec* k, Tags& tags) {
    // Without a kind, no code counts as an angle and the tags stay as given.
    if (!k) return;
    for (Tag& t : tags)
        if (t.kind() == ValueKind::real && k->isAngle(t.code)) t.r[0] = t.r[0] * kPi / 180.0;
}
void angles_to_file(const KindSpec* k, Tags& tags) {
    if (!k) return;
    for (Tag& t : tags)
        if (t.kind() == ValueKind::real && k->isAngle(t.code)) {
            // pi/6 becomes 29.999999999999996: such noise of the conversion is
            // taken off so that the file holds the angle the caller meant
            double d = t.r[0] * 180.0 / kPi;
            // Rounding to nine decimals removes the conversion's noise: 29.999999999999996 times
            // 1e9 rounds to 30000000000, which gives 30.0. That is only 4e-15 away, so 30.0 is
            // kept. A value such as 0.12345678951 lies 4.9e-10 from its rounded form, which is
            // more than 1e-10, so it stays as computed.
            double rounded = std::round(d * 1e9) / 1e9;
            t.r[0] = std::fabs(rounded - d) < 1e-10 ? rounded : d;
        }
}

// True when the chain of application names lists the application.
bool app_listed(const resbuf* apps, const std::wstring& app) {
    // A "*" entry matches every application and names compare without regard to case. Groups that
    // are not strings, or that hold a null string, are passed over.
    for (const resbuf* a = apps; a; a = a->rbnext)
        if (a->restype == RTSTR && a->resval.rstring &&
            (std::wcscmp(a->resval.rstring, L"*") == 0 || wcscasecmp(a->resval.rstring, app.c_str()) == 0))
            return true;
    return false;
}

// -1, 0, 5, then the record; then the extended data of the applications
// listed in `apps` after a -3 group (none without `apps`).
resbuf* entity_chain(AcDbDatabase& db, std::int64_t slot, const resbuf* apps = nullptr) {
    // The caller has already found the slot through slot_of, so the record is there.
    const ObjectRec* r = db.impl().rec(slot);
    // one buffer for every call: the plug-in reads each attribute of a
    // take-off on its own, and a vector grown anew for each one cost more
    // than the attribute
    static thread_local Tags buffer;
    Tags& t = buffer;
    // Cleared on every call, so groups of the entity read before never reach this chain.
    t.clear();
    // The -1 group and the record's own handle group both carry the handle, and group 0 carries
    // the type, as the first groups of every chain.
    t.push_back(Tag::handle(-1, r->handle));
    t.push_back(Tag::text(0, r->type));
    t.push_back(Tag::handle(r->handleCode, r->handle));
    // scanned, not unpacked: the plug-in reads every block reference and
    // attribute of a take-off, and unpacking them for good would cost the
    // drawing its memory
    r->scan([&](const Tag& g) {
        // Returning false ends the scan at the first group of 1000 or above, so no extended data
        // enters the plain record.
        if (g.code >= 1000) return false;
        t.push_back(g);
        return true;
    });
    // A table head has no kind. An XRECORD whose kind has an open tail holds the caller's own
    // reals, so none of them is taken for an angle.
    const KindSpec* k = r->place == Place::table_head ? nullptr : find_kind(r->type);
    if (k && k->openTail && r->type == L"XRECORD") k = nullptr;
    angles_to_api(k, t);
    // Each 1001 group decides whether it and the groups after it are kept. With apps ("ACAD"), the
    // data of ACAD is collected and that of any other application is skipped up to its next 1001.
    if (apps) {
        Tags x;
        bool listed = false;
        r->scan([&](const Tag& g) {
            if (g.code == 1001) listed = app_listed(apps, g.s);
            if (g.code >= 1000 && listed) x.push_back(g);
            return true;
        });
        // The -3 marker is added only when at least one listed application has data.
        if (!x.empty()) {
            t.push_back(Tag::text(-3, L""));
            t.insert(t.end(), x.begin(), x.end());
        }
    }
    // The chain is built from the thread's buffer, which the next call on this thread clears.
    return tags_to_rb(db, t);
}

// Any exception becomes the host's error and the fallback value. The text from what() is widened
// one byte at a time.
template <class F>
auto guarded(F f, decltype(f()) onError) -> decltype(f()) {
    try {
        return f();
    } catch (const std::exception& e) {
        std::string w = e.what();
        set_error(std::wstring(w.begin(), w.end()));
    } catch (...) {
        set_error(L"internal error");
    }
    return onError;
}

// The chain that `make` gives for the working drawing's entity of that
// name; null, with the host's error, without a drawing or such an entity.
template <class F>
resbuf* chain_of_entity(const ads_name ent, F make) {
    return guarded([&]() -> resbuf* {
        AcDbDatabase* db = wdb();
        if (!db) return nullptr;
        std::int64_t s = slot_of(*db, ent);
        // The comma expression sets the error and then returns null.
        if (s < 0) return set_error(L"not an entity of the working drawing"), nullptr;
        return make(*db, s);
    }, nullptr);
}

// A known kind decides by its entity flag. Of the unknown types, only the names listed here count
// as objects, and every other one is made as an entity.
bool is_object_kind(const std::wstring& type) {
    const KindSpec* k = find_kind(type);
    if (k) return !k->entity;
    return type == L"DICTIONARYVAR" || type == L"GROUP" || type == L"LAYOUT" || type == L"PLACEHOLDER" ||
           type == L"DICTIONARYWDFLT" || type == L"SCALE" || type == L"MLINESTYLE";
}

// This discards the whole complex entity being built, its sub-entities included.
void drop_pending(AcDbDatabase::Impl& m) { m.pending = AcDbDatabase::Impl::Pending(); }

// Checks and orders one entity of the API; false with last_error().
bool prepare(AcDbDatabase& db, const std::wstring& type, Tags& body, Tags& out) {
    const KindSpec* k = find_kind(type);
    // Angles become degrees before prepareEntity, so its checks see the values as the file holds
    // them. Without a kind, the body goes out unchanged.
    angles_to_file(k && !(k->openTail && type == L"XRECORD") ? k : nullptr, body);
    if (!db.impl().prepareEntity(type, body)) return false;
    if (k) return normalise(*k, body, out, true);
    out = body;
    return true;
}

// Handles an entity with these sub-entities needs: each one and perhaps a
// layer for each.
std::size_t handles_for(const std::vector<std::pair<std::wstring, Tags>>& subs) { return 2 * (1 + subs.size()); }

// Commits an entity with its sub-entities into a block record.
std::int64_t commit_with_subs(AcDbDatabase::Impl& m, const std::wstring& type, const Tags& tags,
                              std::vector<std::pair<std::wstring, Tags>>& subs, std::int64_t blockRecord) {
    // The parent is committed first, so its handle exists when each sub-entity's owner is set to
    // it.
    std::int64_t parent = m.commitEntity(type, tags, blockRecord);
    for (auto& s : subs) {
        if (const Tag* l = find_tag(s.second, 8)) m.ensureLayer(l->s);
        std::int64_t c = m.newRecord(s.first, Place::sub);
        ObjectRec* r = m.rec(c);
        // The sub-entity's tags are moved out, so the vector is spent once this has run.
        r->tags() = std::move(s.second);
        r->parent = parent;
        m.setOwner(r->tags(), m.rec(parent)->handle);
        m.rec(parent)->subs.push_back(c);
        ObjectRec::changed_place();
    }
    return parent;
}

// Puts a finished complex entity into model space, or into the block being
// defined (-1: it is committed with the block at its ENDBLK).
std::int64_t commit_complex(AcDbDatabase& db) {
    // Inside a block definition, the entity waits for ENDBLK and returns -1, which tells make
    // there is no name to give.
    auto& m = db.impl();
    if (m.pendingBlock.active) {
        m.pendingBlock.entities.push_back({m.pending.parentType, std::move(m.pending.parent), std::move(m.pending.subs)});
        drop_pending(m);
        return -1;
    }
    std::int64_t parent = commit_with_subs(m, m.pending.parentType, m.pending.parent, m.pending.subs, m.modelSpace);
    drop_pending(m);
    // Notifications are sent only after the pending state is cleared: first for the parent, then
    // for each sub-entity in order.
    m.notifyAppended(parent);
    for (std::int64_t c : SubSlots(m.rec(parent)->subs)) m.notifyAppended(c);
    return parent;
}

// The result is zeroed first, so any rejection leaves a null name. BLOCK opens a definition that
// collects entities until ENDBLK. A POLYLINE, or an INSERT with 66 set to 1, stays pending until
// its SEQEND. Most rejections also discard that pending entity.
int make(const resbuf* ent, ads_name result) {
    if (result) result[0] = result[1] = 0;
    AcDbDatabase* db = wdb();
    if (!db) return RTERROR;
    auto& m = db->impl();
    Tags tags;
    if (!rb_to_tags(*db, ent, tags) || tags.empty() || tags.front().code != 0) {
        // The message about group 0 replaces nothing: it is set only when the conversion left no
        // error of its own.
        if (tags.empty() || (tags.front().code != 0 && last_error().empty())) set_error(L"entity data must begin with group 0");
        drop_pending(m);
        return RTREJ;
    }
    std::wstring type = upper(tags.front().s);
    Tags body(tags.begin() + 1, tags.end());
    // drop anything the caller cannot set: names, handles
    Tags clean;
    // The groups removed are -1, -2, 5 and 105.
    for (const Tag& t : body)
        if (t.code != -1 && t.code != -2 && t.code != 5 && t.code != 105) clean.push_back(t);
    body = std::move(clean);

    if (type == L"BLOCK") {
        drop_pending(m);
        const Tag* n = find_tag(body, 2);
        // The name must be given and must not name an existing block record. A rejected BLOCK also
        // ends any definition already open.
        if (!n || n->s.empty() || m.tableRecord(L"BLOCK_RECORD", n->s) >= 0) {
            set_error(L"BLOCK: a new block name is needed");
            m.pendingBlock = AcDbDatabase::Impl::PendingBlock();
            return RTREJ;
        }
        m.pendingBlock = AcDbDatabase::Impl::PendingBlock();
        m.pendingBlock.active = true;
        m.pendingBlock.head = body;
        return RTNORM;
    }
    if (type == L"ENDBLK") {
        if (!m.pendingBlock.active) return set_error(L"ENDBLK without BLOCK"), RTREJ;
        if (m.pending.active) {
            // the complex entity without its SEQEND is dropped; the block stays open
            set_error(L"ENDBLK before the SEQEND of " + m.pending.parentType);
            drop_pending(m);
            return RTREJ;
        }
        // The definition is moved out and reset before the checks below, so a failure on handles
        // or on the block record discards the whole block.
        auto pb = std::move(m.pendingBlock);
        m.pendingBlock = AcDbDatabase::Impl::PendingBlock();
        const Tag* n = find_tag(pb.head, 2);
        const Tag* b = find_tag(pb.head, 10);
        // For a block with one LINE and one INSERT carrying two ATTRIBs and a SEQEND, this counts
        // 3 + 2 + 2 * (1 + 3) = 13 handles.
        std::size_t needed = 3;
        for (const auto& e : pb.entities) needed += handles_for(e.subs);
        if (!m.handlesLeft(needed)) return RTREJ;
        // The name group was checked when BLOCK was accepted. The base point comes from group 10,
        // or the origin when it is missing.
        std::int64_t rs = m.addBlockRecord(n->s, b ? Point3{b->r[0], b->r[1], b->r[2]} : Point3{});
        if (rs < 0) return RTREJ;
        bool attdefs = false;
        for (auto& e : pb.entities) {
            commit_with_subs(m, e.type, e.tags, e.subs, rs);
            attdefs = attdefs || e.type == L"ATTDEF";
        }
        if (Tag* f = find_tag(m.rec(m.blockOf(rs)->begin)->tags(), 70)) {
            const Tag* given = find_tag(pb.head, 70);
            // Flag 2 is added when the block holds an ATTDEF: a given 70 of 1 then becomes 3.
            f->i = (given ? given->i : 0) | (attdefs ? 2 : 0);
        }
        if (result) name_of(*db, rs, result);
        return RTNORM;
    }
    if (type == L"ATTRIB" || type == L"VERTEX" || type == L"SEQEND") {
        // SEQEND has no required parent and closes either a POLYLINE or an INSERT.
        const wchar_t* parentType = type == L"ATTRIB" ? L"INSERT" : type == L"VERTEX" ? L"POLYLINE" : nullptr;
        if (!m.pending.active || (parentType && m.pending.parentType != parentType)) {
            set_error(type + L" without the entity it belongs to");
            drop_pending(m);
            return RTREJ;
        }
        // A SEQEND without a layer takes its parent's layer.
        if (type == L"SEQEND" && !find_tag(body, 8))
            if (const Tag* l = find_tag(m.pending.parent, 8)) body.push_back(*l);
        Tags out;
        if (!prepare(*db, type, body, out)) {
            drop_pending(m);
            return RTREJ;
        }
        m.pending.subs.emplace_back(type, std::move(out));
        if (type != L"SEQEND") return RTNORM;
        // Inside a block definition, handles are counted at ENDBLK for the whole block instead.
        if (!m.pendingBlock.active && !m.handlesLeft(handles_for(m.pending.subs))) {
            drop_pending(m);
            return RTREJ;
        }
        std::int64_t parent = commit_complex(*db);
        // Inside a block definition the parent comes back as -1, so the result stays zero.
        if (result && parent >= 0) name_of(*db, parent, result);
        return RTNORM;
    }
    // Any other entity while a complex one is open is rejected, and the open one is discarded.
    if (m.pending.active) {
        set_error(L"a new entity before the SEQEND of " + m.pending.parentType);
        drop_pending(m);
        return RTREJ;
    }
    if (is_object_kind(type)) {
        // Objects take the whole list as given, group 0 included, not the filtered body.
        AcDbObjectId id = db->appendObject(tags);
        if (id.isNull()) return RTREJ;
        if (result) name_of(*db, id.slot(), result);
        return RTNORM;
    }
    Tags out;
    if (!prepare(*db, type, body, out)) return RTREJ;
    const Tag* follow = find_tag(out, 66);
    // An INSERT counts as complex only when group 66 is 1 after preparation.
    bool complex = type == L"POLYLINE" || (type == L"INSERT" && follow && follow->i == 1);
    if (complex) {
        m.pending.active = true;
        m.pending.parentType = type;
        m.pending.parent = std::move(out);
        return RTNORM;
    }
    if (m.pendingBlock.active) {
        m.pendingBlock.entities.push_back({type, std::move(out), {}});
        return RTNORM;
    }
    // A simple entity needs handles_for({}) = 2.
    if (!m.handlesLeft(handles_for({}))) return RTREJ;
    std::int64_t slot = m.commitEntity(type, out, m.modelSpace);
    m.notifyAppended(slot);
    if (result) name_of(*db, slot, result);
    return RTNORM;
}

std::wstring api_table(const ACHAR* name) {
    // A null name becomes an empty one. The API's BLOCK table is the BLOCK_RECORD table.
    std::wstring t = upper(name ? name : L"");
    return t == L"BLOCK" ? L"BLOCK_RECORD" : t;
}

// Model space and paper space are left out of table walks and searches.
bool skipped_block(const AcDbDatabase::Impl& m, std::int64_t rec) {
    std::wstring n = m.recordName(rec);
    return iequal(n, ACDB_MODEL_SPACE) || iequal(n, ACDB_PAPER_SPACE);
}

// A table record as a chain; a BLOCK comes as its BLOCK entity with -2
// naming its first entity.
resbuf* record_chain(AcDbDatabase& db, const std::wstring& table, std::int64_t rec) {
    auto& m = db.impl();
    if (table != L"BLOCK_RECORD") return entity_chain(db, rec);
    BlockInfo* b = m.blockOf(rec);
    // A block record without its BLOCK entity comes as its own record.
    if (!b || b->begin < 0) return entity_chain(db, rec);
    resbuf* chain = entity_chain(db, b->begin);
    // Only the first entity that is not erased is named. Its -2 group goes at the chain's end.
    for (std::int64_t e : b->entities)
        if (!m.rec(e)->erased) {
            resbuf* first = acutNewRb(-2);
            name_of(db, e, first->resval.rlname);
            resbuf* last = chain;
            while (last->rbnext) last = last->rbnext;
            last->rbnext = first;
            break;
        }
    return chain;
}

} // namespace

int acdbEntMake(const resbuf* ent) {
    // acdbEntMake passes no result, so no name is written back.
    return guarded([&] { return make(ent, nullptr); }, RTERROR);
}

int acdbEntMakeX(const resbuf* ent, ads_name result) {
    return guarded([&] { return make(ent, result); }, RTERROR);
}

resbuf* acdbEntGet(const ads_name ent) {
    return chain_of_entity(ent, [](AcDbDatabase& db, std::int64_t s) { return entity_chain(db, s); });
}

resbuf* acdbEntGetX(const ads_name ent, const resbuf* apps) {
    return chain_of_entity(ent, [&](AcDbDatabase& db, std::int64_t s) { return entity_chain(db, s, apps); });
}

// The -1 group may stand anywhere in the list. Group 0 must name the entity's own type, ignoring
// case. Groups 5 and 105 are dropped only before the first 100 marker, so later groups with those
// codes stay. The changes are merged into a copy of the stored tags before replaceTags.
int acdbEntMod(const resbuf* ent) {
    return guarded([&]() -> int {
        AcDbDatabase* db = wdb();
        if (!db) return RTERROR;
        const resbuf* named = ent;
        while (named && named->restype != -1) named = named->rbnext;
        if (!named) return set_error(L"entity data without group -1"), RTREJ;
        std::int64_t s = slot_of(*db, named->resval.rlname);
        if (s < 0) return set_error(L"not an entity of the working drawing"), RTREJ;
        Tags changes;
        if (!rb_to_tags(*db, ent, changes)) return RTREJ;
        auto& m = db->impl();
        ObjectRec* r = m.rec(s);
        Tags clean;
        bool beforeMarker = true;
        for (const Tag& t : changes) {
            if (t.code == 100) beforeMarker = false;
            if (t.code == -1 || t.code == -2) continue;
            if (t.code == 0) {
                if (!iequal(t.s, r->type)) return set_error(L"the type of an entity cannot change"), RTREJ;
                continue;
            }
            if (beforeMarker && (t.code == 5 || t.code == 105)) continue;
            clean.push_back(t);
        }
        const KindSpec* k = find_kind(r->type);
        // Here every XRECORD is kept from angle conversion, whatever its kind's tail.
        angles_to_file(k && r->type != L"XRECORD" ? k : nullptr, clean);
        Tags updated = r->tags();
        merge_tags(k, updated, clean);
        // Only entities and sub-entities go through prepareEntity again. Objects are replaced with
        // the merged tags as they stand.
        if (r->place == Place::entity || r->place == Place::sub) {
            if (!m.prepareEntity(r->type, updated)) return RTREJ;
        }
        return db->replaceTags(m.idOf(s), updated) == Acad::eOk ? RTNORM : RTREJ;
    }, RTERROR);
}

int acdbEntUpd(const ads_name ent) {
    AcDbDatabase* db = wdb();
    // No work is done here: RTNORM only tells that the name is valid in the working drawing.
    return db && slot_of(*db, ent) >= 0 ? RTNORM : RTERROR;
}

int acdbEntNext(const ads_name ent, ads_name result) {
    return guarded([&]() -> int {
        result[0] = result[1] = 0;
        AcDbDatabase* db = wdb();
        if (!db) return RTERROR;
        AcDbObjectId from;
        // A null name, or {0, 0}, starts the walk at the first entity. Reaching the end gives
        // RTERROR with a zero result.
        if (ent && !(ent[0] == 0 && ent[1] == 0)) {
            std::int64_t s = slot_of(*db, ent);
            if (s < 0) return RTERROR;
            from = db->impl().idOf(s);
        }
        AcDbObjectId next = db->nextEntity(from);
        if (next.isNull()) return RTERROR;
        name_of(*db, next.slot(), result);
        return RTNORM;
    }, RTERROR);
}

namespace {

// Appends groups to a chain; a text group takes a copy of its text. A
// code outside the table of codes is left out, as tags_to_rb leaves it.
struct chain_maker {
    resbuf* head = nullptr;
    resbuf* tail = nullptr;

    resbuf* append(int code) {
        resbuf* rb = acutNewRb(code);
        // When no buffer is made, the group is left out and the chain stays as it was.
        if (!rb) return nullptr;
        if (tail) tail->rbnext = rb;
        else head = rb;
        tail = rb;
        return rb;
    }
    void append_name(AcDbDatabase& db, std::int64_t slot) {
        if (resbuf* rb = append(-1)) name_of(db, slot, rb->resval.rlname);
    }
    void append(int code, std::wstring_view text) {
        resbuf* rb = append(code);
        if (!rb) return;
        // The text gets its own terminated copy, which belongs to the chain.
        rb->resval.rstring = static_cast<ACHAR*>(acad_malloc((text.size() + 1) * sizeof(ACHAR)));
        std::wmemcpy(rb->resval.rstring, text.data(), text.size());
        rb->resval.rstring[text.size()] = L'\0';
    }
};

// The same groups made in a caller's buffer: the groups and the texts
// each in one array, linked once the chain is whole (the arrays move while
// they grow).
struct buffer_maker {
    kanhost_chain_buffer& buffer;

    void append_name(AcDbDatabase& db, std::int64_t slot);
    void append(int code, std::wstring_view text);
    resbuf* link();
};

// The chain kanhost_attributes_get gives for the entity in the slot.
template <class Chain>
void append_attributes_after(AcDbDatabase& db, std::int64_t s, Chain& chain) {
    // The walk follows the entities after the reference and stops at the first one that is not an
    // ATTRIB, such as its SEQEND. Each attribute gives -1, 0 and then its 1, 2 and 8 texts in
    // stored order.
    auto& m = db.impl();
    // the texts of every attribute pass through one buffer
    static thread_local std::wstring buffer;
    for (AcDbObjectId next = db.nextEntity(m.idOf(s)); !next.isNull(); next = db.nextEntity(next)) {
        const ObjectRec* r = m.rec(next.slot());
        if (!iequal(r->type, L"ATTRIB")) break;
        chain.append_name(db, next.slot());
        chain.append(0, r->type);
        r->scan_code_texts([](int code) { return code == 1 || code == 2 || code == 8; }, buffer,
                           [&](int code, std::wstring_view text) {
                               chain.append(code, text);
                               return true;
                           });
    }
}

} // namespace

resbuf* kanhost_attributes_get(const ads_name reference) {
    return chain_of_entity(reference, [](AcDbDatabase& db, std::int64_t s) {
        chain_maker chain;
        append_attributes_after(db, s, chain);
        // The head is null when the reference has no attributes.
        return chain.head;
    });
}

namespace {

// The groups kanhost_reference_get gives for the entity in the slot.
template <class Chain>
void append_reference(AcDbDatabase& db, std::int64_t s, Chain& chain) {
    const ObjectRec* r = db.impl().rec(s);
    // the first groups of what acdbEntGet gives, and its first layer
    chain.append_name(db, s);
    chain.append(0, r->type);
    chain.append(r->handleCode, handle_text(r->handle));
    static thread_local std::wstring buffer;
    // Returning false stops at the first layer group, so at most one 8 is added.
    r->scan_code_texts([](int code) { return code == 8; }, buffer, [&](int code, std::wstring_view text) {
        chain.append(code, text);
        return false;
    });
    append_attributes_after(db, s, chain);
}

} // namespace

resbuf* kanhost_reference_get(const ads_name reference) {
    return chain_of_entity(reference, [](AcDbDatabase& db, std::int64_t s) {
        chain_maker chain;
        append_reference(db, s, chain);
        return chain.head;
    });
}

struct kanhost_chain_buffer {
    // Groups and text_at run in step, one entry for each group.
    std::vector<resbuf> groups;
    // where each group's text starts in `texts`, or kNoText
    std::vector<std::size_t> text_at;
    std::wstring texts;
    static constexpr std::size_t kNoText = static_cast<std::size_t>(-1);

    void clear() {
        groups.clear();
        text_at.clear();
        texts.clear();
    }
};

namespace {

void buffer_maker::append_name(AcDbDatabase& db, std::int64_t slot) {
    resbuf rb{};
    rb.restype = -1;
    name_of(db, slot, rb.resval.rlname);
    buffer.groups.push_back(rb);
    // A name group holds no text, so link leaves its value as name_of set it.
    buffer.text_at.push_back(kanhost_chain_buffer::kNoText);
}

void buffer_maker::append(int code, std::wstring_view text) {
    resbuf rb{};
    rb.restype = static_cast<short>(code);
    buffer.groups.push_back(rb);
    // An offset is kept instead of a pointer. For example, "INSERT" goes at offset 0 and a
    // following "WALLS" at offset 7, after its six letters and the terminator.
    buffer.text_at.push_back(buffer.texts.size());
    buffer.texts.append(text);
    buffer.texts.push_back(L'\0');
}

// The pointers stay valid until the buffer is cleared or appended to again.
resbuf* buffer_maker::link() {
    std::vector<resbuf>& groups = buffer.groups;
    for (std::size_t i = 0; i < groups.size(); ++i) {
        groups[i].rbnext = i + 1 < groups.size() ? &groups[i + 1] : nullptr;
        if (buffer.text_at[i] != kanhost_chain_buffer::kNoText)
            groups[i].resval.rstring = &buffer.texts[buffer.text_at[i]];
    }
    return groups.empty() ? nullptr : &groups[0];
}

} // namespace

kanhost_chain_buffer* kanhost_chain_buffer_new() {
    // A failed allocation gives null with the host's error.
    return guarded([]() -> kanhost_chain_buffer* { return new kanhost_chain_buffer; }, nullptr);
}

void kanhost_chain_buffer_free(kanhost_chain_buffer* buffer) { delete buffer; }

resbuf* kanhost_reference_read(const ads_name reference, kanhost_chain_buffer* buffer) {
    if (!buffer) return nullptr;
    // Clearing first ends the chain an earlier read gave from this buffer, even when this read
    // fails.
    buffer->clear();
    return chain_of_entity(reference, [&](AcDbDatabase& db, std::int64_t s) {
        buffer_maker chain{*buffer};
        append_reference(db, s, chain);
        return chain.link();
    });
}

int acdbEntLast(ads_name result) {
    result[0] = result[1] = 0;
    AcDbDatabase* db = wdb();
    if (!db) return RTERROR;
    AcDbObjectId last = db->lastEntity();
    if (last.isNull()) return RTERROR;
    name_of(*db, last.slot(), result);
    return RTNORM;
}

// Deleting an erased entity or object brings it back, since the erased state is flipped. Records
// of other places, such as sub-entities, are refused.
int acdbEntDel(const ads_name ent) {
    return guarded([&]() -> int {
        AcDbDatabase* db = wdb();
        if (!db) return RTERROR;
        std::int64_t s = slot_of(*db, ent);
        if (s < 0) return RTERROR;
        const ObjectRec* r = db->impl().rec(s);
        if (r->place != Place::entity && r->place != Place::object) return RTERROR;
        return db->setErased(db->impl().idOf(s), !r->erased) == Acad::eOk ? RTNORM : RTERROR;
    }, RTERROR);
}

int acdbHandEnt(const ACHAR* handle, ads_name entres) {
    entres[0] = entres[1] = 0;
    AcDbDatabase* db = wdb();
    if (!db || !handle) return RTERROR;
    std::int64_t s = db->impl().slotOfHandle(parse_handle(handle));
    if (s < 0) return RTERROR;
    name_of(*db, s, entres);
    return RTNORM;
}

resbuf* acdbTblNext(const ACHAR* tblname, int rewind) {
    return guarded([&]() -> resbuf* {
        AcDbDatabase* db = wdb();
        if (!db) return nullptr;
        auto& m = db->impl();
        std::wstring t = api_table(tblname);
        const TableInfo* ti = m.table(t);
        if (!ti) return nullptr;
        std::int64_t& cursor = m.tblCursor[t];
        // the cursor names the last record given (its slot + 1); the next is
        // the first visible one after it in table order, also when that one
        // went away meanwhile
        std::size_t pos = 0;
        // The cursor holds slot plus one, so 8 names slot 7. If tablePos puts slot 7 at position 3
        // and the record there is still slot 7, the walk resumes at 4. Otherwise it starts past
        // the end.
        if (!rewind && cursor > 0) {
            std::size_t at = 0;
            if (m.tablePos.get(cursor - 1, at) && at < ti->records.size() && ti->records[at] == cursor - 1)
                pos = at + 1;
            else
                pos = ti->records.size();
        }
        for (; pos < ti->records.size(); ++pos) {
            std::int64_t s = ti->records[pos];
            if (m.isErased(s) || (t == L"BLOCK_RECORD" && skipped_block(m, s))) continue;
            // The cursor moves only on a hit, so at the end it keeps naming the last record given.
            cursor = s + 1;
            return record_chain(*db, t, s);
        }
        return nullptr;
    }, nullptr);
}

resbuf* acdbTblSearch(const ACHAR* tblname, const ACHAR* sym, int setnext) {
    return guarded([&]() -> resbuf* {
        AcDbDatabase* db = wdb();
        if (!db || !sym) return nullptr;
        auto& m = db->impl();
        std::wstring t = api_table(tblname);
        std::int64_t s = m.tableRecord(t, sym);
        if (s < 0 || (t == L"BLOCK_RECORD" && skipped_block(m, s))) return nullptr;
        // With setnext, the next acdbTblNext continues after this record.
        if (setnext) m.tblCursor[t] = s + 1;
        return record_chain(*db, t, s);
    }, nullptr);
}

int acdbTblObjName(const ACHAR* tblname, const ACHAR* sym, ads_name result) {
    result[0] = result[1] = 0;
    AcDbDatabase* db = wdb();
    if (!db || !sym) return RTERROR;
    auto& m = db->impl();
    std::wstring t = api_table(tblname);
    std::int64_t s = m.tableRecord(t, sym);
    if (s < 0) return RTERROR;
    // A block gives its BLOCK entity's name. Unlike searches, model space and paper space are
    // found here too.
    if (t == L"BLOCK_RECORD")
        if (BlockInfo* b = m.blockOf(s))
            if (b->begin >= 0) s = b->begin;
    name_of(*db, s, result);
    return RTNORM;
}

int acdbNamedObjDict(ads_name result) {
    result[0] = result[1] = 0;
    AcDbDatabase* db = wdb();
    if (!db || db->impl().namedDict < 0) return RTERROR;
    name_of(*db, db->impl().namedDict, result);
    return RTNORM;
}

namespace {

// The slot of the first live object under the key (its place among the
// entries in position), or -1.
std::int64_t dict_entry_slot(AcDbDatabase& db, const ads_name dict, const ACHAR* sym, std::size_t& position) {
    std::int64_t d = slot_of(db, dict);
    if (d < 0 || db.impl().rec(d)->type != L"DICTIONARY") return -1;
    auto& m = db.impl();
    const DictIndex& index = m.dictionary(d);
    // Keys are compared upper-cased. One key may list several positions, and the first one whose
    // object is live wins.
    auto it = index.byKey.find(upper(sym));
    if (it == index.byKey.end()) return -1;
    for (std::size_t pos : it->second) {
        std::int64_t v = m.slotOfHandle(index.entries[pos].second);
        if (v < 0 || m.isErased(v)) continue;
        position = pos;
        return v;
    }
    return -1;
}

} // namespace

resbuf* acdbDictSearch(const ads_name dict, const ACHAR* sym, int setnext) {
    return guarded([&]() -> resbuf* {
        AcDbDatabase* db = wdb();
        if (!db || !sym) return nullptr;
        std::size_t pos = 0;
        const std::int64_t v = dict_entry_slot(*db, dict, sym, pos);
        if (v < 0) return nullptr;
        // The dictionary's cursor is set past the found entry, so acdbDictNext goes on after it.
        if (setnext) db->impl().dictCursor[slot_of(*db, dict)] = (std::int64_t)pos + 1;
        return entity_chain(*db, v);
    }, nullptr);
}

int kanhost_dict_entry(const ads_name dict, const ACHAR* sym, ads_name result) {
    return guarded([&]() -> int {
        AcDbDatabase* db = wdb();
        if (!db || !sym || !result) return RTERROR;
        std::size_t pos = 0;
        const std::int64_t v = dict_entry_slot(*db, dict, sym, pos);
        if (v < 0) return RTERROR;
        name_of(*db, v, result);
        return RTNORM;
    }, RTERROR);
}

resbuf* acdbDictNext(const ads_name dict, int rewind) {
    return guarded([&]() -> resbuf* {
        AcDbDatabase* db = wdb();
        if (!db) return nullptr;
        std::int64_t d = slot_of(*db, dict);
        if (d < 0 || db->impl().rec(d)->type != L"DICTIONARY") return nullptr;
        auto& m = db->impl();
        // the cursor stands in the dictionary's own entries; those whose
        // object is gone are passed over
        const DictIndex& index = m.dictionary(d);
        std::int64_t& cursor = m.dictCursor[d];
        // A negative cursor starts over. The cursor moves past every entry it reads, live or not,
        // and at the end it stays there, so later calls give null until a rewind.
        if (rewind || cursor < 0) cursor = 0;
        while (cursor < (std::int64_t)index.entries.size()) {
            std::int64_t v = m.slotOfHandle(index.entries[(std::size_t)cursor++].second);
            if (v >= 0 && !m.isErased(v)) return entity_chain(*db, v);
        }
        return nullptr;
    }, nullptr);
}

int acdbDictAdd(const ads_name dict, const ACHAR* sym, const ads_name newobj) {
    return guarded([&]() -> int {
        AcDbDatabase* db = wdb();
        // An empty key is refused as well as a null one.
        if (!db || !sym || !*sym) return RTERROR;
        auto& m = db->impl();
        std::int64_t d = slot_of(*db, dict), o = slot_of(*db, newobj);
        if (d < 0 || o < 0 || m.rec(d)->type != L"DICTIONARY") return RTERROR;
        const ObjectRec* r = m.rec(o);
        if (r->place != Place::object) return set_error(L"only objects go into a dictionary"), RTERROR;
        Handle owner = m.ownerOf(*r);
        // An object joins only when it has no owner, or its owner is missing or erased.
        if (owner != 0 && m.slotOfHandle(owner) >= 0 && !m.isErased(m.slotOfHandle(owner)))
            return set_error(L"the object belongs to another dictionary"), RTERROR;
        return db->dictionarySet(m.idOf(d), sym, m.idOf(o)) == Acad::eOk ? RTNORM : RTERROR;
    }, RTERROR);
}

int acdbDictRemove(const ads_name dict, const ACHAR* sym) {
    return guarded([&]() -> int {
        AcDbDatabase* db = wdb();
        if (!db || !sym) return RTERROR;
        std::int64_t d = slot_of(*db, dict);
        if (d < 0) return RTERROR;
        // The dictionary's type is not checked here, so that is left to dictionaryRemove.
        return db->dictionaryRemove(db->impl().idOf(d), sym) == Acad::eOk ? RTNORM : RTERROR;
    }, RTERROR);
}
