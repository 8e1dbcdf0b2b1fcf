// import_db: the profile import Tfrm_imp. The chosen profile comes with all
// its sub-profiles, at any depth, as records of the library's heap, and
// their pictures as files of the temporary folder.
#if __has_include(<kancatalog/catalogue.h>)
#include "frame.h"
#include "heap.h"
#include "layout.h"
#include "dialogs/profiles/profile_common.h"
#include "dialogs/profiles/profile_picture.h"
#include "text.h"

#include <kandlg/exports.h>
#include <kancatalog/database.h>
#include <kancatalog/profiles.h>
#include <kanforms/controls.h>
#include <kanforms/grids.h>
#include <winport/cp1250.h>
#include <winport/paths.h>

#include <algorithm>

#include <unistd.h>

namespace kandlg {

using namespace profiles;
using kancatalog::ProfileKey;

namespace {

// The list's columns: field name, title, width.
struct Column {
    // Each field names a catalogue column: open_list reads it with as_text, column_of matches it
    // against the first sort key, and a title click hands it to bring_sort_key_to_front.
    const char* field;
    const char* title;
    int width;
};
// The order is fixed: open_list and DBGrid1KeyPress take index 3 as the quantity (WARTOSC) and
// index 5 as the price (CENA).
const Column columns[] = {{"TEKST", N_("TYP PROFILU"), 105}, {"KOD", "KOD", 64},
                          {"OPIS", "OPIS", 281},             {"WARTOSC", N_("WARTOŚĆ"), 64},
                          {"JEDNOSTKA", "JEDNOSTKA", 64},    {"CENA", "CENA", 64}};
// Must equal the number of entries in columns, since it sizes ListRow::texts and every column
// loop.
constexpr int column_count = 6;

// One fetched row; grid row r shows rows_[r - 1], because row 0 holds the titles. Quantity and
// price are also kept as numbers so that a type-ahead search on them compares values, not texts.
struct ListRow {
    ProfileKey key;
    bool has_picture = false;
    std::string texts[column_count];
    double quantity = 0, price = 0;
};

// Gives the index of the column whose field matches; when none matches it falls back to 1, the KOD
// column.
int column_of(const std::string& field)
{
    for (int c = 0; c < column_count; ++c)
        if (kanforms::compare_text(columns[c].field, field) == 0)
            return c;
    return 1;
}

// The records of one import: the table, its length, and whether it is
// still the dialog's to free.
struct Imported {
    // The table ends with a null entry after count records, so list_of and free_records can walk
    // it without count.
    catalogue_profile** table = nullptr;
    int count = 0;
};

class Tfrm_imp : public kanforms::Form {
public:
    explicit Tfrm_imp(kanforms::WindowHandle owner);
    ~Tfrm_imp() override;

    // The last import, which then belongs to the caller.
    Imported take_result();

    kanforms::StringGrid& DBGrid1;
    kanforms::Label& txt_s;
    kanforms::Panel& pnl;
    kanforms::Button& btn_imp;
    kanforms::Button& btn_ob;
    kanforms::CheckBox& cb_pprof;
    kanforms::Button& btn_wyjdz;
    kanforms::Timer& tmr;

private:
    // Each call replaces rows_ and the whole grid, then puts the cursor on row 1.
    void open_list(const std::string& sql);
    void reopen_list();
    const ListRow* row_at(int r) const;
    Imported collect(ProfileKey chosen, bool with_pictures);
    Imported collect_in_sequence(ProfileKey chosen, bool with_pictures);
    void DBGrid1TitleClick(int column);
    void DBGrid1KeyPress(char& key);
    void DBGrid1DblClick();
    void DBGrid1SelectCell(int r);
    void btn_impClick();
    void btn_obClick();

