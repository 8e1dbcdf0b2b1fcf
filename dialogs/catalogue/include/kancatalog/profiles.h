// The catalogue profiles and their sub-profile links as the profile dialogs
// read and write them (tables PROFILES, TEKSTY and CON).
//
// A profile is known by its number and owner (ID2, OWN). Every value that
// comes from a record or from the user is a statement parameter; the only
// texts ever put into a statement are this file's own field names.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kancatalog/database.h"

namespace kancatalog {

struct ProfileKey {
    std::int32_t number = 0;  // ID2
    std::int32_t owner = 0;   // OWN
    bool operator==(const ProfileKey& o) const { return number == o.number && owner == o.owner; }
    bool operator!=(const ProfileKey& o) const { return !(*this == o); }
    bool operator<(const ProfileKey& o) const
    {
        return number != o.number ? number < o.number : owner < o.owner;
    }
};

// One PROFILES row.
struct StoredProfile {
    std::int32_t id = 0;  // ID
    ProfileKey key;
    std::string code, description, unit;  // KOD, OPIS, JEDNOSTKA
    double price = 0;                     // CENA
    double quantity = 0;                  // WARTOSC
    std::optional<std::string> picture;   // OBRAZ, when read and not null
};

// ---- The profile list of the import -------------------------------------

// The four sort keys of the list, in order: the field names of the list's
// columns ("TEKST", "KOD", "OPIS", "WARTOSC", "JEDNOSTKA", "CENA") or the
// starting keys "profiles.kod", "profiles.cena", "profiles.jednostka",
// "profiles.opis".
using ProfileSortKeys = std::array<std::string, 4>;
ProfileSortKeys initial_profile_sort_keys();
// The list as first opened: top-level profiles ordered by code.
std::string initial_profile_list_sql();
// The list of every profile (all) or of the top-level ones, ordered by the
// keys in turn: texts without regard to case, numbers by value. A key that
// is not one of the list's fields is refused (std::invalid_argument).
std::string profile_list_sql(bool all, const ProfileSortKeys& keys);
// A title click: the field goes to the front; a key already present moves
// from its place, else the last key is dropped.
void bring_sort_key_to_front(ProfileSortKeys& keys, const std::string& field);
// The part of a key after its last "." ("kod" of "profiles.kod").
std::string sort_key_field(const std::string& key);
// Whether the key orders by a number column (CENA, WARTOSC).
bool sort_key_is_number(const std::string& key);

// ---- Reading a profile with its sub-profiles -------------------------------

struct StoredLink {
    ProfileKey sub;   // IDPOD, OWNPOD
    double required;  // REQUIRED
};

// The chosen profile and every profile below it through CON, breadth first,
// each once; the chosen one first.
std::vector<ProfileKey> collect_profile_keys(Database& db, ProfileKey chosen);
// The rows of these profiles (all columns; with_pictures reads OBRAZ).
std::vector<StoredProfile> select_profiles(Database& db, const std::vector<ProfileKey>& keys,
                                           bool with_pictures);
// The links of one parent, in the order of their rows.
std::vector<StoredLink> sub_profile_links(Database& db, ProfileKey parent);

// ---- Storing --------------------------------------------------------------

// The rows whose code equals code without regard to case (no pictures).
std::vector<StoredProfile> profiles_with_code(Database& db, std::string_view code);
// The first row with this code, description and unit (case ignored) and
// exactly this price and quantity, with its picture.
std::optional<StoredProfile> find_identical_profile(Database& db, const StoredProfile& wanted);
// Changes description, unit, price and quantity of the first row (by ID)
// whose code equals code without regard to case and whose owner is owner;
// its ID, or nothing when there is no such row.
std::optional<std::int32_t> update_profile_row(Database& db, std::string_view code,
                                               std::int32_t owner, std::string_view description,
                                               std::string_view unit, double price,
                                               double quantity);
// Removes the picture of the profile with this ID.
void clear_profile_picture(Database& db, std::int32_t id);
// Removes every CON row of one parent.
void delete_profile_links(Database& db, ProfileKey parent);
// One CON row (ID from NEW_CON).
void insert_profile_link(Database& db, ProfileKey parent, ProfileKey sub, double required);
// The links of one parent counted per sub-profile.
std::map<ProfileKey, int> stored_link_counts(Database& db, ProfileKey parent);

} // namespace kancatalog
