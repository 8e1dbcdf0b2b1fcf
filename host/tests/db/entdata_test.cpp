// The entity data functions: the complex-entity protocol, walking entities,
// erasing with notifications, tables, dictionaries and xrecords.
#include "support.h"

#include "winport/cp1250.h"

#include <algorithm>
#include <cmath>
#include <functional>

using namespace dbtest;

namespace {

// Same as in the round-trip tests: acdbEntMake's code is returned and the list is always released,
// so each list must be built fresh for each call.
int make(resbuf* rb) {
    int rc = acdbEntMake(rb);
    acutRelRb(rb);
    return rc;
}

// P0 is the shared insertion and start point. P1 is the line end and the vertex position.
ads_point P0 = {0, 0, 0}, P1 = {10, 5, 0};

// A block with a single attribute definition, att_nazwa, and no geometry. It must exist before any
// INSERT of it is accepted.
void make_block(const wchar_t* name) {
    ASSERT_EQ(make(acutBuildList(RTDXF0, L"BLOCK", 2, name, 10, P0, 0)), RTNORM);
    ASSERT_EQ(make(acutBuildList(RTDXF0, L"ATTDEF", 10, P0, 40, 1.0, 1, L"", 3, L"?", 2, L"att_nazwa", 0)), RTNORM);
    ASSERT_EQ(make(acutBuildList(RTDXF0, L"ENDBLK", 0)), RTNORM);
}

resbuf* insert(const wchar_t* block) {
    // Layer pmrlyrp.A and 66=1, so the insert stays pending until a SEQEND. The caller owns the
    // returned list.
    return acutBuildList(RTDXF0, L"INSERT", 8, L"pmrlyrp.A", 2, block, 10, P0, 66, 1, 0);
}
resbuf* attrib(const wchar_t* tag, const wchar_t* value) {
    // A complete attribute: it has a tag (group 2) and a value, with flag 70=0.
    return acutBuildList(RTDXF0, L"ATTRIB", 8, L"pmrlyrp.A", 10, P0, 40, 1.0, 1, value, 2, tag, 70, 0, 0);
}
// Ends the pending complex entity on the same layer as the insert.
resbuf* seqend() { return acutBuildList(RTDXF0, L"SEQEND", 8, L"pmrlyrp.A", 0); }
// A plain entity on layer 0. Between an INSERT and its SEQEND it breaks the sequence.
resbuf* line() { return acutBuildList(RTDXF0, L"LINE", 8, L"0", 10, P0, 11, P1, 0); }

} // namespace

