// export_db and export_db_s: profiles with their pictures and sub-profile
// links stored into the catalogue. The dialog Tfrm_export shows itself only
// to ask what to do with a code that a different stored profile has.
#if __has_include(<kancatalog/catalogue.h>)
#include "dialogs/frame/button_layout.h"
#include "frame.h"
#include "layout.h"
#include "dialogs/profiles/profile_common.h"
#include "text.h"

#include <kandlg/exports.h>
#include <kancatalog/catalogue.h>
#include <kancatalog/database.h>
#include <kancatalog/profiles.h>
#include <kanforms/controls.h>
#include <winport/cp1250.h>
#include <winport/paths.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace kandlg {

using namespace profiles;
using kancatalog::ProfileKey;

namespace {

constexpr int answer_replace = 1;
constexpr int answer_skip = 3;
constexpr int answer_rename = 4;

ProfileKey key_of(const catalogue_profile& p)
{
    return {p.number, p.owner};
}

kancatalog::StoredProfile row_of(const catalogue_profile& p, const std::string& code)
{
    kancatalog::StoredProfile row;
    row.code = code;
    row.description = text_of(p.description);
    row.unit = text_of(p.unit);
    row.price = p.price;
    row.quantity = p.quantity;
    return row;
}

std::string picture_path(const catalogue_profile& p)
{
    return winport::cp1250_to_utf8(std::string(p.picture, strnlen(p.picture, sizeof p.picture)));
}

// The largest picture a profile takes into the catalogue. The text below
// names it.
constexpr std::size_t picture_limit = 8u * 1024 * 1024;

// Why a picture file is not taken; empty when it is.
std::string picture_fault(const winport::SmallFile& file)
{
    switch (file.fault) {
    case winport::SmallFileFault::cannot_open:
        return tr("Nie można otworzyć pliku: ") + winport::utf8_to_cp1250(std::strerror(file.error));
    case winport::SmallFileFault::not_regular:
        return tr("To nie jest zwykły plik (jest folderem, potokiem albo urządzeniem).");
    case winport::SmallFileFault::too_large:
        return tr("Plik jest większy niż 8 MB.");
    case winport::SmallFileFault::read_failed:
        return tr("Nie można odczytać pliku: ") + winport::utf8_to_cp1250(std::strerror(file.error));
    case winport::SmallFileFault::none:
        break;
    }
    if (picture_extension(*file.bytes).empty())
        return tr("Plik nie jest obrazkiem BMP ani JPEG.");
    return std::string();
}

// The bytes of every picture that the export may store, read before the
// catalogue is touched, so that a picture that cannot be taken stops the
// export before any profile is written.
using Pictures = std::map<const catalogue_profile*, std::string>;

Pictures read_pictures(const std::vector<catalogue_profile*>& profiles)
{
    Pictures pictures;
    for (const catalogue_profile* p : profiles) {
        if (!has_picture(*p) || pictures.count(p))
            continue;
        winport::SmallFile file = winport::read_small_file(picture_path(*p), picture_limit);
        const std::string fault = picture_fault(file);
        if (!fault.empty())
            throw kanforms::Error(tr("Nie zapisano żadnego profilu: obrazka profilu nie można zapisać w katalogu.") +
                                  "\n\n" + tr("Profil:") + " " + text_of(p->code) + "\n" + tr("Plik obrazka:") + " " +
                                  text_of(p->picture) + "\n" + fault);
        pictures.emplace(p, std::move(*file.bytes));
    }
    return pictures;
}

// The profiles a list export stores: the user's own.
std::vector<catalogue_profile*> stored_by_list(catalogue_profile** list)
{
    std::vector<catalogue_profile*> out;
    for (catalogue_profile* p : list_of(list))
        if (p->owner != 0)
            out.push_back(p);
    return out;
}

// The profile and every profile below it, each once.
std::vector<catalogue_profile*> stored_by_tree(catalogue_profile* profile)
{
    std::vector<catalogue_profile*> out;
    std::set<catalogue_profile*> seen;
    std::vector<catalogue_profile*> next;
    if (profile)
        next.push_back(profile);
    while (!next.empty()) {
        catalogue_profile* p = next.back();
        next.pop_back();
        if (!seen.insert(p).second)
            continue;
        out.push_back(p);
        for (const profile_link* l = p->links; l; l = l->next)
            if (l->profile)
                next.push_back(l->profile);
    }
    return out;
}

class Tfrm_export : public kanforms::Form {
public:
    explicit Tfrm_export(kanforms::WindowHandle owner);