    kancatalog::Database db_;
    bool database_open_ = false;
    // The list's ordering; keys_[0] also decides which column the type-ahead search in
    // DBGrid1KeyPress looks in.
    kancatalog::ProfileSortKeys keys_ = kancatalog::initial_profile_sort_keys();
    std::vector<ListRow> rows_;
    // Held by the dialog until take_result; the destructor frees whatever is still here, and a
    // second import frees the first.
    Imported result_;
};

Tfrm_imp::Tfrm_imp(kanforms::WindowHandle owner)
    : Form("Tfrm_imp", "frm_imp", owner),
      DBGrid1(add<kanforms::StringGrid>("DBGrid1")),
      txt_s(add<kanforms::Label>("txt_s")),
      pnl(add<kanforms::Panel>("pnl")),
      btn_imp(add<kanforms::Button>("btn_imp", &pnl)),
      btn_ob(add<kanforms::Button>("btn_ob", &pnl)),
      cb_pprof(add<kanforms::CheckBox>("cb_pprof", &pnl)),
      btn_wyjdz(add<kanforms::Button>("btn_wyjdz", &pnl)),
      tmr(add<kanforms::Timer>("tmr"))
{
    set_caption(design_text(N_("Kantemor - Import profilu")));
    set_bounds(0, 0, 720, 440);
    pnl.set_align(kanforms::Align::bottom);
    pnl.set_height(41);
    DBGrid1.set_align(kanforms::Align::client);
    DBGrid1.set_col_count(column_count);
    DBGrid1.set_fixed_cols(0);
    // A whole row is selected, so the grid's current row is the profile that Import, Obrazek and
    // the search act on.
    DBGrid1.options.row_select = true;
    DBGrid1.options.col_sizing = true;
    for (int c = 0; c < column_count; ++c) {
        DBGrid1.set_col_width(c, columns[c].width);
        DBGrid1.set_cell(c, 0, tr(columns[c].title));
    }
    // The title row plus at least one body row, even for an empty list; open_list keeps this
    // minimum.
    DBGrid1.set_row_count(2);
    txt_s.color = kanforms::clWhite;
    txt_s.set_visible(false);
    txt_s.set_bounds(10, 2, 100, 13);
    struct ButtonDesign {
        kanforms::Control* control;
        const char* caption;
        int width;
    };
    const ButtonDesign panel_controls[] = {{&btn_imp, N_("Import"), 75},
                                   {&btn_ob, N_("Obrazek"), 75},
                                   {&cb_pprof, N_("Pokazuj podprofile"), 130},
                                   {&btn_wyjdz, N_("Wyjdź"), 75}};
    // The panel controls sit side by side with 8-pixel gaps: Import at 8, Obrazek at 91, the check
    // box at 174 and Wyjdź at 312.
    int left = 8;
    for (const ButtonDesign& b : panel_controls) {
        b.control->set_caption(design_text(b.caption));
        b.control->set_bounds(left, 8, b.width, 25);
        left += b.width + 8;
    }
    btn_imp.is_default = true;
    btn_wyjdz.is_cancel = true;
    btn_wyjdz.modal_result = kanforms::mrCancel;
    // Only DBGrid1SelectCell enables it, and only for a row whose profile has a picture.
    btn_ob.set_enabled(false);
    tmr.set_enabled(false);

    DBGrid1.on_select_cell = [this](int, int r, bool&) { DBGrid1SelectCell(r); };
    DBGrid1.on_click = [this] { txt_s.set_caption(""); };
    // A press on the title row sorts by the pressed column; any press also clears the search text.
    DBGrid1.on_mouse_down = [this](kanforms::MouseButton, kanforms::ShiftState, int x, int y) {
        txt_s.set_caption("");
        int c = -1, r = -1;
        if (DBGrid1.mouse_to_cell(x, y, c, r) && r == 0)
            DBGrid1TitleClick(c);
    };
    DBGrid1.on_key_press = [this](char& key) { DBGrid1KeyPress(key); };
    DBGrid1.on_dbl_click = [this] { DBGrid1DblClick(); };
    // Hides the search text once typing pauses; DBGrid1KeyPress restarts the timer on each key.
    tmr.on_timer = [this] {
        txt_s.set_visible(false);
        tmr.set_enabled(false);
    };
    cb_pprof.on_click = [this] { reopen_list(); };
    btn_imp.on_click = [this] { btn_impClick(); };
    btn_ob.on_click = [this] { btn_obClick(); };
    on_destroy = [this] { save_layout(*this); };

    // A reading dialog: nothing it does is ever committed.
    db_.set_end_action(kancatalog::EndAction::rollback);
    // When the catalogue cannot be opened the list stays empty and database_open_ stays false,
    // which btn_impClick relies on.
    database_open_ = open_profile_catalogue(db_, nullptr, true);
    if (database_open_)
        open_list(kancatalog::initial_profile_list_sql());
    restore_layout(*this);
}

// result_.table is null here after take_result, so a table handed to the caller is not freed
// twice.
Tfrm_imp::~Tfrm_imp()
{
    destroy();
    free_records(result_.table);
}

Imported Tfrm_imp::take_result()
{
    Imported taken = result_;
    result_ = {};
    return taken;
}

void Tfrm_imp::open_list(const std::string& sql)
{
    std::vector<ListRow> rows;
    kancatalog::in_sequence(db_, [&] {
        kancatalog::Statement q(db_, sql);
        q.execute();
        while (q.fetch()) {
            ListRow row;
            // The key is taken from ID2 and OWN, the same pair by which collect later finds the
            // profile and its links.
            row.key = {static_cast<std::int32_t>(q.as_int("ID2")),
                       static_cast<std::int32_t>(q.as_int("OWN"))};
            row.has_picture = !q.is_null("OBRAZ");
            row.quantity = q.is_null("WARTOSC") ? 0 : q.as_double("WARTOSC");
            row.price = q.is_null("CENA") ? 0 : q.as_double("CENA");
            // Columns 3 and 5 show the numbers through number_text, with 0 for a null value, so
            // what is shown matches what the search compares.
            for (int c = 0; c < column_count; ++c)
                row.texts[c] = c == 3 ? number_text(row.quantity)
                             : c == 5 ? number_text(row.price)
                                      : q.as_text(columns[c].field);
            rows.push_back(std::move(row));
        }
    });
    rows_ = std::move(rows);
    // One row per profile plus the title row, never fewer than two: 5 profiles give 6 grid rows,
    // none gives 2 with a blank row 1.
    DBGrid1.set_row_count(std::max<int>(2, static_cast<int>(rows_.size()) + 1));
    if (rows_.empty())
        DBGrid1.set_row_texts(1, std::vector<std::string>(column_count));
    for (std::size_t i = 0; i < rows_.size(); ++i)
        DBGrid1.set_row_texts(static_cast<int>(i) + 1,
                              std::vector<std::string>(std::begin(rows_[i].texts),
                                                       std::end(rows_[i].texts)));
    // DBGrid1SelectCell is called directly so that btn_ob follows the new first row even when the
    // cursor does not move.
    DBGrid1.set_current(DBGrid1.col(), 1);
    DBGrid1SelectCell(1);
}

void Tfrm_imp::reopen_list()
{
    if (database_open_)
        open_list(kancatalog::profile_list_sql(cb_pprof.checked(), keys_));
}

const ListRow* Tfrm_imp::row_at(int r) const
{
    // Null for the title row, for the blank row of an empty list and for any row past the
    // profiles.
    if (r < 1 || r > static_cast<int>(rows_.size()))
        return nullptr;
    return &rows_[static_cast<std::size_t>(r - 1)];
}

void Tfrm_imp::DBGrid1SelectCell(int r)
{
    const ListRow* row = row_at(r);
    btn_ob.set_enabled(row && row->has_picture);
}

void Tfrm_imp::DBGrid1TitleClick(int column)
{
    // Moving the clicked column's field to the front of the sort keys and reopening makes the list
    // ordered by that column.
    kancatalog::bring_sort_key_to_front(keys_, columns[column].field);
    reopen_list();
    // Places the search text over the sorted column: the grid's left plus 10, plus each earlier
    // column's width and 2. Column 2 thus starts 183 pixels in (10 + 105 + 2 + 64 + 2).
    int left = DBGrid1.left() + 10;
    for (int c = 0; c < column; ++c)
        left += DBGrid1.col_width(c) + 2;
    txt_s.set_left(left);
    txt_s.set_caption("");
}

void Tfrm_imp::DBGrid1KeyPress(char& key)
{
    // A backspace clears the whole search text; any other key is appended to it.
    txt_s.set_caption(key == '\b' ? std::string() : txt_s.caption() + key);
    txt_s.set_visible(true);
    tmr.set_enabled(false);
    tmr.set_enabled(true);
    const std::string field = kancatalog::sort_key_field(keys_[0]);
    const int column = column_of(field);
    const bool number = kancatalog::sort_key_is_number(keys_[0]);
    // An emptied text is no number to look for.
    if (number && txt_s.caption().empty())
        return;
    const double wanted = number ? number_of(txt_s.caption()) : 0;
    // As rows_ is ordered by keys_[0], the first row at or above the typed value is chosen: sorted
    // by price, typing 12 selects the first profile costing 12 or more. When no row reaches it,
    // found points past the last row; with no rows it stays 0 and nothing moves.
    int found = static_cast<int>(rows_.size());
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const ListRow& row = rows_[i];
        const bool reached =
            number ? (column == 3 ? row.quantity : row.price) >= wanted
                   : kanforms::compare_text(row.texts[column], txt_s.caption()) >= 0;
        if (reached) {
            found = static_cast<int>(i) + 1;
            break;
        }
    }
    if (found >= 1)
        DBGrid1.set_current(DBGrid1.col(), found);
}

Imported Tfrm_imp::collect(ProfileKey chosen, bool with_pictures)
{
    return kancatalog::in_sequence(db_, [&] { return collect_in_sequence(chosen, with_pictures); });
}

// Builds one record per stored profile of the chosen profile's tree, then links the records to one
// another by the stored links, all within the one sequence opened by collect.
Imported Tfrm_imp::collect_in_sequence(ProfileKey chosen, bool with_pictures)
{
    const std::vector<kancatalog::StoredProfile> stored =
        kancatalog::select_profiles(db_, kancatalog::collect_profile_keys(db_, chosen),
                                    with_pictures);
    const std::string folder = with_pictures ? picture_folder() : std::string();
    Imported made;
    made.count = static_cast<int>(stored.size());
    // One slot more than the records, all nulled first, so that the table is null-ended and a
    // failure part way frees only the records already made.
    made.table = heap::allocate_array<catalogue_profile*>(stored.size() + 1);
    std::fill(made.table, made.table + stored.size() + 1, nullptr);
    try {
        for (std::size_t i = 0; i < stored.size(); ++i) {
            const kancatalog::StoredProfile& s = stored[i];
            catalogue_profile* p = new_record();
            made.table[i] = p;
            p->code = new_text(30, s.code);
            p->description = new_text(260, s.description);
            p->unit = new_text(30, s.unit);
            p->price = s.price;
            p->quantity = s.quantity;
            p->number = s.key.number;
            p->owner = s.key.owner;
            p->stored = 1;
            // Marks the chosen profile, which DBGrid1DblClick looks for as the top of the tree.
            p->listed = s.key == chosen;
            // Every stored picture is handed out with its bytes, so that
            // an export of the profile unchanged finds it stored as it is.
            if (s.picture) {
                const std::string ext = picture_extension(*s.picture);
                // The file's extension follows the picture's bytes, .bin when they are of no known
                // kind.
                const std::string path = unique_file(folder, "imp", ext.empty() ? ".bin" : ext, *s.picture);
                put_text(p->picture, sizeof p->picture, winport::utf8_to_cp1250(path));
                // The file is the record's: it goes when the caller releases
                // the record, so that imports do not fill the folder.
                heap::when_released(p, [path] { ::unlink(path.c_str()); });
            }
        }
        // Each stored link is matched to a record by number and owner.
        for (catalogue_profile* p : list_of(made.table)) {
            for (const kancatalog::StoredLink& link :
                 kancatalog::sub_profile_links(db_, {p->number, p->owner})) {
                catalogue_profile* sub = nullptr;
                for (catalogue_profile* q : list_of(made.table))
                    if (q->number == link.sub.number && q->owner == link.sub.owner) {
                        sub = q;
                        break;
                    }
                // A link to a profile outside the table stops the linking of this profile only;
                // the other profiles are still linked and the table is still returned.
                if (!sub) {
                    db_.abandon();  // the box waits for the user
                    library_message(nullptr, tr("Błąd w bazie"), kanforms::MsgButtons::ok,
                                    kanforms::MsgIcon::error);
                    break;
                }
                append_link(*p, sub, link.required);
            }
        }
    } catch (...) {
        // Any failure frees every record made so far before the error goes on.
        free_records(made.table);
        throw;
    }
    return made;
}

void Tfrm_imp::btn_impClick()
{
    // picture_folder is called before the table is built.
    picture_folder();
    const ListRow* row = row_at(DBGrid1.row());
    if (!row) {
        // Without the catalogue this is the database's own error.
        if (!database_open_)
            db_.connect();
        return;
    }
    Imported made = collect(row->key, true);
    // The previous import is freed before it is replaced, so the dialog holds only the last one.
    free_records(result_.table);
    result_ = made;
    set_modal_result(kanforms::mrOk);
}

void Tfrm_imp::btn_obClick()
{
    // The picture is read afresh from the catalogue for the current row, since rows_ keeps only
    // whether one exists.
    const ListRow* row = row_at(DBGrid1.row());
    if (!row)
        return;
    const std::vector<kancatalog::StoredProfile> stored =
        kancatalog::in_sequence(db_, [&] { return kancatalog::select_profiles(db_, {row->key}, true); });
    if (stored.empty() || !stored.front().picture)
        return;
    const std::string& bytes = *stored.front().picture;
    if (picture_extension(bytes).empty())
        return;
    // Bytes of a kind shown here that do not read as a picture show nothing.
    kanforms::Picture picture;
    try {
        picture.load_from_bytes(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    } catch (const kanforms::DriverError&) {
        throw;
    } catch (const std::exception&) {
        return;
    }
    if (picture.empty())
        return;
    // The preview is modal over this dialog and destroyed once closed.
    auto preview = kanforms::make_form<Tfrm_pct>(handle(), nullptr);
    translate_form(*preview);
    preview->show_picture(picture);
    preview->show_modal();
    destroy_form(preview);
}

void Tfrm_imp::DBGrid1DblClick()
{
    txt_s.set_caption("");
    int c = -1, r = -1;
    // The row comes from the mouse position, so a double click on the title row does nothing.
    const kanforms::Point at = DBGrid1.mouse_pos();
    if (!DBGrid1.mouse_to_cell(at.x, at.y, c, r) || r < 1)
        return;
    const ListRow* row = row_at(r);
    if (!row)
        return;
    // A table without pictures, only to show the tree, freed right after.
    Imported tree = collect(row->key, false);
    catalogue_profile* top = nullptr;
    for (catalogue_profile* p : list_of(tree.table))
        if (p->listed) {
            top = p;
            break;
        }
    show_tree(nullptr, top);
    free_records(tree.table);
}

} // namespace

} // namespace kandlg

using namespace kandlg;

KANDLG_EXPORT catalogue_profile** import_db(kan_window owner, int* count)
{
    return trap<catalogue_profile**>(nullptr, [&] {
        DialogFrame frame;
        return run_dialog(
            owner, frame,
            [&](kanforms::WindowHandle parent) { return kanforms::make_form<Tfrm_imp>(parent); },
            [&](Tfrm_imp& form, int) {
                // take_result hands the table over, so closing the dialog does not free what is
                // returned; count is written only when given.
                Imported made = form.take_result();
                if (count)
                    *count = made.count;
                return made.table;
            });
    });
}
#endif