// Each row is one sequence of acdbEntMake calls with the result of each and
// the entity types the drawing holds afterwards.
TEST(ComplexEntities, PendingUntilSeqendAndNothingHalfMadeIsLeft) {
    struct Step {
        // data builds a new list on each call because make releases the list it is given. rc is
        // the code expected from acdbEntMake.
        std::function<resbuf*()> data;
        int rc;
    };
    struct Row {
        const char* name;
        std::vector<Step> steps;
        std::vector<std::wstring> drawing;  // entity walk after the steps
    };
    // It has no group 2 tag, so acdbEntMake refuses it. The rows show that this refusal also
    // throws away the pending insert.
    auto ATTRIB_WITHOUT_TAG = [] {
        return acutBuildList(RTDXF0, L"ATTRIB", 10, P0, 40, 1.0, 1, L"wartość", 0);
    };
    auto VERTEX = [] { return acutBuildList(RTDXF0, L"VERTEX", 10, P1, 42, 0.5, 0); };
    auto POLYLINE = [] { return acutBuildList(RTDXF0, L"POLYLINE", 66, 1, 70, 1, 0); };
    // Each row shows the same rule: once a step in a complex entity fails, everything pending is
    // discarded, so the SEQEND that follows has nothing to close and is refused too. An ATTRIB
    // with no insert, a VERTEX under an INSERT, a plain entity before SEQEND and an INSERT of a
    // missing block all fail this way. A new INSERT after a failure starts over cleanly.
    const std::vector<Row> rows = {
        {"insert with two attributes", {{[] { return insert(L"B"); }, RTNORM}, {[] { return attrib(L"a", L"1"); }, RTNORM},
                                        {[] { return attrib(L"b", L"2"); }, RTNORM}, {seqend, RTNORM}},
         {L"INSERT", L"ATTRIB", L"ATTRIB", L"SEQEND"}},
        {"a failed attribute drops the insert", {{[] { return insert(L"B"); }, RTNORM}, {[] { return attrib(L"a", L"1"); }, RTNORM},
                                                 {ATTRIB_WITHOUT_TAG, RTREJ}, {seqend, RTREJ}},
         {}},
        {"attribute without insert", {{[] { return attrib(L"a", L"1"); }, RTREJ}, {seqend, RTREJ}}, {}},
        {"a plain entity before seqend drops both", {{[] { return insert(L"B"); }, RTNORM}, {line, RTREJ}, {seqend, RTREJ}}, {}},
        {"insert of a block that does not exist", {{[] { return insert(L"NIEMA"); }, RTREJ}, {[] { return attrib(L"a", L"1"); }, RTREJ}}, {}},
        {"vertex into an insert", {{[] { return insert(L"B"); }, RTNORM}, {VERTEX, RTREJ}, {seqend, RTREJ}}, {}},
        {"polyline with vertices", {{POLYLINE, RTNORM}, {VERTEX, RTNORM}, {VERTEX, RTNORM}, {seqend, RTNORM}},
         {L"POLYLINE", L"VERTEX", L"VERTEX", L"SEQEND"}},
        {"complete one after a failed one", {{[] { return insert(L"B"); }, RTNORM}, {ATTRIB_WITHOUT_TAG, RTREJ},
                                             {[] { return insert(L"B"); }, RTNORM}, {[] { return attrib(L"a", L"1"); }, RTNORM},
                                             {seqend, RTNORM}, {line, RTNORM}},
         {L"INSERT", L"ATTRIB", L"SEQEND", L"LINE"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets a fresh drawing, so entities left by one row cannot affect the next.
        Working w;
        make_block(L"B");
        // The dump is taken after the block exists, so a row that leaves nothing must match it
        // exactly, with no records, handles or partial objects left behind.
        std::string before = dump(*w.db);
        for (std::size_t i = 0; i < row.steps.size(); ++i)
            EXPECT_EQ(make(row.steps[i].data()), row.steps[i].rc) << "step " << i;
        EXPECT_EQ(walk_types(), row.drawing);
        if (row.drawing.empty()) {
            EXPECT_EQ(dump(*w.db), before);  // not even a record
        }
    }
}

TEST(EntityWalk, EntNextGoesIntoSubEntitiesAndEntLastGivesTheMainEntity) {
    Working w;
    ads_name e;
    // On an empty drawing both the first-entity walk and acdbEntLast fail with RTERROR.
    EXPECT_EQ(acdbEntNext(nullptr, e), RTERROR);  // nothing in the drawing
    EXPECT_EQ(acdbEntLast(e), RTERROR);
    make_block(L"B");
    ASSERT_EQ(make(line()), RTNORM);
    ASSERT_EQ(make(insert(L"B")), RTNORM);
    ASSERT_EQ(make(attrib(L"att_nazwa", L"x")), RTNORM);
    ASSERT_EQ(make(seqend()), RTNORM);
    ads_name last;
    ASSERT_EQ(acdbEntLast(last), RTNORM);
    // acdbEntLast gives the INSERT, even though the SEQEND was made after it.
    EXPECT_EQ(type_of(last), L"INSERT");
    ads_name first;
    ASSERT_EQ(acdbEntNext(nullptr, first), RTNORM);
    // The walk starts at the LINE. The block's ATTDEF lives in the definition, so the walk never
    // reaches it.
    EXPECT_EQ(type_of(first), L"LINE");
    ads_name next;
    // Stepping from the insert enters its sub-entities: the ATTRIB, then the SEQEND, and after
    // that the walk ends with RTERROR.
    ASSERT_EQ(acdbEntNext(last, next), RTNORM);
    EXPECT_EQ(type_of(next), L"ATTRIB");
    Chain a(acdbEntGet(next));
    EXPECT_EQ(a.text(1), L"x");
    ads_name owner;
    ads_name_set(a.find(330)->resval.rlname, owner);
    EXPECT_TRUE(ads_name_equal(owner, last));  // an attribute belongs to its insert
    ads_name s;
    ASSERT_EQ(acdbEntNext(next, s), RTNORM);
    EXPECT_EQ(type_of(s), L"SEQEND");
    EXPECT_EQ(acdbEntNext(s, e), RTERROR);
}

namespace {
// One entry for each erase notification: the flag and what could still be read from the entity
// during the call.
struct Notified {
    bool erased;
    std::wstring type, layer, firstAttribute;
};
// Reads the erased entity inside the notification and changes the drawing.
struct EraseWatcher : AcDbDatabaseReactor {
    std::vector<Notified> seen;
    // Cleared before the nested calls so the drawing is changed only once. Later notifications,
    // such as the un-erase, only record.
    bool changeInside = true;
    void objectErased(const AcDbDatabase*, const AcDbObject* obj, bool erased) override {
        ads_name n;
        // The object id is turned into an entity name so the erased object can be read with the
        // ordinary entity functions while it is being erased.
        ASSERT_EQ(acdbGetAdsName(n, obj->objectId()), Acad::eOk);
        Chain c(acdbEntGet(n));
        Notified x{erased, c.text(0), c.text(8), L""};
        ads_name sub;
        // Even during the erase, stepping from the insert still reaches its first attribute.
        if (acdbEntNext(n, sub) == RTNORM) {
            Chain s(acdbEntGet(sub));
            if (s.text(0) == L"ATTRIB") x.firstAttribute = s.text(1);
        }
        seen.push_back(x);
        if (changeInside && erased && x.type == L"INSERT") {
            changeInside = false;
            ASSERT_EQ(make(line()), RTNORM);  // a reactor may add
            ads_name first;
            // The first entity in the walk is the test's original line, not the one just made. The
            // new line is appended after the insert, so the original line is the one erased.
            ASSERT_EQ(acdbEntNext(nullptr, first), RTNORM);
            ASSERT_EQ(acdbEntDel(first), RTNORM);  // and erase, notified in turn
        }
    }
};
} // namespace

TEST(EraseNotifications, TheErasedEntityCanBeReadAndTheReactorMayChangeTheDrawing) {
    Working w;
    make_block(L"B");
    ASSERT_EQ(make(line()), RTNORM);
    ASSERT_EQ(make(insert(L"B")), RTNORM);
    ASSERT_EQ(make(attrib(L"att_typ", L"RUR")), RTNORM);
    ASSERT_EQ(make(seqend()), RTNORM);
    ads_name ins;
    ASSERT_EQ(acdbEntLast(ins), RTNORM);
    EraseWatcher watcher;
    w.db->addReactor(&watcher);
    ASSERT_EQ(acdbEntDel(ins), RTNORM);
    // There are two notifications, for the insert and then, nested, for the original line the
    // reactor erased.
    ASSERT_EQ(watcher.seen.size(), 2u);
    EXPECT_TRUE(watcher.seen[0].erased);
    EXPECT_EQ(watcher.seen[0].type, L"INSERT");
    EXPECT_EQ(watcher.seen[0].layer, L"pmrlyrp.A");
    EXPECT_EQ(watcher.seen[0].firstAttribute, L"RUR");
    EXPECT_EQ(watcher.seen[1].type, L"LINE");  // erased from inside the notification
    // Only the reactor's new line is left in the walk.
    EXPECT_EQ(walk_types(), std::vector<std::wstring>{L"LINE"});  // the line the reactor made
    // the call toggles: the insert comes back, notified with the flag off
    ASSERT_EQ(acdbEntDel(ins), RTNORM);
    ASSERT_EQ(watcher.seen.size(), 3u);
    EXPECT_FALSE(watcher.seen[2].erased);
    EXPECT_EQ(walk_types(), (std::vector<std::wstring>{L"INSERT", L"ATTRIB", L"SEQEND", L"LINE"}));
    w.db->removeReactor(&watcher);
    // With the reactor removed, this third call erases the insert again but no notification is
    // recorded.
    ASSERT_EQ(acdbEntDel(ins), RTNORM);
    EXPECT_EQ(watcher.seen.size(), 3u);
}

TEST(EntityData, AnglesAreRadiansInChainsAndDegreesInTheFile) {
    Working w;
    const double pi = 3.14159265358979323846;
    // The angles are given in radians: pi/6 and pi/2.
    ASSERT_EQ(make(acutBuildList(RTDXF0, L"ARC", 10, P0, 40, 2.0, 50, pi / 6, 51, pi / 2, 0)), RTNORM);
    ads_name arc;
    ASSERT_EQ(acdbEntLast(arc), RTNORM);
    Chain c(acdbEntGet(arc));
    EXPECT_NEAR(c.find(50)->resval.rreal, pi / 6, 1e-12);
    std::string text = kanhost::save_dxf_text(*w.db);
    // The file holds degrees, so pi/6 appears as 30 and pi/2 as 90. The find checks only the start
    // of the value line, so "30.0" would also match.
    EXPECT_NE(text.find(" 50\n30"), std::string::npos);
    EXPECT_NE(text.find(" 51\n90"), std::string::npos);
}

TEST(EntityData, EntModChangesNamedGroupsAndKeepsTheRest) {
    Working w;
    ASSERT_EQ(make(acutBuildList(RTDXF0, L"DIMENSION", 8, L"wymiary", 70, 0, 10, P0, 13, P0, 14, P1, 42, 11.18, 0)), RTNORM);
    ads_name dim;
    ASSERT_EQ(acdbEntLast(dim), RTNORM);
    // a full chain as acdbEntGet gives it, with the text override appended
    Chain full(acdbEntGet(dim));
    // Goes to the end of the full chain and appends a group 1 text override. The whole chain is
    // then handed to acdbEntMod, which finds the entity through its group -1.
    resbuf* last = full.rb;
    while (last->rbnext) last = last->rbnext;
    last->rbnext = acutBuildList(1, L"11.20", 0);
    ASSERT_EQ(acdbEntMod(full.rb), RTNORM);
    // a partial chain: only the layer
    Chain partial(acutBuildList(-1, dim, 8, L"nowa", 0));
    ASSERT_EQ(acdbEntMod(partial.rb), RTNORM);
    Chain after(acdbEntGet(dim));
    EXPECT_EQ(after.text(1), L"11.20");
    EXPECT_EQ(after.text(8), L"nowa");
    EXPECT_DOUBLE_EQ(after.find(42)->resval.rreal, 11.18);
    EXPECT_DOUBLE_EQ(after.find(14)->resval.rpoint[0], 10.0);
    // Layer nowa did not exist before. acdbEntMod creates it on first use.
    EXPECT_TRUE(Chain(acdbTblSearch(L"LAYER", L"nowa", 0)).rb != nullptr);  // made on use, like the host does
    Chain wrongType(acutBuildList(-1, dim, RTDXF0, L"LINE", 0));
    // A group 0 that names a different type is refused. Modifying an entity cannot change what it
    // is.
    EXPECT_EQ(acdbEntMod(wrongType.rb), RTREJ);
}

TEST(Tables, LayersWithTrueColourOnOffAndTheWalkOfATable) {
    Working w;
    {
        AcDbLayerTable* t = nullptr;
        ASSERT_EQ(w.db->getLayerTable(t, AcDb::kForWrite), Acad::eOk);
        // The first layer is on with RGB 0x12, 0x34, 0x56. The second is off with 0xFF, 0, 0x80.
        for (auto [name, r, g, b, off] : {std::tuple{L"pmrlyrp.A", 0x12, 0x34, 0x56, false},
                                          std::tuple{L"pmrlyrm.A", 0xFF, 0, 0x80, true}}) {
            auto* rec = new AcDbLayerTableRecord();
            rec->setName(name);
            AcCmColor c;
            c.setRGB((std::uint8_t)r, (std::uint8_t)g, (std::uint8_t)b);
            rec->setColor(c);
            rec->setIsOff(off);
            ASSERT_EQ(t->add(rec), Acad::eOk);
            rec->close();
        }
        auto* dup = new AcDbLayerTableRecord();
        // The name differs from an added one only in case, so the add fails with eDuplicateKey.
        // The record was never added, so the test deletes it itself.
        dup->setName(L"PMRLYRP.a");
        EXPECT_EQ(t->add(dup), Acad::eDuplicateKey);
        delete dup;
        t->close();
    }
    Chain a(acdbTblSearch(L"layer", L"PMRLYRP.A", 0));
    ASSERT_TRUE(a.rb);
    // Group 420 packs the true colour as 0xRRGGBB, so 0x12, 0x34, 0x56 becomes 0x123456. The table
    // name "layer" is found in lower case too.
    EXPECT_EQ(a.find(420)->resval.rlong, 0x123456);
    EXPECT_GT(a.find(62)->resval.rint, 0);
    Chain m(acdbTblSearch(L"LAYER", L"pmrlyrm.A", 0));
    EXPECT_LT(m.find(62)->resval.rint, 0);  // off: negative colour
    std::vector<std::wstring> names;
    // The first call rewinds (1) and later calls continue (0). The walk ends when no chain comes
    // back, giving layer 0 first and then the layers in the order they were added.
    for (int rewind = 1;; rewind = 0) {
        Chain c(acdbTblNext(L"LAYER", rewind));
        if (!c.rb) break;
        names.push_back(c.text(2));
    }
    EXPECT_EQ(names, (std::vector<std::wstring>{L"0", L"pmrlyrp.A", L"pmrlyrm.A"}));
    ads_name rec;
    // Looking up by name ignores case. A missing name returns RTERROR, not an empty result.
    ASSERT_EQ(acdbTblObjName(L"LAYER", L"pmrlyrm.a", rec), RTNORM);
    EXPECT_EQ(type_of(rec), L"LAYER");
    EXPECT_EQ(acdbTblObjName(L"LAYER", L"brak", rec), RTERROR);
    // A new drawing already holds the Standard text style, and it is found under a lower-case
    // name.
    Chain style(acdbTblSearch(L"STYLE", L"standard", 0));
    EXPECT_TRUE(style.rb);
}

TEST(Dictionaries, KeysIgnoreCaseAndEntriesComeInOrder) {
    Working w;
    ads_name nod, d, x1, x2;
    ASSERT_EQ(acdbNamedObjDict(nod), RTNORM);
    // A standalone dictionary with 281=0. It gets its owner from the acdbDictAdd below.
    ASSERT_EQ(acdbEntMakeX(Chain(acutBuildList(RTDXF0, L"DICTIONARY", 100, L"AcDbDictionary", 281, 0, 0)).rb, d), RTNORM);
    ASSERT_EQ(acdbDictAdd(nod, L"pmrntkspec", d), RTNORM);
    ASSERT_EQ(acdbEntMakeX(Chain(acutBuildList(RTDXF0, L"XRECORD", 300, L"pierwszy", 0)).rb, x1), RTNORM);
    ASSERT_EQ(acdbEntMakeX(Chain(acutBuildList(RTDXF0, L"XRECORD", 300, L"drugi", 0)).rb, x2), RTNORM);
    ASSERT_EQ(acdbDictAdd(d, L"Pmr_Ntk1A", x1), RTNORM);
    // The key differs from Pmr_Ntk1A only in case, so it counts as taken and x2 stays ownerless.
    EXPECT_EQ(acdbDictAdd(d, L"PMR_NTK1a", x2), RTERROR);  // the key is taken
    // An object that already has an owning dictionary cannot be added to a second one.
    EXPECT_EQ(acdbDictAdd(nod, L"inny", x1), RTERROR);     // x1 has an owner
    ASSERT_EQ(acdbDictAdd(d, L"pmr_ntk2B", x2), RTNORM);
    Chain found(acdbDictSearch(d, L"pmr_ntk1a", 0));
    ASSERT_TRUE(found.rb);
    EXPECT_EQ(found.text(300), L"pierwszy");
    std::vector<std::wstring> walk;
    // acdbDictNext follows the order in which entries were added, not key order.
    for (int rewind = 1;; rewind = 0) {
        Chain c(acdbDictNext(d, rewind));
        if (!c.rb) break;
        walk.push_back(c.text(300));
    }
    EXPECT_EQ(walk, (std::vector<std::wstring>{L"pierwszy", L"drugi"}));
    // Removal also ignores case. A second removal finds nothing and returns RTERROR.
    EXPECT_EQ(acdbDictRemove(d, L"PMR_NTK1A"), RTNORM);
    EXPECT_EQ(acdbDictRemove(d, L"pmr_ntk1a"), RTERROR);
    EXPECT_EQ(Chain(acdbDictSearch(d, L"pmr_ntk1a", 0)).rb, nullptr);
    // a removed and erased entry is not written; the remaining one is
    ASSERT_EQ(acdbEntDel(x1), RTNORM);
    std::string text = kanhost::save_dxf_text(*w.db);
    EXPECT_EQ(text.find("pierwszy"), std::string::npos);
    EXPECT_NE(text.find("drugi"), std::string::npos);
}

// Entries taken out and put back many times over (as renames move notes):
// every key finds its own object, the walk gives the entries in the
// dictionary's order, a walk that takes out each entry it reaches misses
// none, and the file holds what the model says, in its order.
TEST(Dictionaries, ManyRemovalsAndAdditionsKeepEveryKeyAndTheOrder) {
    Working w;
    ads_name nod, d;
    ASSERT_EQ(acdbNamedObjDict(nod), RTNORM);
    ASSERT_EQ(acdbEntMakeX(Chain(acutBuildList(RTDXF0, L"DICTIONARY", 100, L"AcDbDictionary", 281, 0, 0)).rb, d), RTNORM);
    ASSERT_EQ(acdbDictAdd(nod, L"pmrntkspec", d), RTNORM);
    // model mirrors the expected dictionary order. Each xrecord's group 300 holds its own key, so
    // a search can prove it found the right object.
    std::vector<std::wstring> model;  // keys in the dictionary's order; each xrecord holds its key
    const auto add = [&](const std::wstring& key) {
        ads_name x;
        // The record is made without an owner and then added under key. model only grows when both
        // calls succeed.
        ASSERT_EQ(acdbEntMakeX(Chain(acutBuildList(RTDXF0, L"XRECORD", 300, key.c_str(), 0)).rb, x), RTNORM);
        ASSERT_EQ(acdbDictAdd(d, key.c_str(), x), RTNORM) << winport::wide_to_utf8(key);
        model.push_back(key);
    };
    // 300 keys, k0 to k299, added in numeric order.
    for (int i = 0; i < 300; ++i) add(L"k" + std::to_wstring(i));
    ASSERT_TRUE(Chain(acdbDictSearch(d, L"K0", 0)).rb);  // the index is made
    // every third key renamed (taken out, added under a new key at the end),
    // the case of the key given otherwise than it was stored
    for (int i = 0; i < 300; i += 3) {
        const std::wstring key = L"k" + std::to_wstring(i);
        ASSERT_EQ(acdbDictRemove(d, (L"K" + std::to_wstring(i)).c_str()), RTNORM);
        model.erase(std::find(model.begin(), model.end(), key));
        add(L"n" + std::to_wstring(i));
    }
    // Every key still listed must lead to the xrecord that holds that same key.
    for (const std::wstring& key : model) {
        Chain found(acdbDictSearch(d, key.c_str(), 0));
        ASSERT_TRUE(found.rb) << winport::wide_to_utf8(key);
        EXPECT_EQ(found.text(300), key);
    }
    for (int i = 0; i < 300; i += 3)
        EXPECT_EQ(Chain(acdbDictSearch(d, (L"k" + std::to_wstring(i)).c_str(), 0)).rb, nullptr) << i;
    // The keys acdbDictNext reaches; with `remove`, every other one it
    // reaches is taken out as the walk goes (those left into kept).
    const auto walk = [&](bool remove, std::vector<std::wstring>* kept) {
        std::vector<std::wstring> reached;
        for (int rewind = 1;; rewind = 0) {
            Chain c(acdbDictNext(d, rewind));
            if (!c.rb) break;
            const std::wstring key = c.text(300);
            if (remove && reached.size() % 2 == 0)
                EXPECT_EQ(acdbDictRemove(d, key.c_str()), RTNORM) << winport::wide_to_utf8(key);
            else if (kept)
                kept->push_back(key);
            reached.push_back(key);
        }
        return reached;
    };
    EXPECT_EQ(walk(false, nullptr), model);
    std::vector<std::wstring> kept;
    // Removing the entry just reached must not make the walk skip the next one, so the full key
    // list is still reached.
    EXPECT_EQ(walk(true, &kept), model);
    // A fresh walk afterwards sees exactly the 150 kept keys in their order.
    EXPECT_EQ(walk(false, nullptr), kept);
    // the file: the kept entries' keys (group 3 of the dictionary) in order
    std::string text = kanhost::save_dxf_text(*w.db);
    std::size_t at = 0;
    for (const std::wstring& key : kept) {
        // Dictionary keys are written as group 3 lines. Matching whole lines keeps k1 from
        // matching k10. Starting each search just past the last match makes the keys appear in
        // kept order.
        const std::size_t found = text.find("\n  3\n" + winport::wide_to_utf8(key) + "\n", at);
        ASSERT_NE(found, std::string::npos) << winport::wide_to_utf8(key);
        at = found + 1;
    }
}

// Every value class through an xrecord: chain -> record -> file -> record -> chain.
TEST(Xrecords, EveryValueClassSurvivesTheFile) {
    Working w;
    ads_name target;
    ASSERT_EQ(make(line()), RTNORM);
    ASSERT_EQ(acdbEntLast(target), RTNORM);
    // The z of 1e-9 and the real 0.1 below are checked for exact equality after the file, so the
    // writer must print reals with enough digits to read back bit for bit.
    ads_point pt = {1.5, -2.5, 1e-9};
    // The binary value includes a zero byte and a byte above 0x7F, so it cannot be handled as
    // text.
    char bytes[] = {0, 1, (char)0xFE, 0x7F};
    ads_binary bin{4, bytes};
    std::wstring longText(20000, L'ą');
    // One value per class: text, int16 -7, int32, int64 2^40, real, point, boolean, binary, entity
    // reference, long text and an extended-data int32.
    Chain data(acutBuildList(1, L"tekst", 70, -7, 90, 2000000000, 160, (std::int64_t)1 << 40, 40, 0.1, 10, pt,
                             290, 1, 310, &bin, 330, target, 300, longText.c_str(), 1071, 77, 0));
    ASSERT_TRUE(data.rb);
    AcDbObjectId id;
    {
        AcDbDictionary* nod = nullptr;
        ASSERT_EQ(w.db->getNamedObjectsDictionary(nod, AcDb::kForWrite), Acad::eOk);
        auto* x = new AcDbXrecord();
        ASSERT_EQ(x->setFromRbChain(*data.rb), Acad::eOk);
        // The key is stored in lower case and later read back as PM_JEDNOSTKA, which checks that
        // the case-insensitive lookup survives the file.
        ASSERT_EQ(nod->setAt(L"pm_jednostka", x, id), Acad::eOk);
        x->close();
        nod->close();
    }
    std::string text = kanhost::save_dxf_text(*w.db);
    // The text is reloaded into a second drawing, and every check below reads that copy.
    Working back(kanhost::load_dxf_text(text));
    ASSERT_TRUE(back.db) << winport::wide_to_utf8(kanhost::last_error());
    AcDbDictionary* nod = nullptr;
    ASSERT_EQ(back.db->getNamedObjectsDictionary(nod, AcDb::kForRead), Acad::eOk);
    AcDbObject* obj = nullptr;
    ASSERT_EQ(nod->getAt(L"PM_JEDNOSTKA", obj, AcDb::kForRead), Acad::eOk);
    nod->close();
    auto* x = dynamic_cast<AcDbXrecord*>(obj);
    ASSERT_TRUE(x);
    resbuf* got = nullptr;
    ASSERT_EQ(x->rbChain(&got), Acad::eOk);
    x->close();
    Chain g(got);
    std::vector<short> codes;
    for (resbuf* p = g.rb; p; p = p->rbnext) codes.push_back(p->restype);
    // The group codes come back in the order they were given, each with the value class listed in
    // the checks that follow.
    EXPECT_EQ(codes, (std::vector<short>{1, 70, 90, 160, 40, 10, 290, 310, 330, 300, 1071}));
    EXPECT_EQ(g.text(1), L"tekst");
    EXPECT_EQ(g.find(70)->resval.rint, -7);
    EXPECT_EQ(g.find(90)->resval.rlong, 2000000000);
    EXPECT_EQ(g.find(160)->resval.mnInt64, (std::int64_t)1 << 40);
    EXPECT_EQ(g.find(40)->resval.rreal, 0.1);
    EXPECT_EQ(g.find(10)->resval.rpoint[2], 1e-9);
    EXPECT_EQ(g.find(290)->resval.rint, 1);
    ASSERT_EQ(g.find(310)->resval.rbinary.clen, 4);
    EXPECT_EQ(std::string(g.find(310)->resval.rbinary.buf, 4), std::string(bytes, 4));
    // The reference to the line is written as a handle and turned back into an entity name that
    // resolves to the line.
    EXPECT_EQ(type_of(g.find(330)->resval.rlname), L"LINE");  // a reference is an entity name again
    EXPECT_EQ(g.text(300), longText);
    EXPECT_EQ(g.find(1071)->resval.rlong, 77);
}

TEST(ResultBuffers, BuildListTypesTheValuesByTheGroupCodeTable) {
    ads_name n = {7, 9};
    ads_point p = {1, 2, 3};
    // Nothing in the list says what type each value is. acutBuildList picks it from the code: text
    // for 0, -4 and 2, short for 62, long for 90, real for 40, point for 10, entity name for -1.
    Chain c(acutBuildList(RTDXF0, L"INSERT", -4, L"<OR", 2, L"tiv_*", 62, 3, 90, 70000, 40, 2.5, 10, p, -1, n,
                          RTPOINT, p, RTLB, RTSTR, L"x", RTLE, 66, 1, 0));
    ASSERT_TRUE(c.rb);
    std::vector<short> types;
    for (resbuf* r = c.rb; r; r = r->rbnext) types.push_back(r->restype);
    // RTLB and RTLE are list markers and carry no value. RTSTR takes the text between them.
    EXPECT_EQ(types, (std::vector<short>{RTDXF0, -4, 2, 62, 90, 40, 10, -1, RTPOINT, RTLB, RTSTR, RTLE, 66}));
    EXPECT_EQ(c.text(RTDXF0), L"INSERT");
    EXPECT_EQ(c.find(62)->resval.rint, 3);
    EXPECT_EQ(c.find(90)->resval.rlong, 70000);
    // The name {7, 9} is copied as plain data and need not point to anything.
    EXPECT_EQ(c.find(-1)->resval.rlname[1], 9);
    EXPECT_EQ(c.find(RTPOINT)->resval.rpoint[2], 0.0);  // a 2D point has no z
    // A code with no type in the table makes the whole build fail with nullptr.
    EXPECT_EQ(acutBuildList(4999, 1, 0), nullptr);      // no such type
    struct Row {
        int code;
        kanhost::ValueKind kind;
    };
    // Handle codes such as 5, 105 and 1005 are their own kind, separate from entity references
    // like 330 and 340. Code 1072 has no kind at all.
    for (Row r : {Row{0, kanhost::ValueKind::text}, Row{5, kanhost::ValueKind::handle}, Row{10, kanhost::ValueKind::point},
                  Row{38, kanhost::ValueKind::real}, Row{62, kanhost::ValueKind::int16}, Row{90, kanhost::ValueKind::int32},
                  Row{105, kanhost::ValueKind::handle}, Row{160, kanhost::ValueKind::int64}, Row{290, kanhost::ValueKind::boolean},
                  Row{310, kanhost::ValueKind::binary}, Row{330, kanhost::ValueKind::ename}, Row{340, kanhost::ValueKind::ename},
                  Row{420, kanhost::ValueKind::int32}, Row{1005, kanhost::ValueKind::handle}, Row{1071, kanhost::ValueKind::int32},
                  Row{1072, kanhost::ValueKind::none}})
        EXPECT_EQ(kanhost::group_value_kind(r.code), r.kind) << r.code;
}

TEST(EntityData, ValuesThatDoNotFitTheirGroupAreRefused) {
    Working w;
    double nan = std::nan("");
    ads_point bad = {nan, 0, 0};
    // A NaN coordinate is refused even though the group is present.
    EXPECT_EQ(make(acutBuildList(RTDXF0, L"LINE", 10, bad, 11, P1, 0)), RTREJ);
    EXPECT_EQ(make(acutBuildList(RTDXF0, L"LINE", 10, P0, 0)), RTREJ);  // no end point
    // A missing text style is refused, unlike layers, which are created on use.
    EXPECT_EQ(make(acutBuildList(RTDXF0, L"TEXT", 10, P0, 40, 1.0, 1, L"x", 7, L"brak stylu", 0)), RTREJ);
    ads_name foreign = {999999, 1};
    // An entity name that does not belong to this drawing is refused as a reference.
    EXPECT_EQ(make(acutBuildList(RTDXF0, L"XRECORD", 330, foreign, 0)), RTREJ);
    // None of the four refusals leaves an entity in the walk.
    EXPECT_EQ(walk_types(), std::vector<std::wstring>{});
}

TEST(HostHelpers, CopyGivesNewHandlesAndDefineBlockMovesEntitiesIntoTheDefinition) {
    Working w;
    make_block(L"B");
    ASSERT_EQ(make(insert(L"B")), RTNORM);
    ASSERT_EQ(make(attrib(L"att_nazwa", L"a")), RTNORM);
    ASSERT_EQ(make(seqend()), RTNORM);
    AcDbObjectId src = w.db->lastEntity();
    // copyEntity copies the insert together with its ATTRIB and SEQEND. The copy gets a new handle
    // and its sub-entities point back to it.
    AcDbObjectId copy = w.db->copyEntity(src);
    ASSERT_FALSE(copy.isNull());
    EXPECT_NE(copy.handle(), src.handle());
    AcDbObjectIdArray subs = w.db->subEntities(copy);
    ASSERT_EQ(subs.size(), 2u);
    EXPECT_EQ(w.db->parentOf(subs[0]), copy);
    EXPECT_EQ(walk_types(), (std::vector<std::wstring>{L"INSERT", L"ATTRIB", L"SEQEND", L"INSERT", L"ATTRIB", L"SEQEND"}));
    ASSERT_EQ(make(line()), RTNORM);
    AcDbObjectId l = w.db->lastEntity();
    // "b" clashes with block B because names ignore case, so the line stays in model space.
    EXPECT_EQ(w.db->defineBlock(L"b", AcGePoint3d(), {l}), Acad::eDuplicateKey);
    AcDbObjectId rec;
    // Moves the line into a new block with base point (1,2,0). Model space keeps only the two
    // inserts.
    ASSERT_EQ(w.db->defineBlock(L"nowy", AcGePoint3d(1, 2, 0), {l}, &rec), Acad::eOk);
    EXPECT_EQ(w.db->blockEntities(rec), AcDbObjectIdArray{l});
    EXPECT_EQ(w.db->modelSpaceEntities().size(), 2u);
    Chain blk(acdbTblSearch(L"BLOCK", L"NOWY", 0));
    ASSERT_TRUE(blk.rb);
    EXPECT_EQ(blk.find(10)->resval.rpoint[1], 2.0);
    ads_name firstInBlock;
    ASSERT_EQ(acdbGetAdsName(firstInBlock, l), Acad::eOk);
    // Group -2 of the block record names its first entity, which is the moved line under the same
    // entity name.
    EXPECT_TRUE(ads_name_equal(blk.find(-2)->resval.rlname, firstInBlock));
}

TEST(Ids, EntityNamesAndObjectIdsConvertAndNamesOfAClosedDrawingAreRefused) {
    ads_name n;
    AcDbObjectId id;
    {
        Working w;
        ASSERT_EQ(make(line()), RTNORM);
        ASSERT_EQ(acdbEntLast(n), RTNORM);
        // The entity name, the object id and the handle text from group 5 all lead to the same
        // entity.
        ASSERT_EQ(acdbGetObjectId(id, n), Acad::eOk);
        ads_name back;
        ASSERT_EQ(acdbGetAdsName(back, id), Acad::eOk);
        EXPECT_TRUE(ads_name_equal(back, n));
        ads_name h;
        Chain c(acdbEntGet(n));
        ASSERT_EQ(acdbHandEnt(c.text(5).c_str(), h), RTNORM);
        EXPECT_TRUE(ads_name_equal(h, n));
    }
    // Once w is destroyed, a new drawing is opened. The old name and id must not resolve in it.
    Working other;
    EXPECT_EQ(acdbEntGet(n), nullptr);
    EXPECT_FALSE(id.isValid());
    EXPECT_EQ(acdbGetObjectId(id, n), Acad::eInvalidAdsName);
}

TEST(Polylines, VerticesKeepTheirBulgesInOrderAndTheCountFollows) {
    Working w;
    ads_point a = {0, 0, 0}, b = {4, 0, 0}, c = {4, 3, 0};
    // 70=129 is 1 + 128: closed, plus linetype generation. Vertex a has bulge 0.5, b has none, c
    // has -1.
    ASSERT_EQ(make(acutBuildList(RTDXF0, L"LWPOLYLINE", 8, L"0", 70, 129, 10, a, 42, 0.5, 10, b, 10, c, 42, -1.0, 0)),
              RTNORM);
    ads_name e;
    ASSERT_EQ(acdbEntLast(e), RTNORM);
    Chain data(acdbEntGet(e));
    // The vertex count in group 90 is computed by the host. The input list never gave one.
    EXPECT_EQ(data.find(90)->resval.rlong, 3);
    EXPECT_EQ(data.find(70)->resval.rint & 1, 1);  // 129: closed with linetype generation
    std::vector<std::pair<short, double>> run;
    for (resbuf* p = data.rb; p; p = p->rbnext)
        if (p->restype == 10 || p->restype == 42)
            run.emplace_back(p->restype, p->restype == 10 ? p->resval.rpoint[0] : p->resval.rreal);
    // A bulge is given right after its own vertex. Vertex b's zero bulge is not written at all, so
    // the two x=4 vertices come out back to back.
    EXPECT_EQ(run, (std::vector<std::pair<short, double>>{{10, 0}, {42, 0.5}, {10, 4}, {10, 4}, {42, -1.0}}));
    // the object view reads the same vertices and adds one in the middle
    AcDbObjectId id;
    ASSERT_EQ(acdbGetObjectId(id, e), Acad::eOk);
    AcDbPolyline* pl = nullptr;
    // The same entity seen as an object shows the same vertices. It is closed again before the
    // chain is read, so acdbEntGet sees the added vertex.
    ASSERT_EQ(acdbOpenObject(pl, id, AcDb::kForWrite), Acad::eOk);
    EXPECT_TRUE(pl->isClosed());
    double bulge = 0;
    ASSERT_EQ(pl->getBulgeAt(2, bulge), Acad::eOk);
    EXPECT_EQ(bulge, -1.0);
    // Adding at index 1 puts (2,-1) between a and b. The count becomes 4 and vertex 0 keeps its
    // 0.5 bulge.
    ASSERT_EQ(pl->addVertexAt(1, AcGePoint2d(2, -1), 0.25), Acad::eOk);
    pl->close();
    Chain after(acdbEntGet(e));
    EXPECT_EQ(after.find(90)->resval.rlong, 4);
    AcDbPolyline* check = nullptr;
    ASSERT_EQ(acdbOpenObject(check, id, AcDb::kForRead), Acad::eOk);
    AcGePoint2d p;
    ASSERT_EQ(check->getPointAt(1, p), Acad::eOk);
    EXPECT_EQ(p.x, 2.0);
    ASSERT_EQ(check->getBulgeAt(1, bulge), Acad::eOk);
    EXPECT_EQ(bulge, 0.25);
    ASSERT_EQ(check->getBulgeAt(0, bulge), Acad::eOk);
    EXPECT_EQ(bulge, 0.5);
    AcDbHatch* notHatch = nullptr;
    // Opening the polyline as a different class fails with eWrongObjectType instead of handing
    // back a miscast pointer.
    EXPECT_EQ(acdbOpenObject(notHatch, id, AcDb::kForRead), Acad::eWrongObjectType);
    check->close();
}

TEST(Tables, ARenamedLayerTakesItsEntitiesAlongAndStylesAndViewsAreRecords) {
    Working w;
    ASSERT_EQ(make(acutBuildList(RTDXF0, L"LINE", 8, L"pmrlyrp.stara", 10, P0, 11, P1, 0)), RTNORM);
    {
        AcDbLayerTable* t = nullptr;
        ASSERT_EQ(w.db->getLayerTable(t, AcDb::kForRead), Acad::eOk);
        AcDbLayerTableRecord* rec = nullptr;
        // The record is found by its name in upper case. Renaming it is enough to change every
        // entity that uses it.
        ASSERT_EQ(t->getAt(L"PMRLYRP.STARA", rec, AcDb::kForWrite), Acad::eOk);
        t->close();
        rec->setName(L"pmrlyrp.nowa");
        AcCmColor c;
        c.setRGB(1, 2, 3);
        rec->setColor(c);
        rec->close();
    }
    ads_name e;
    ASSERT_EQ(acdbEntLast(e), RTNORM);
    // The line's group 8 now reads the new name, so the entity follows the record rather than a
    // copy of the old name.
    EXPECT_EQ(Chain(acdbEntGet(e)).text(8), L"pmrlyrp.nowa");
    EXPECT_EQ(Chain(acdbTblSearch(L"LAYER", L"pmrlyrp.stara", 0)).rb, nullptr);
    Chain renamed(acdbTblSearch(L"LAYER", L"pmrlyrp.nowa", 0));
    ASSERT_TRUE(renamed.rb);
    EXPECT_EQ(renamed.find(420)->resval.rlong, 0x010203);

    kanhost::Tags style{kanhost::Tag::text(2, L"Opisy"), kanhost::Tag::real(40, 0.0), kanhost::Tag::text(3, L"arial.ttf")};
    // A second record with the same name gives a null id and adds nothing.
    ASSERT_FALSE(w.db->addTableRecord(L"STYLE", style).isNull());
    EXPECT_TRUE(w.db->addTableRecord(L"STYLE", style).isNull());  // taken
    // The VIEW record's point 10 holds (5,6,0), and its group 40 is checked as 60.
    kanhost::Tags view{kanhost::Tag::text(2, L"Kantemor_view"), kanhost::Tag::point(10, 5, 6, 0, 2),
                       kanhost::Tag::real(40, 60.0)};
    ASSERT_FALSE(w.db->addTableRecord(L"VIEW", view).isNull());
    Chain v(acdbTblSearch(L"VIEW", L"kantemor_view", 0));
    ASSERT_TRUE(v.rb);
    EXPECT_EQ(v.find(10)->resval.rpoint[1], 6.0);
    EXPECT_EQ(v.find(40)->resval.rreal, 60.0);
    std::vector<std::wstring> styles;
    for (int rewind = 1;; rewind = 0) {
        Chain c(acdbTblNext(L"STYLE", rewind));
        if (!c.rb) break;
        styles.push_back(c.text(2));
    }
    // The walk gives the built-in Standard first, then the added style.
    EXPECT_EQ(styles, (std::vector<std::wstring>{L"Standard", L"Opisy"}));
    // what the file keeps reads back the same
    Working back(kanhost::load_dxf_text(kanhost::save_dxf_text(*w.db)));
    ASSERT_TRUE(back.db);
    EXPECT_TRUE(Chain(acdbTblSearch(L"VIEW", L"Kantemor_view", 0)).rb != nullptr);
    EXPECT_EQ(Chain(acdbTblSearch(L"LAYER", L"pmrlyrp.nowa", 0)).find(420)->resval.rlong, 0x010203);
}

TEST(DrawOrder, BringToFrontIsKeptInTheFile) {
    Working w;
    for (int i = 0; i < 3; ++i) ASSERT_EQ(make(line()), RTNORM);
    AcDbObjectIdArray ids = w.db->modelSpaceEntities();
    ASSERT_EQ(ids.size(), 3u);
    // Opens model space and its draw-order table (created if missing), optionally brings target to
    // the front, and returns the full order. With move false it only reads.
    auto front = [](AcDbDatabase& db, AcDbObjectId target, bool move) {
        AcDbBlockTableRecord* ms = nullptr;
        EXPECT_EQ(acdbOpenObject(ms, db.modelSpaceId(), AcDb::kForWrite), Acad::eOk);
        AcDbSortentsTable* t = nullptr;
        EXPECT_EQ(ms->getSortentsTable(t, AcDb::kForWrite, true), Acad::eOk);
        if (move) {
            EXPECT_EQ(t->moveToTop({target}), Acad::eOk);
        }
        AcDbObjectIdArray order;
        t->getFullDrawOrder(order);
        t->close();
        ms->close();
        return order;
    };
    AcDbObjectIdArray order = front(*w.db, ids[0], true);
    // moveToTop puts the line last in the order, so it is drawn over the other two.
    EXPECT_EQ(order, (AcDbObjectIdArray{ids[1], ids[2], ids[0]}));
    std::vector<kanhost::Handle> handles;
    // Handles are compared rather than ids, because the reloaded drawing gives its objects new ids
    // while the handles stay the same.
    for (const AcDbObjectId& id : order) handles.push_back(id.handle());
    Working back(kanhost::load_dxf_text(kanhost::save_dxf_text(*w.db)));
    ASSERT_TRUE(back.db) << winport::wide_to_utf8(kanhost::last_error());
    std::vector<kanhost::Handle> reread;
    // A null id with move false just reads the order that the reloaded file kept.
    for (const AcDbObjectId& id : front(*back.db, AcDbObjectId(), false)) reread.push_back(id.handle());
    EXPECT_EQ(reread, handles);
}
