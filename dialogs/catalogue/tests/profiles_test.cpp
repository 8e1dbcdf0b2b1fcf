// Profiles with their sub-profile links: the import's list statement, the
// collection of a profile's tree, and the rows the export writes.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "kancatalog/catalogue.h"
#include "kancatalog/profiles.h"
#include "temp_catalogue.h"
#include "winport/cp1250.h"

using namespace kancatalog;
using kancatalog_test::TempCatalogue;

namespace {

// Stores a profile with the code, "opis <code>" as description, unit "m", the given price and
// quantity 2, and returns the number insert_profile gives it.
std::int32_t add(Database& db, const std::string& code, double price = 1)
{
    return insert_profile(db, {code, "opis " + code, "m", price, 2});
}

// The profiles these tests insert are addressed with owner 1; the same number with owner 0 is
// another key, as the link counts below show.
ProfileKey user(std::int32_t number) { return {number, 1}; }

// Keeps the rows' order, so comparing the result also checks the order select_profiles returns.
std::vector<std::string> codes(const std::vector<StoredProfile>& rows)
{
    std::vector<std::string> out;
    for (const StoredProfile& r : rows)
        out.push_back(r.code);
    return out;
}

} // namespace

TEST(ProfileSortKeys, TitleClicksBringTheirFieldToTheFront)
{
    // Each click brings its title to the front and the list stays four long, so the last key drops
    // off; for OPIS, KOD, OPIS the keys go OPIS,kod,cena,jednostka, then KOD,OPIS,kod,cena, then
    // OPIS,KOD,kod,cena, and a click on the front key changes nothing.
    struct Case {
        std::vector<std::string> clicks;
        ProfileSortKeys expected;
    } cases[] = {
        {{}, {"profiles.kod", "profiles.cena", "profiles.jednostka", "profiles.opis"}},
        {{"OPIS"}, {"OPIS", "profiles.kod", "profiles.cena", "profiles.jednostka"}},
        {{"OPIS", "KOD"}, {"KOD", "OPIS", "profiles.kod", "profiles.cena"}},
        {{"OPIS", "KOD", "OPIS"}, {"OPIS", "KOD", "profiles.kod", "profiles.cena"}},
        {{"CENA", "CENA"}, {"CENA", "profiles.kod", "profiles.cena", "profiles.jednostka"}},
    };
    for (const Case& c : cases) {
        ProfileSortKeys keys = initial_profile_sort_keys();
        for (const std::string& click : c.clicks)
            bring_sort_key_to_front(keys, click);
        EXPECT_EQ(keys, c.expected) << c.clicks.size() << " clicks";
    }
    // The "profiles." prefix is dropped to get the field, a title key is kept as it stands, and
    // only the price key counts as a number.
    EXPECT_EQ(sort_key_field("profiles.kod"), "kod");
    EXPECT_EQ(sort_key_field("CENA"), "CENA");
    EXPECT_TRUE(sort_key_is_number("profiles.cena"));
    EXPECT_FALSE(sort_key_is_number("KOD"));
}

TEST(ProfileList, OrdersTextsWithoutCaseAndNumbersByValueAndRefusesOtherKeys)
{
    TempCatalogue cat;
    Database db(cat.params());
    const std::int32_t a = add(db, "beta", 100);
    const std::int32_t b = add(db, "Alfa", 12);
    add(db, "gamma", 5);
    // Alfa becomes a sub-profile of beta, so the list without all shows only beta and gamma.
    insert_profile_link(db, user(a), user(b), 1);

    auto run = [&](bool all, ProfileSortKeys keys) {
        Statement q(db, profile_list_sql(all, keys));
        q.execute();
        std::vector<std::string> out;
        while (q.fetch())
            out.push_back(q.as_text("KOD") + "/" + q.as_text("TEKST"));
        return out;
    };
    ProfileSortKeys keys = initial_profile_sort_keys();
    EXPECT_EQ(run(false, keys), (std::vector<std::string>{"beta/" + winport::utf8_to_cp1250("Użytkownika"),
                                                          "gamma/" + winport::utf8_to_cp1250("Użytkownika")}));
    // Ordered by price as numbers, gamma 5 comes before Alfa 12 and beta 100, where ordering as
    // text would put "100" before "12".
    bring_sort_key_to_front(keys, "CENA");
    std::vector<std::string> by_price = run(true, keys);
    ASSERT_EQ(by_price.size(), 3u);
    EXPECT_EQ(by_price[0].substr(0, 5), "gamma");
    EXPECT_EQ(by_price[1].substr(0, 4), "Alfa");
    EXPECT_EQ(by_price[2].substr(0, 4), "beta");

    Statement first(db, initial_profile_list_sql());
    first.execute();
    ASSERT_TRUE(first.fetch());
    EXPECT_EQ(first.as_text("KOD"), "beta");

    // A key that is no known field makes profile_list_sql throw instead of building a statement
    // with it.
    keys[1] = "KOD; DELETE FROM PROFILES";
    EXPECT_THROW(profile_list_sql(true, keys), std::invalid_argument);
}