    // The pictures' bytes, checked and read before the form was made.
    void use_pictures(Pictures pictures) { pictures_ = std::move(pictures); }
    int store_profile_list(catalogue_profile** list);
    int store_profile_tree(catalogue_profile* profile);
    int store_profile(catalogue_profile& p);

    kanforms::Label& Label1;
    kanforms::Label& lbl_pname;
    kanforms::Label& Label2;
    kanforms::Edit& txt_nazwa;
    kanforms::Button& Button1;
    kanforms::Button& Button2;
    kanforms::Button& Button3;

private:
    void insert_profile(catalogue_profile& p, const std::string& code);
    void update_profile(catalogue_profile& p);
    void store_picture(const catalogue_profile& p);
    void insert_profile_links(const catalogue_profile& p);
    // The stored row identical to the profile, links and picture included.
    std::optional<ProfileKey> profile_is_stored(const catalogue_profile& p);
    int ask(const catalogue_profile& p, std::string& new_name);
    // False when the links below profile come back to a profile above.
    bool clear_stored_marks(catalogue_profile* p, std::set<catalogue_profile*>& path);
    void store_sub_profiles_first(catalogue_profile* p);
    void say_not_stored(const std::string& codes);
    // The steps of store_profile, in the profile's own transaction.
    void write_profile(catalogue_profile& p);
    const std::string* picture_of(const catalogue_profile& p) const;

