// get_ntk_from_db: the standard notes of a measurement type from the
// catalogue database, as an object list of the library's heap.
#include <kandlg/exports.h>

#include "dialogs/profiles/siec_catalogue.h"
#include "fpu.h"
#include "frame.h"
#include "lists.h"
#include "settings.h"
#include "text.h"

#include <kancatalog/catalogue.h>
#include <kanforms/dialogs.h>
#include <winport/cp1250.h>
#include <winport/paths.h>

using namespace kandlg;

namespace {

kancatalog::CatalogueSettings catalogue_settings()
{
    return library_catalogue_settings("");
}

} // namespace

object_node* get_ntk_from_db(kan_window, const char* type_code)
{
    return trap<object_node*>(nullptr, [&] {
        // The hidden query form of the notes: no owner, never shown,
        // neither translated nor given a layout.
        mask_fpu_exceptions();
        const kancatalog::OpenFailureNotice notice = catalogue_notice(kanforms::WindowHandle{});
        std::vector<kancatalog::StandardNote> notes =
            kancatalog::get_ntk_from_db(catalogue_settings(), type_code ? type_code : "", notice);
        object_node* head = nullptr;
        try {
            for (const kancatalog::StandardNote& note : notes)
                head = append_object(head, static_cast<unsigned>(note.kind), note.name.c_str(),
                                     nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
        } catch (...) {
            free_object_list(head);
            throw;
        }
        return head;
    });
}