TEST(ProfileTree, CollectsEveryProfileOnceBreadthFirstAndLinksInRowOrder)
{
    TempCatalogue cat;
    Database db(cat.params());
    const std::int32_t a = add(db, "A"), b = add(db, "B"), c = add(db, "C"), d = add(db, "D");
    // A links C, B and C again, B links D and D links back to A: breadth first gives A, C, B, D,
    // with the second C and the way back to A each skipped.
    insert_profile_link(db, user(a), user(c), 1.5);
    insert_profile_link(db, user(a), user(b), 2);
    insert_profile_link(db, user(a), user(c), 3);
    insert_profile_link(db, user(b), user(d), 4);
    insert_profile_link(db, user(d), user(a), 5);  // a cycle back to the top

    const std::vector<ProfileKey> keys = collect_profile_keys(db, user(a));
    EXPECT_EQ(keys, (std::vector<ProfileKey>{user(a), user(c), user(b), user(d)}));
    EXPECT_EQ(codes(select_profiles(db, keys, false)), (std::vector<std::string>{"A", "C", "B", "D"}));

    const std::vector<StoredLink> links = sub_profile_links(db, user(a));
    ASSERT_EQ(links.size(), 3u);
    EXPECT_EQ(links[0].sub, user(c));
    EXPECT_EQ(links[0].required, 1.5);
    EXPECT_EQ(links[1].sub, user(b));
    EXPECT_EQ(links[2].required, 3);
    // The counts keep duplicates, so C, linked twice, counts 2.
    EXPECT_EQ(stored_link_counts(db, user(a)), (std::map<ProfileKey, int>{{user(b), 1}, {user(c), 2}}));
    EXPECT_TRUE(stored_link_counts(db, {a, 0}).empty()) << "links are keyed by the parent's owner too";
}

TEST(ProfileRows, LinkColumnsByPositionAndTextsWithQuotesAsParameters)
{
    TempCatalogue cat;
    Database db(cat.params());
    const std::string odd = "it's 5%; --";
    const std::int32_t a = insert_profile(db, {odd, odd, "m'", 2.5, 3});
    const std::int32_t b = add(db, "B");
    insert_profile_link(db, user(a), {b, 0}, 7);
    Statement con(db, "SELECT * FROM CON");
    con.execute();
    ASSERT_TRUE(con.fetch());
    ASSERT_EQ(con.field_count(), 6u);
    // The loop starts at 1, so ID is not checked; the others should read A, B, the sub's owner 0,
    // the parent's owner 1 and the required 7.
    const char* names[] = {"ID", "IDNAD", "IDPOD", "OWNPOD", "OWNNAD", "REQUIRED"};
    const double values[] = {-1, double(a), double(b), 0, 1, 7};
    for (size_t i = 1; i < 6; ++i) {
        EXPECT_EQ(con.field_name(i), names[i]);
        EXPECT_EQ(con.as_double(i), values[i]) << names[i];
    }
    con.close();

    // The code with a quote, percent, semicolon and dashes is stored and found whole, and the
    // upper-case text finds the lower-case row.
    ASSERT_EQ(codes(profiles_with_code(db, "IT'S 5%; --")), std::vector<std::string>{odd});
    StoredProfile wanted;
    wanted.code = "IT'S 5%; --";
    wanted.description = "IT'S 5%; --";
    wanted.unit = "M'";
    wanted.price = 2.5;
    wanted.quantity = 3;
    ASSERT_TRUE(find_identical_profile(db, wanted));
    // A quantity off by a ten-millionth is not found.
    wanted.quantity = 3.0000001;
    EXPECT_FALSE(find_identical_profile(db, wanted)) << "numbers compare exactly";

    // Owner 0 matches no row and gives false; with owner 1 the row's number a comes back.
    EXPECT_FALSE(update_profile_row(db, odd, 0, "x", "y", 1, 2)) << "the owner must match";
    ASSERT_EQ(update_profile_row(db, "IT'S 5%; --", 1, "nowy", "kg", 9, 4), a);
    const std::vector<StoredProfile> rows = select_profiles(db, {user(a)}, false);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].description, "nowy");
    EXPECT_EQ(rows[0].unit, "kg");
    EXPECT_EQ(rows[0].price, 9);
    EXPECT_EQ(rows[0].quantity, 4) << "the quantity is replaced too";
}
