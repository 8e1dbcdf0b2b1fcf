/*
 * Builds the SQL for the profile list and reads and writes profile rows and their links. A profile
 * is named across tables by a ProfileKey, its ID2 number plus its OWN owner, while PROFILES.ID
 * names one stored row; CON links a parent key (IDNAD, OWNNAD) to a sub key (IDPOD, OWNPOD) with a
 * REQUIRED amount. The list SQL is put together from fixed text and sort keys checked against
 * sort_fields, so no other text reaches its ORDER BY. Each database function opens its own
 * Statement on the Database it is given and leaves the transaction to the caller.
 */
#include "kancatalog/profiles.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <stdexcept>

namespace kancatalog {

namespace {

// Joins each profile to its type text through OWN, so a profile whose OWN has no TEKSTY row is not
// listed at all.
const char* const list_select =
    "select TEKSTY.TEKST, PROFILES.ID, PROFILES.ID2, PROFILES.OWN, PROFILES.KOD, "
    "PROFILES.OPIS, PROFILES.CENA, PROFILES.JEDNOSTKA, PROFILES.OBRAZ, PROFILES.WARTOSC "
    "from PROFILES, TEKSTY where PROFILES.OWN=TEKSTY.ID";
// Hides a profile whose ID2 is the sub of some CON link with the same owner, leaving only profiles
// that head a tree of links.
const char* const top_level_only =
    " and PROFILES.ID2 not in (select IDPOD from CON where OWNPOD=PROFILES.OWN)";

// The only texts that may stand in an ORDER BY of the list.
const char* const sort_fields[] = {"TEKST",        "KOD",           "OPIS",
                                   "WARTOSC",      "JEDNOSTKA",     "CENA",
                                   "profiles.kod", "profiles.cena", "profiles.jednostka",
                                   "profiles.opis"};

std::string upper_ascii(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Reads by column name, so it serves both the list select and SELECT *. A NULL CENA or WARTOSC
// reads as 0, and the picture keeps its default unless it is asked for and not NULL.
StoredProfile read_row(const Statement& q, bool with_picture)
{
    StoredProfile p;
    p.id = static_cast<std::int32_t>(q.as_int("ID"));
    p.key.number = static_cast<std::int32_t>(q.as_int("ID2"));
    p.key.owner = static_cast<std::int32_t>(q.as_int("OWN"));
    p.code = q.as_text("KOD");
    p.description = q.as_text("OPIS");
    p.unit = q.as_text("JEDNOSTKA");
    p.price = q.is_null("CENA") ? 0 : q.as_double("CENA");
    p.quantity = q.is_null("WARTOSC") ? 0 : q.as_double("WARTOSC");
    if (with_picture && !q.is_null("OBRAZ"))
        p.picture = q.as_bytes("OBRAZ");
    return p;
}

// The statement given must name both :IDNAD and :OWNNAD.
void bind_parent(Statement& q, ProfileKey parent)
{
    q.param("IDNAD").set_int(parent.number);
    q.param("OWNNAD").set_int(parent.owner);
}

ProfileKey sub_key(const Statement& q)
{
    return {static_cast<std::int32_t>(q.as_int("IDPOD")),
            static_cast<std::int32_t>(q.as_int("OWNPOD"))};
}

} // namespace

ProfileSortKeys initial_profile_sort_keys()
{
    return {"profiles.kod", "profiles.cena", "profiles.jednostka", "profiles.opis"};
}

std::string initial_profile_list_sql()
{
    // Orders by plain kod, while profile_list_sql wraps text keys in UPPER.
    return std::string(list_select) + top_level_only + " ORDER BY kod";
}

std::string sort_key_field(const std::string& key)
{
    // Keeps what follows the last dot: "profiles.cena" gives "cena", and "KOD", having no dot,
    // stays "KOD".
    const std::size_t dot = key.rfind('.');
    return dot == std::string::npos ? key : key.substr(dot + 1);
}

bool sort_key_is_number(const std::string& key)
{
    // Uppercased so that both spellings in sort_fields match: "profiles.cena" and "CENA" both
    // count as numbers.
    const std::string field = upper_ascii(sort_key_field(key));
    return field == "CENA" || field == "WARTOSC";
}

std::string profile_list_sql(bool all, const ProfileSortKeys& keys)
{
    std::string sql = list_select;
    if (!all)
        sql += top_level_only;
    sql += " ORDER BY ";
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const std::string& key = keys[i];
        // The match is exact and case-sensitive, so "Kod" or "profiles.KOD" throws before any SQL
        // is returned.
        if (std::find(std::begin(sort_fields), std::end(sort_fields), key) == std::end(sort_fields))
            throw std::invalid_argument("not a field of the profile list: " + key);
        if (i)
            sql += ", ";
        // Numbers keep their numeric order; as texts 100 would come before 12.
        sql += sort_key_is_number(key) ? key : "UPPER(" + key + ")";
    }
    return sql;
}

void bring_sort_key_to_front(ProfileSortKeys& keys, const std::string& field)
{
    // Example: keys {kod, cena, jednostka, opis} with field jednostka become {jednostka, kod,
    // cena, opis}. A field not in keys takes the last slot's place instead: the last key is
    // rotated to the front and overwritten, so {kod, cena, jednostka, opis} with field X becomes
    // {X, kod, cena, jednostka} and the count of keys stays the same.
    auto at = std::find(keys.begin(), keys.end(), field);
    if (at == keys.end())
        at = keys.end() - 1;
    std::rotate(keys.begin(), at, at + 1);
    keys[0] = field;
}

std::vector<ProfileKey> collect_profile_keys(Database& db, ProfileKey chosen)
{
    // Walks the links breadth first: chosen comes first, then each level of subs in the order of
    // their parents and, under one parent, in CON.ID order.
    std::vector<ProfileKey> collected{chosen};
    std::set<ProfileKey> seen{chosen};
    std::vector<ProfileKey> frontier{chosen};
    Statement q(db, "SELECT IDPOD, OWNPOD FROM CON WHERE IDNAD=:IDNAD AND OWNNAD=:OWNNAD ORDER BY ID");
    while (!frontier.empty()) {
        std::vector<ProfileKey> next;
        for (const ProfileKey& parent : frontier) {
            // The one statement is rebound and executed again for each parent of the level.
            bind_parent(q, parent);
            q.execute();
            while (q.fetch()) {
                const ProfileKey sub = sub_key(q);
                // A key reached a second time, even by a loop of links back to chosen, is neither
                // collected nor walked again, so the walk ends.
                if (seen.insert(sub).second) {
                    next.push_back(sub);
                    collected.push_back(sub);
                }
            }
        }
        frontier = std::move(next);
    }
    return collected;
}

std::vector<StoredProfile> select_profiles(Database& db, const std::vector<ProfileKey>& keys,
                                           bool with_pictures)
{
    std::vector<StoredProfile> rows;
    // Rows come out grouped in the order of keys, each group by ID; a key with no row adds
    // nothing.
    Statement q(db, "SELECT * FROM PROFILES WHERE ID2=:ID2 AND OWN=:OWN ORDER BY ID");
    for (const ProfileKey& key : keys) {
        q.param("ID2").set_int(key.number);
        q.param("OWN").set_int(key.owner);
        q.execute();
        while (q.fetch())
            rows.push_back(read_row(q, with_pictures));
    }
    return rows;
}

std::vector<StoredLink> sub_profile_links(Database& db, ProfileKey parent)
{
    std::vector<StoredLink> links;
    Statement q(db, "SELECT IDPOD, OWNPOD, REQUIRED FROM CON WHERE IDNAD=:IDNAD AND OWNNAD=:OWNNAD "
                    "ORDER BY ID");
    bind_parent(q, parent);
    q.execute();
    while (q.fetch())
        links.push_back({sub_key(q), q.is_null("REQUIRED") ? 0 : q.as_double("REQUIRED")});
    return links;
}

std::vector<StoredProfile> profiles_with_code(Database& db, std::string_view code)
{
    std::vector<StoredProfile> rows;
    // The code is compared case-insensitively, so "ab1" finds "AB1".
    Statement q(db, "SELECT * FROM PROFILES WHERE UPPER(KOD)=UPPER(:KOD) ORDER BY ID");
    q.param("KOD").set_text(code);
    q.execute();
    while (q.fetch())
        rows.push_back(read_row(q, false));
    return rows;
}

std::optional<StoredProfile> find_identical_profile(Database& db, const StoredProfile& wanted)
{
    // Texts are compared case-insensitively and the two numbers exactly; of several matches the
    // one with the lowest ID is taken, with its picture.
    Statement q(db, "SELECT * FROM PROFILES WHERE UPPER(KOD)=UPPER(:KOD) AND "
                    "UPPER(OPIS)=UPPER(:OPIS) AND UPPER(JEDNOSTKA)=UPPER(:JEDNOSTKA) AND "
                    "CENA=:CENA AND WARTOSC=:WARTOSC ORDER BY ID");
    q.param("KOD").set_text(wanted.code);
    q.param("OPIS").set_text(wanted.description);
    q.param("JEDNOSTKA").set_text(wanted.unit);
    q.param("CENA").set_double(wanted.price);
    q.param("WARTOSC").set_double(wanted.quantity);
    q.execute();
    std::optional<StoredProfile> found;
    if (q.fetch())
        found = read_row(q, true);
    // Only the first row is wanted, so the rest of the result is dropped here.
    q.close();
    return found;
}

std::optional<std::int32_t> update_profile_row(Database& db, std::string_view code,
                                               std::int32_t owner, std::string_view description,
                                               std::string_view unit, double price,
                                               double quantity)
{
    Statement find(db, "SELECT ID FROM PROFILES WHERE UPPER(KOD)=UPPER(:KOD) AND OWN=:OWN ORDER BY ID");
    find.param("KOD").set_text(code);
    find.param("OWN").set_int(owner);
    find.execute();
    // No row with this code and owner: nothing is updated.
    if (!find.fetch())
        return std::nullopt;
    // Of several matching rows only the one with the lowest ID is updated.
    const auto id = static_cast<std::int32_t>(find.as_int("ID"));
    // The SELECT on PROFILES is closed before the UPDATE on the same table runs.
    find.close();
    Statement u(db, "UPDATE PROFILES SET OPIS=:OPIS, JEDNOSTKA=:JEDNOSTKA, CENA=:CENA, WARTOSC=:WARTOSC "
                    "WHERE ID=:ID");
    u.param("OPIS").set_text(description);
    u.param("JEDNOSTKA").set_text(unit);
    u.param("CENA").set_double(price);
    u.param("WARTOSC").set_double(quantity);
    u.param("ID").set_int(id);
    u.execute();
    return id;
}

void clear_profile_picture(Database& db, std::int32_t id)
{
    Statement u(db, "UPDATE PROFILES SET OBRAZ=NULL WHERE ID=:ID");
    u.param("ID").set_int(id);
    u.execute();
}

void delete_profile_links(Database& db, ProfileKey parent)
{
    Statement d(db, "DELETE FROM CON WHERE IDNAD=:IDNAD AND OWNNAD=:OWNNAD");
    bind_parent(d, parent);
    d.execute();
}

void insert_profile_link(Database& db, ProfileKey parent, ProfileKey sub, double required)
{
    // By position, as the table's columns stand: ID, IDNAD, IDPOD, OWNPOD,
    // OWNNAD, REQUIRED.
    Statement ins(db, "INSERT INTO CON VALUES (GEN_ID(NEW_CON, 1), :IDNAD, :IDPOD, :OWNPOD, "
                      ":OWNNAD, :REQUIRED)");
    ins.param("IDNAD").set_int(parent.number);
    ins.param("IDPOD").set_int(sub.number);
    ins.param("OWNPOD").set_int(sub.owner);
    ins.param("OWNNAD").set_int(parent.owner);
    ins.param("REQUIRED").set_double(required);
    // Each insert draws the next NEW_CON value, stepping the generator by 1 for the new row's ID.
    ins.execute();
}

std::map<ProfileKey, int> stored_link_counts(Database& db, ProfileKey parent)
{
    std::map<ProfileKey, int> counts;
    // Counts links per sub key: a sub linked twice to the same parent counts 2, and a sub with no
    // link is absent from the map.
    Statement q(db, "SELECT IDPOD, OWNPOD, COUNT(*) AS N FROM CON WHERE IDNAD=:IDNAD AND "
                    "OWNNAD=:OWNNAD GROUP BY IDPOD, OWNPOD");
    bind_parent(q, parent);
    q.execute();
    while (q.fetch())
        counts[sub_key(q)] = static_cast<int>(q.as_int("N"));
    return counts;
}

} // namespace kancatalog