    kancatalog::Database db_;
    bool database_open_ = false;
    Pictures pictures_;
};

Tfrm_export::Tfrm_export(kanforms::WindowHandle owner)
    : Form("Tfrm_export", "frm_export", owner),
      Label1(add<kanforms::Label>("Label1")),
      lbl_pname(add<kanforms::Label>("lbl_pname")),
      Label2(add<kanforms::Label>("Label2")),
      txt_nazwa(add<kanforms::Edit>("txt_nazwa")),
      Button1(add<kanforms::Button>("Button1")),
      Button2(add<kanforms::Button>("Button2")),
      Button3(add<kanforms::Button>("Button3"))
{
    set_caption(design_text(N_("Kantemor - Export profilu")));
    border_style = kanforms::BorderStyle::dialog;
    set_client_size(250, 124);
    Label1.set_caption(design_text(N_("W bazie istnieje już profil o nazwie")));
    Label1.set_bounds(8, 8, 234, 13);
    lbl_pname.set_bounds(8, 26, 234, 13);
    lbl_pname.font_bold = true;
    Label2.set_caption(design_text(N_("Nowa nazwa:")));
    Label2.set_bounds(8, 52, 70, 13);
    txt_nazwa.set_bounds(82, 48, 160, 21);
    txt_nazwa.max_length = 29;  // the longest code a profile record holds
    lay_out_button_row({{&Button1, design_text(N_("Zastąp")), answer_replace},
                        {&Button2, design_text(N_("Pomiń")), answer_skip},
                        {&Button3, design_text(N_("Zmień nazwę")), answer_rename}},
                       90, 75, 81);
    on_destroy = [this] { save_layout(*this); };
    // What no profile's commit has made whole goes when the dialog does.
    db_.set_end_action(kancatalog::EndAction::rollback);
    database_open_ = open_profile_catalogue(db_, nullptr);
    restore_layout(*this);
}

int Tfrm_export::store_profile_list(catalogue_profile** list)
{
    if (!database_open_ || !list || !*list)
        return -1;
    const std::vector<catalogue_profile*> all = list_of(list);
    // Built-in profiles are never stored.
    for (catalogue_profile* p : all)
        p->stored = p->owner == 0;
    // Passes until none is left waiting: a profile is stored once every one
    // of its sub-profiles has been, so that its links name their numbers.
    for (;;) {
        bool waiting = false, stored_any = false;
        for (catalogue_profile* p : all) {
            if (p->stored)
                continue;
            bool ready = true;
            for (const profile_link* l = p->links; l && ready; l = l->next)
                ready = !l->profile || l->profile->stored;
            if (!ready) {
                waiting = true;
                continue;
            }
            store_profile(*p);
            p->stored = 1;
            stored_any = true;
        }
        if (!waiting)
            return 0;
        if (!stored_any)
            break;
    }
    // What still waits waits for a sub-profile that is not in the list and
    // not stored, or for itself through a cycle of links: it is left
    // unstored rather than linked to numbers that name no stored profile.
    std::string codes;
    for (const catalogue_profile* p : all)
        if (!p->stored)
            codes += (codes.empty() ? "" : ", ") + text_of(p->code);
    say_not_stored(codes);
    return 0;
}

int Tfrm_export::store_profile_tree(catalogue_profile* profile)
{
    if (!database_open_)
        return -1;
    if (!profile)
        return 0;
    std::set<catalogue_profile*> path;
    if (!clear_stored_marks(profile, path)) {
        say_not_stored(text_of(profile->code));
        return 0;
    }
    store_sub_profiles_first(profile);
    return 0;
}

bool Tfrm_export::clear_stored_marks(catalogue_profile* p, std::set<catalogue_profile*>& path)
{
    if (!path.insert(p).second)
        return false;
    p->stored = 0;
    for (const profile_link* l = p->links; l; l = l->next)
        if (l->profile && !clear_stored_marks(l->profile, path))
            return false;
    path.erase(p);
    return true;
}

void Tfrm_export::store_sub_profiles_first(catalogue_profile* p)
{
    for (const profile_link* l = p->links; l; l = l->next)
        if (l->profile && !l->profile->stored)
            store_sub_profiles_first(l->profile);
    store_profile(*p);
    p->stored = 1;
}

void Tfrm_export::say_not_stored(const std::string& codes)
{
    library_message(nullptr, tr("Nie zapisano profili, których profile składowe nie są zapisane: ") + codes,
                    kanforms::MsgButtons::ok, kanforms::MsgIcon::warning);
}

int Tfrm_export::store_profile(catalogue_profile& p)
{
    if (!database_open_)
        return -1;
    // One profile is one transaction: a failure on the way leaves nothing of
    // it in the catalogue, and the record as it was, so that storing it
    // again makes one row, not a second one.
    const std::int32_t number = p.number, owner = p.owner;
    try {
        write_profile(p);
        // A profile found stored already was only read: the catalogue is
        // let go all the same.
        db_.rollback();
    } catch (...) {
        p.number = number;
        p.owner = owner;
        Button1.set_enabled(true);
        try {
            db_.rollback();
        } catch (const kancatalog::DatabaseError&) {
            // The connection is gone: the engine dropped the transaction.
        }
        throw;
    }
    return 0;
}

void Tfrm_export::write_profile(catalogue_profile& p)
{
    const std::string code = text_of(p.code);
    const std::vector<kancatalog::StoredProfile> taken = kancatalog::profiles_with_code(db_, code);
    if (taken.empty()) {
        insert_profile(p, code);
    } else {
        bool built_in = false;
        for (const kancatalog::StoredProfile& s : taken)
            built_in = built_in || s.key.owner == 0;
        // A built-in profile cannot be replaced.
        Button1.set_enabled(!built_in);
        // The profile is that row: the links that name it take its number.
        if (const std::optional<ProfileKey> same = profile_is_stored(p)) {
            p.number = same->number;
            p.owner = same->owner;
            p.stored = 1;
            Button1.set_enabled(true);
            return;
        }
        std::string new_name;
        // Nothing of this profile is written yet: the catalogue is let go
        // while the user answers.
        db_.rollback();
        const int answer = ask(p, new_name);
        if (answer == answer_replace)
            update_profile(p);
        else if (answer == answer_rename)
            insert_profile(p, new_name);
    }
    db_.commit();
    Button1.set_enabled(true);
}

int Tfrm_export::ask(const catalogue_profile& p, std::string& new_name)
{
    lbl_pname.set_caption(text_of(p.code));
    for (;;) {
        const int answer = show_modal();
        if (answer != answer_replace && answer != answer_skip && answer != answer_rename)
            continue;  // closing the window is no answer
        if (answer != answer_rename)
            return answer;
        new_name = txt_nazwa.text();
        if (new_name.empty())
            continue;
        bool taken = false;
        for (const kancatalog::StoredProfile& s : kancatalog::profiles_with_code(db_, new_name))
            taken = taken || s.key.owner == p.owner;
        if (!taken)
            return answer;
        lbl_pname.set_caption(new_name);
    }
}

void Tfrm_export::insert_profile(catalogue_profile& p, const std::string& code)
{
    const kancatalog::StoredProfile row = row_of(p, code);
    p.number = kancatalog::insert_profile(
        db_, {row.code, row.description, row.unit, row.price, row.quantity});
    // The row is the user's (OWN 1): the links that name it must say so,
    // also for a built-in profile stored under a new code.
    p.owner = 1;
    store_picture(p);
    insert_profile_links(p);
}

// The stored profile becomes the record as a whole: its quantity, its
// picture (or none) and its links too.
void Tfrm_export::update_profile(catalogue_profile& p)
{
    const std::optional<std::int32_t> id = kancatalog::update_profile_row(
        db_, text_of(p.code), p.owner, text_of(p.description), text_of(p.unit), p.price, p.quantity);
    if (!id)
        return;
    p.number = *id;
    if (has_picture(p))
        store_picture(p);
    else
        kancatalog::clear_profile_picture(db_, p.number);
    kancatalog::delete_profile_links(db_, key_of(p));
    insert_profile_links(p);
}

const std::string* Tfrm_export::picture_of(const catalogue_profile& p) const
{
    const auto it = pictures_.find(&p);
    return it == pictures_.end() ? nullptr : &it->second;
}

void Tfrm_export::store_picture(const catalogue_profile& p)
{
    if (!has_picture(p))
        return;
    const std::string* bytes = picture_of(p);
    if (!bytes)
        throw kanforms::Error(tr("Nie można odczytać pliku obrazka ") + text_of(p.picture));
    // ID and ID2 of the system's own rows are one number.
    kancatalog::write_profile_picture(db_, p.number, *bytes);
}

void Tfrm_export::insert_profile_links(const catalogue_profile& p)
{
    for (const profile_link* l = p.links; l; l = l->next)
        if (l->profile)
            kancatalog::insert_profile_link(db_, key_of(p), key_of(*l->profile), l->required);
}

std::optional<ProfileKey> Tfrm_export::profile_is_stored(const catalogue_profile& p)
{
    const std::optional<kancatalog::StoredProfile> row =
        kancatalog::find_identical_profile(db_, row_of(p, text_of(p.code)));
    if (!row)
        return std::nullopt;
    if (row->picture.has_value() != has_picture(p))
        return std::nullopt;
    // The stored bytes against the picture's bytes as checked and read
    // once: the file is not read a second time.
    if (row->picture) {
        const std::string* bytes = picture_of(p);
        if (!bytes || *bytes != *row->picture)
            return std::nullopt;
    }
    std::map<ProfileKey, int> wanted;
    for (const profile_link* l = p.links; l; l = l->next)
        if (l->profile)
            ++wanted[key_of(*l->profile)];
    if (kancatalog::stored_link_counts(db_, row->key) != wanted)
        return std::nullopt;
    return row->key;
}

template <class Store>
int run_export(kan_window owner, Pictures pictures, Store&& store)
{
    kanforms::WindowHandle parent = window_of(owner);
    auto form = kanforms::make_form<Tfrm_export>(parent);
    form->use_pictures(std::move(pictures));
    translate_form(*form);
    const int result = store(*form);
    try {
        destroy_form(form);
    } catch (const kanforms::DriverError&) {
    } catch (const std::exception& error) {
        show_error(error);
    }
    return result;
}

} // namespace

} // namespace kandlg

using namespace kandlg;

KANDLG_EXPORT int export_db(kan_window owner, catalogue_profile** profiles)
{
    return trap(after_error::export_db, [&] {
        Pictures pictures = read_pictures(stored_by_list(profiles));
        return run_export(owner, std::move(pictures),
                          [&](Tfrm_export& f) { return f.store_profile_list(profiles); });
    });
}

KANDLG_EXPORT int export_db_s(kan_window owner, catalogue_profile* profile)
{
    return trap(after_error::export_db_s, [&] {
        Pictures pictures = read_pictures(stored_by_tree(profile));
        run_export(owner, std::move(pictures), [&](Tfrm_export& f) { return f.store_profile_tree(profile); });
        return 1;
    });
}
#endif
