// The two catalogue tables of the pipe-network dialogs: Tf_table, the
// standard trench widths by inner pipe diameter, pipe kind and wall support
// (SZEROKOSCI), and Tf_rury, the pipe materials (rodzaj_rury), where the
// user picks a material and adds, renames and deletes the user's own ones.
#pragma once

#include "dialogs/lists/name_list_form.h"
#include "dialogs/profiles/siec_catalogue.h"

#include <kanforms/component.h>
#include <kanforms/controls.h>
#include <kanforms/grids.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kandlg {

// The first data row of the trench-width table and the count of its header
// rows; the width columns: 2 cast iron and steel with unsupported walls,
// 3 the same supported, 4 stoneware and concrete unsupported, 5 supported.
constexpr int trench_first_row = 5;
constexpr int trench_default_column = 3;

// The upper bound of a diameter band as the table's second column shows
// it ("150", or "50-100" in the first row); 0 when it is no whole number.
int band_upper_bound(const std::string& cell);

class Tf_table : public kanforms::Form {
public:
    explicit Tf_table(kanforms::WindowHandle owner);
#if KANDLG_HAS_CATALOGUE
    // Filled through a caller's open connection, whose open rule the caller
    // has run already.
    Tf_table(kanforms::WindowHandle owner, kancatalog::Database& db);
#endif

    kanforms::AdvStringGrid& sg;
    kanforms::Button& BitBtn2;
    kanforms::Button& BitBtn1;

private:
    void design();
    void design_header();
    void read_widths(kanforms::WindowHandle owner);
#if KANDLG_HAS_CATALOGUE
    void read_widths(kancatalog::Database& db);
#endif
};

// The trench kind of a new material: 3 (the column pair of stoneware and
// concrete) for the names "PCV", "beton" and "kamionka", ignoring case,
// else 1 (cast iron and steel).
int trench_kind_of_new_material(const std::string& cp1250_name);

class Tf_rury : public NameListForm {
public:
    explicit Tf_rury(kanforms::WindowHandle owner);

    // The chosen material after result 1.
    std::string chosen() const;

private:
    void load_materials();
    // Runs the statements of one operation in a transaction of their own,
    // committed and disconnected before the list is read again.
    template <class Work> void operation(Work&& work);
    bool name_taken(const std::string& name);
#if KANDLG_HAS_CATALOGUE
    // The IDs of the rows the query (ID, RODZAJ) gives whose name is name,
    // whatever its letter case.
    std::vector<std::int64_t> ids_named(const char* query_text, const std::string& name);
#endif
    void say(const char* utf8_text);

    void b_dodClick();
    void b_edClick();
    void b_usClick();
    void b_wybClick();

#if KANDLG_HAS_CATALOGUE
    kancatalog::Database db_;
#endif
    bool database_ok_ = false;
};

// The material list on its own, as the configuration dialog opens it: with
// "Wybierz" disabled when choose is false; the result is the dialog's.
int run_pipe_materials(kanforms::WindowHandle owner, bool choose);

// The materials of rodzaj_rury in the database's order (empty without the
// catalogue); db is left connected for the caller's next lookups.
#if KANDLG_HAS_CATALOGUE
std::vector<std::string> read_pipe_materials(kancatalog::Database& db);
#endif

} // namespace kandlg
