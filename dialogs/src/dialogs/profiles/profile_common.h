// What the profile dialogs share: the records of the library's heap, finding
// profiles in a list, the catalogue they open, the temporary picture folder,
// and the grid habits of their tables (free column, type-ahead).
#pragma once

#include <kandlg/boundary.h>
#include <kanforms/base.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace kanforms {
class Panel;
class StringGrid;
class Image;
class Picture;
}
namespace kancatalog {
class Database;
}

namespace kandlg::profiles {

// ---- Records -----------------------------------------------------------

// The text of a record's buffer; "" for none.
std::string text_of(const char* buffer);
// Empty, or the word "brak" in any letter case: no picture.
bool no_picture(const char* path);
bool has_picture(const catalogue_profile& p);
int link_count(const catalogue_profile& p);
// The profiles of a null-ended list (none: empty).
std::vector<catalogue_profile*> list_of(catalogue_profile** list);
// The first profile of the list whose code equals code (exactly, or
// without regard to case).
catalogue_profile* find_by_code(catalogue_profile** list, const std::string& code,
                                bool ignore_case);
// The fields that the profile tables sort by.
enum class ProfileField { owner, code, description, quantity, unit, price };
// a before b by the field: texts without regard to case, numbers by value.
bool profile_less(ProfileField field, const catalogue_profile& a, const catalogue_profile& b);
// Sorts the profiles by the field; equal keys keep their order, as the
// neighbour swaps of a bubble sort leave them.
void sort_profiles(std::vector<catalogue_profile*>& profiles, ProfileField field);
// Writes text into a buffer of size characters, cut to size - 1 and ended
// with a zero; nothing for a buffer of no size.
void put_text(char* buffer, std::size_t size, const std::string& text);

// Blocks of the library's heap (freed with clear_single / clear_tab).
char* new_text(std::size_t size, const std::string& text);
catalogue_profile* new_record();
// Appends a link to the end of the profile's links.
profile_link* append_link(catalogue_profile& p, catalogue_profile* sub, double required);
// Frees the profile's links that the library made.
void free_links(catalogue_profile& p);
// Frees the records of a null-ended table made by the library: each record's
// links and texts, the record, and the table.
void free_records(catalogue_profile** table);

// ---- Catalogue -----------------------------------------------------------

// Where the profile dialogs find parts.fdb: beside the library, or the
// folder a test names.
void set_profile_catalogue_dir(const std::string& dir);
// The open rule of every dialog: false after the message box (owned by
// owner) when the file cannot be opened.
// A dialog that only reads (read) reads a read-only catalogue without a word.
bool open_profile_catalogue(kancatalog::Database& db, kanforms::WindowHandle owner, bool read = false);

// The folder "Kantemp" of the user's own (winport::private_user_dir: mode
// 0700, its owner checked), made when missing; kanforms::Error when none
// can be made.
std::string picture_folder();
// A new file "<prefix>XXXX<extension>" in the folder holding the bytes:
// made by this call alone (never through a link), mode 0600, and written
// through the descriptor that made it. Its path.
std::string unique_file(const std::string& folder, const std::string& prefix, const std::string& extension,
                        std::string_view bytes);
// The kind of picture bytes: ".bmp" ("BM"), ".jpg" (FF D8 FF, every JPEG
// whatever its first segment) or "".
std::string picture_extension(const std::string& bytes);

// 0 when both files hold the same bytes, 1 when they differ, -1 when either
// cannot be opened for reading.
int files_are_equal(const std::string& a, const std::string& b);

// ---- Grids -----------------------------------------------------------------

// The columns of a profile grid: no column is fixed, whole rows are
// selected, the user sizes the columns, which start at widths.
void design_profile_columns(kanforms::StringGrid& grid, std::initializer_list<int> widths);
// The table of a selection dialog: the grid with those columns fills the
// form above the bottom panel of its buttons.
void design_profile_table(kanforms::Panel& buttons, kanforms::StringGrid& grid,
                          std::initializer_list<int> widths);
// Numbers as the dialogs show them: the toolkit's shortest text.
std::string number_text(double v);
// A text read as a number by the toolkit's conversion; Error when it is not
// one.
double number_of(const std::string& text);
// The width a stretching column gets: its width plus the free width, less
// 10; 20 when that leaves less than 30.
int free_column_width(int column_width, int client_width, int all_widths);
int sum_of_widths(const kanforms::StringGrid& grid);
// The typed search text after one key: backspace empties it; another
// character is appended while the text is shorter than limit, the most the
// searched field holds.
void type_search_key(std::string& search, char key, std::size_t limit);
// The most a profile's field holds: 29 characters for the code and the
// unit, 259 for the description, 500 for the others' texts.
std::size_t field_limit(ProfileField field);
// The first data row whose cell in column compares greater than or equal
// to text without regard to case; the last row when none does.
int search_row(const kanforms::StringGrid& grid, int column, const std::string& text);
// The header row of the sub-profile grids, translated.
void fill_profile_titles(kanforms::StringGrid& grid);
// The sub-profile grids' five columns: code, description, quantity, unit,
// price.
void fill_profile_row(kanforms::StringGrid& grid, int row, const catalogue_profile& p);

} // namespace kandlg::profiles
