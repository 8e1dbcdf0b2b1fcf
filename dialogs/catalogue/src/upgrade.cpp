/*
 * Reads the catalogue's version, and carries the rows a user made in their copy of the catalogue
 * into a new copy. tables() describes each catalogue table; read_rows loads one into a map from
 * key to row, and carry_table compares the maps of the base catalogue (when given), of the user's
 * copy and of the new catalogue to add, update or delete rows in the new one. Added rows take
 * fresh numbers from their table's generator, and one Renumbering, shared across tables, points
 * later rows at those numbers. carry_user_rows runs every table in one transaction on the new
 * catalogue, committed at the end.
 */
#include "kancatalog/upgrade.h"

#include <map>
#include <tuple>

#include "winport/cp1250.h"

namespace kancatalog {

std::optional<std::string> catalogue_version(const ConnectionParams& params)
{
    // Read-only and rolled back: asking for the version changes nothing.
    Database db(params, TransactionKind::read_only);
    db.set_end_action(EndAction::rollback);
    // Looks the table up first, so a catalogue without WERSJA_KATALOGU yields nullopt instead of a
    // failing SELECT.
    Statement has(db, "SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME='WERSJA_KATALOGU'");
    has.execute();
    const bool table = has.fetch() && has.as_int(size_t{0}) > 0;
    has.close();
    if (!table)
        return std::nullopt;
    Statement q(db, "SELECT WERSJA FROM WERSJA_KATALOGU");
    q.execute();
    std::optional<std::string> version;
    // Only the first row counts; no row or a NULL WERSJA also yields nullopt.
    if (q.fetch() && !q.is_null(size_t{0}))
        version = q.as_text(size_t{0});
    q.close();
    return version;
}

namespace {

// Picks the getter in read_rows and the setter in bind for a column; bytes are kept in Value::s
// just as text is.
enum class Kind { integer, real, text, bytes };

struct Column {
    const char* name;
    Kind kind;
};

// A NULL value keeps its defaults, since read_rows skips it. == takes any two NULLs as equal, and
// < orders by the null flag first, so non-NULL values sort before NULLs.
struct Value {
    bool null = true;
    std::int64_t i = 0;
    double d = 0;
    std::string s;
    bool operator==(const Value& o) const
    {
        return null == o.null && (null || (i == o.i && d == o.d && s == o.s));
    }
    bool operator!=(const Value& o) const { return !(*this == o); }
    bool operator<(const Value& o) const { return std::tie(null, i, d, s) < std::tie(o.null, o.i, o.d, o.s); }
};
using Row = std::vector<Value>;

// Rows referring to rows of their own kind, whose numbers change when they
// are carried.
enum class Refs { none, coefficient_group, profile_number, profile_links };

struct Table {
    const char* name;
    const char* label;  // for the user
    std::vector<Column> columns;
    size_t key;            // the first `key` columns know a row; 0: the whole row
    const char* generator; // draws column 0 of a row the user added; none: the key stays
    int shown;             // the column that names a row to the user; -1: none
    Refs refs;
};

// Every table of the catalogue, in an order that puts the rows referred to
// before the rows referring to them.
const std::vector<Table>& tables()
{
    using K = Kind;
    // Built on the first call. TEKSTY comes before PROFILES, whose OWN names a TEKSTY.ID, and
    // PROFILES before CON, so that CON's references find the new profile numbers already recorded
    // in the Renumbering.
    static const std::vector<Table> all = {
        {"TEKSTY", "typy profili", {{"ID", K::integer}, {"TEKST", K::text}}, 1, nullptr, 1, Refs::none},
        {"ODL", "jednostki długości", {{"ID", K::integer}, {"JEDNOSTKA", K::text}, {"MUL", K::real}}, 1, nullptr, 1,
         Refs::none},
        {"JEDNOSTKI", "jednostki", {{"NAZWA", K::text}}, 0, nullptr, 0, Refs::none},
        {"PARAM_DOD", "uwagi standardowe", {{"TYP_SDS", K::text}, {"NOTE", K::text}}, 0, nullptr, 1, Refs::none},
        {"SZEROKOSCI", "szerokości wykopów",
         {{"SREDNICA", K::text}, {"NIEUM_ZEL", K::real}, {"UM_ZEL", K::real}, {"NIEUM_KAM", K::real},
          {"UM_KAM", K::real}},
         1, nullptr, 0, Refs::none},
        {"RODZAJ_RURY", "rodzaje rur",
         {{"ID", K::integer}, {"RODZAJ", K::text}, {"RODZAJ_WYKOPU", K::integer}, {"WBUDOWANY", K::integer}}, 1,
         "RODZAJ_RURY_GEN", 1, Refs::none},
        {"WSPOL", "współczynniki nachylenia",
         {{"ID", K::integer}, {"ID_NAD", K::integer}, {"TEKST", K::text}, {"B_TA", K::real}}, 1, "WSP_GEN", 2,
         Refs::coefficient_group},
        {"PROFILES", "profile użytkownika",
         {{"ID", K::integer}, {"ID2", K::integer}, {"WERSJA", K::integer}, {"OWN", K::integer}, {"KOD", K::text},
          {"OPIS", K::text}, {"JEDNOSTKA", K::text}, {"CENA", K::real}, {"WARTOSC", K::real}, {"OBRAZ", K::bytes}},
         1, "GEN_AAA", 4, Refs::profile_number},
        {"CON", "powiązania profili",
         {{"ID", K::integer}, {"IDNAD", K::integer}, {"IDPOD", K::integer}, {"OWNPOD", K::integer},
          {"OWNNAD", K::integer}, {"REQUIRED", K::real}},
         1, "NEW_CON", -1, Refs::profile_links},
    };
    return all;
}

// The rows the schema itself marks as the user's.
bool marked_as_users(const Table& t, const Row& r)
{
    // Indexes follow the column lists in tables(): WBUDOWANY is column 3 of RODZAJ_RURY, OWN
    // column 3 of PROFILES, and OWNNAD column 4 of CON.
    const std::string name = t.name;
    if (name == "RODZAJ_RURY")
        return !r[3].null && r[3].i == 0;  // WBUDOWANY
    if (name == "PROFILES")
        return !r[3].null && r[3].i == 1;  // OWN
    if (name == "CON")
        return !r[4].null && r[4].i == 1;  // OWNNAD
    return false;
}

using Rows = std::map<Row, Row>;  // by key

Row key_of(const Table& t, const Row& r)
{
    // A PROFILES row (key 1) gives a one-value Row holding its ID; a JEDNOSTKI row (key 0) is its
    // own key, so identical rows fall together into one.
    return t.key == 0 ? r : Row(r.begin(), r.begin() + static_cast<std::ptrdiff_t>(t.key));
}

Rows read_rows(Database& db, const Table& t)
{
    std::string sql = "SELECT ";
    for (size_t c = 0; c < t.columns.size(); ++c)
        sql += (c ? ", " : "") + std::string(t.columns[c].name);
    sql += " FROM " + std::string(t.name);
    Statement q(db, sql);
    q.execute();
    Rows rows;
    while (q.fetch()) {
        Row r(t.columns.size());
        for (size_t c = 0; c < t.columns.size(); ++c) {
            Value& v = r[c];
            v.null = q.is_null(c);
            if (v.null)
                continue;
            switch (t.columns[c].kind) {
            case Kind::integer: v.i = q.as_int(c); break;
            case Kind::real: v.d = q.as_double(c); break;
            case Kind::text: v.s = q.as_text(c); break;
            case Kind::bytes: v.s = q.as_bytes(c); break;
            }
        }
        // For a key fetched twice, emplace keeps the first row.
        rows.emplace(key_of(t, r), std::move(r));
    }
    return rows;
}

void bind(Parameter& p, Kind kind, const Value& v)
{
    // NULL is bound as NULL whatever the column's kind.
    if (v.null) {
        p.set_null();
        return;
    }
    switch (kind) {
    case Kind::integer: p.set_int(v.i); break;
    case Kind::real: p.set_double(v.d); break;
    case Kind::text: p.set_text(v.s); break;
    case Kind::bytes: p.set_bytes(v.s); break;
    }
}

// "c0 IS NOT DISTINCT FROM ? AND ..." over the key (the whole row for a
// table without one, but never a BLOB).
std::string key_condition(const Table& t)
{
    std::string where;
    const size_t n = t.key == 0 ? t.columns.size() : t.key;
    // IS NOT DISTINCT FROM lets a NULL key column match a stored NULL, where = would match
    // nothing.
    for (size_t c = 0; c < n; ++c)
        where += (c ? " AND " : "") + std::string(t.columns[c].name) + " IS NOT DISTINCT FROM ?";
    return where;
}

void bind_key(Statement& s, size_t first, const Table& t, const Row& r)
{
    const size_t n = t.key == 0 ? t.columns.size() : t.key;
    for (size_t c = 0; c < n; ++c)
        bind(s.param(first + c), t.columns[c].kind, r[c]);
}

void insert_row(Database& db, const Table& t, const Row& r)
{
    std::string sql = "INSERT INTO " + std::string(t.name) + " (";
    std::string marks;
    for (size_t c = 0; c < t.columns.size(); ++c) {
        sql += (c ? ", " : "") + std::string(t.columns[c].name);
        marks += c ? ", ?" : "?";
    }
    Statement s(db, sql + ") VALUES (" + marks + ")");
    for (size_t c = 0; c < t.columns.size(); ++c)
        bind(s.param(c), t.columns[c].kind, r[c]);
    s.execute();
}

void update_row(Database& db, const Table& t, const Row& r)
{
    std::string sql = "UPDATE " + std::string(t.name) + " SET ";
    // For a key-0 table the key is the whole row, so a user row found in the base always equals it
    // and carry_table never updates it; a change there shows as a removal and an addition.
    for (size_t c = t.key; c < t.columns.size(); ++c)
        sql += (c > t.key ? ", " : "") + std::string(t.columns[c].name) + " = ?";
    Statement s(db, sql + " WHERE " + key_condition(t));
    for (size_t c = t.key; c < t.columns.size(); ++c)
        bind(s.param(c - t.key), t.columns[c].kind, r[c]);
    // SET values take the parameters from 0 and the key follows them: for PROFILES, nine SET
    // values take 0 to 8 and ID takes 9.
    bind_key(s, t.columns.size() - t.key, t, r);
    s.execute();
}

void delete_row(Database& db, const Table& t, const Row& r)
{
    Statement s(db, "DELETE FROM " + std::string(t.name) + " WHERE " + key_condition(t));
    bind_key(s, 0, t, r);
    s.execute();
}

// A row the new catalogue will not take (a name it holds already, a key
// it has): its own row stays.
bool refused_by_the_new_rows(const DatabaseError& e)
{
    // These three codes are taken as the new catalogue turning the row away; any other error is
    // rethrown by attempt.
    return e.sql_code() == -803 || e.sql_code() == -530 || e.sql_code() == -625;
}

std::string shown_name(const Table& t, const Row& r)
{
    if (t.shown < 0 || r[static_cast<size_t>(t.shown)].null)
        return std::string();
    // Names are held in cp1250 and converted for the message; an empty result is left out of every
    // list.
    return winport::cp1250_to_utf8(r[static_cast<size_t>(t.shown)].s);
}

// The numbers given to the rows the user added, by their old numbers.
struct Renumbering {
    std::map<std::int64_t, std::int64_t> coefficients;                       // WSPOL.ID
    std::map<std::pair<std::int64_t, std::int64_t>, std::int64_t> profiles;  // (ID2, OWN) -> ID2
};

// Gives an added row its new number and points its references at the new
// numbers; false when it refers to a row of the user's that was not carried.
bool renumber(Database& db, const Table& t, Row& r, Renumbering& map, const Rows& target_rows)
{
    // Kept to record which old number the new one replaces.
    const std::int64_t old_id = r[0].i;
    r[0].null = false;
    // Column 0 always takes the generator's next value in the target, whatever its old number was.
    r[0].i = db.generator(t.generator, 1);
    switch (t.refs) {
    case Refs::none: break;
    case Refs::coefficient_group: {
        map.coefficients[old_id] = r[0].i;
        const std::int64_t parent = r[1].i;
        // A parent renumbered earlier in this run is followed to its new ID. A parent still held
        // by the new catalogue under the same ID, or 0, keeps its value.
        if (const auto m = map.coefficients.find(parent); m != map.coefficients.end())
            r[1].i = m->second;
        else if (parent != 0 && target_rows.count(Row{r[1]}) == 0)
            r[1].i = 0;  // its group is gone from the new catalogue: under the root
        break;
    }
    case Refs::profile_number: {
        const std::int64_t old_number = r[1].i;
        // A row whose ID2 is its own ID is given its new ID as ID2 too: ID 7, ID2 7 drawn as 120
        // becomes 120 and 120, and (7, OWN) maps to 120. Any other ID2 is kept and maps to itself.
        if (old_number == old_id)
            r[1].i = r[0].i;
        map.profiles[{old_number, r[3].i}] = r[1].i;
        break;
    }
    case Refs::profile_links:
        // Pairs of column indexes: (IDNAD, OWNNAD) and (IDPOD, OWNPOD). An end not in the map
        // keeps its number when its owner is not 1; an end with owner 1 that was not carried drops
        // the whole link.
        for (const auto& [number, owner] : {std::pair<size_t, size_t>{1, 4}, std::pair<size_t, size_t>{2, 3}}) {
            const auto m = map.profiles.find({r[number].i, r[owner].i});
            if (m != map.profiles.end())
                r[number].i = m->second;
            else if (r[owner].i == 1)
                return false;
        }
        break;
    }
    return true;
}

void carry_table(const Table& t, const Rows* base, Database& user, Database& target, Renumbering& map,
                 CarriedRows& out)
{
    // With no base the empty map stands in, so every user row takes the path for added rows below.
    static const Rows none;
    const Rows& before = base ? *base : none;
    const Rows mine = read_rows(user, t);
    const Rows theirs = read_rows(target, t);
    CarriedTable told;
    told.label = t.label;
    auto name = [&](const Row& r, std::vector<std::string>& list) {
        const std::string n = shown_name(t, r);
        if (!n.empty())
            list.push_back(n);
    };
    // A refused change only names the row among the overruled; any other DatabaseError leaves
    // carry_table.
    auto attempt = [&](auto&& change, const Row& r) {
        try {
            change();
            return true;
        } catch (const DatabaseError& e) {
            if (!refused_by_the_new_rows(e))
                throw;
            name(r, told.overruled);
            return false;
        }
    };
    for (const auto& [key, row] : mine) {
        const auto was = before.find(key);
        const auto now = theirs.find(key);
        if (was != before.end()) {
            // Unchanged since the base: nothing to carry.
            if (row == was->second)
                continue;
            // Changed by the user: kept unless the new catalogue changed it too.
            if (now == theirs.end() || now->second != was->second) {
                name(row, told.overruled);
                continue;
            }
            if (attempt([&, &r = row] { update_row(target, t, r); }, row)) {
                ++told.changed;
                name(row, told.names);
            }
            continue;
        }
        // Added by the user. Without the catalogue the copy was made from,
        // only a row the copy marks as the user's is known to be one: a
        // built-in row the new catalogue removed stays removed.
        if (now != theirs.end() && now->second == row)
            continue;
        // Without a base only rows marked as the user's are carried.
        if (!base && !marked_as_users(t, row))
            continue;
        // Without a generator the key cannot change, so a key the new catalogue already holds with
        // other values stays theirs.
        if (!t.generator && now != theirs.end()) {
            name(row, told.overruled);
            continue;
        }
        Row added = row;
        // A link that refers to a user profile not carried is skipped without being named.
        if (t.generator && !renumber(target, t, added, map, theirs))
            continue;
        if (attempt([&] { insert_row(target, t, added); }, row)) {
            ++told.added;
            // OBRAZ is the last column of PROFILES, so this counts added profiles with a picture.
            if (t.refs == Refs::profile_number && !added.back().null)
                ++told.pictures;
            name(row, told.names);
        }
    }
    // Removed by the user.
    for (const auto& [key, row] : before) {
        // Rows the user still has were handled in the loop above.
        if (mine.count(key))
            continue;
        const auto now = theirs.find(key);
        // Already gone from the new catalogue: nothing to delete.
        if (now == theirs.end())
            continue;
        // The new catalogue changed the row, so it is kept and named by its new values.
        if (now->second != row) {
            name(now->second, told.overruled);
            continue;
        }
        if (attempt([&, &r = row] { delete_row(target, t, r); }, row)) {
            ++told.removed;
            name(row, told.names);
        }
    }
    // A table with nothing to tell is left out of the summary.
    if (told.added || told.changed || told.removed || !told.overruled.empty())
        out.tables.push_back(std::move(told));
}

std::string listed(const std::vector<std::string>& names)
{
    // At most ten names are listed; more are cut short with an ellipsis.
    constexpr size_t shown = 10;
    std::string text;
    for (size_t i = 0; i < names.size() && i < shown; ++i)
        text += (i ? ", " : "") + names[i];
    if (names.size() > shown)
        text += ", …";
    return text;
}

} // namespace

std::string CarriedRows::summary() const
{
    std::string carried, overruled;
    for (const CarriedTable& t : tables) {
        std::string counts;
        auto count = [&counts](const char* what, int n) {
            // Only positive counts are written, so a table with just overruled rows appears only
            // in the second section.
            if (n > 0)
                counts += (counts.empty() ? "" : ", ") + std::string(what) + " " + std::to_string(n);
        };
        count("dodane", t.added);
        count("zmienione", t.changed);
        count("usunięte", t.removed);
        count("z obrazami", t.pictures);
        if (!counts.empty()) {
            carried += "\n" + t.label + ": " + counts;
            if (!t.names.empty())
                carried += " (" + listed(t.names) + ")";
        }
        if (!t.overruled.empty())
            overruled += "\n" + t.label + ": " + listed(t.overruled);
    }
    // The opening line depends on whether any table had counts; the overruled section is appended
    // only when some table has names in it.
    std::string text = carried.empty() ? "Twoja kopia nie miała własnych danych do przeniesienia."
                                       : "Przeniesiono do nowej kopii:" + carried;
    if (!overruled.empty())
        text += "\n\nTe same wiersze zmienił nowy katalog; obowiązuje jego wersja:" + overruled;
    return text;
}

CarriedRows carry_user_rows(const ConnectionParams* base, const ConnectionParams& user,
                            const ConnectionParams& target)
{
    std::vector<Rows> before;
    if (base) {
        // The base is read in one consistent read-only transaction, so all tables come from the
        // same state; any failure there is rethrown as UnreadableBase with both codes kept.
        try {
            Database db(*base, TransactionKind::read_only_consistent);
            db.set_end_action(EndAction::rollback);
            for (const Table& t : tables())
                before.push_back(read_rows(db, t));
        } catch (const DatabaseError& e) {
            throw UnreadableBase(e.what(), e.sql_code(), e.engine_code());
        }
    }
    // The user's copy is read the same way and rolled back, so it is never changed.
    Database mine(user, TransactionKind::read_only_consistent);
    mine.set_end_action(EndAction::rollback);
    Database into(target);
    // If a table throws, commit below is never reached and the transaction is left to this
    // rollback end action, so nothing is carried.
    into.set_end_action(EndAction::rollback);
    CarriedRows out;
    Renumbering map;
    for (size_t i = 0; i < tables().size(); ++i)
        carry_table(tables()[i], base ? &before[i] : nullptr, mine, into, map, out);
    into.commit();
    return out;
}

} // namespace kancatalog
