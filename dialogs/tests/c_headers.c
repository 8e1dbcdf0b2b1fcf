/* The boundary headers as a C caller sees them: they must compile as C, and
   the widths the plug-in relies on must hold. */
#define _GNU_SOURCE
#include <stdlib.h> /* declares the C library's own on_exit */

#include <kandlg/boundary.h>
#include <kandlg/exports.h>

#include <stddef.h>

_Static_assert(sizeof(kan_entity_name) == 16, "entity names are two 64-bit words");
_Static_assert(sizeof(((object_node*)0)->list_name) == 512, "list name of 511 characters");
_Static_assert(sizeof(((object_record*)0)->type_code) == 20, "type code of 19 characters");
_Static_assert(sizeof(((field_descriptor*)0)->value) == 512, "field value of 511 characters");
_Static_assert(sizeof(((opening_params*)0)->unit_name) == 64, "unit name of 63 characters");
_Static_assert(sizeof(((catalogue_profile*)0)->picture) == 260, "picture path of 259 characters");
_Static_assert(offsetof(export_options, grouping_mode) == 16, "fourteen 8-bit flags first");
_Static_assert(sizeof(((layer_group*)0)->plus_colours) == 512 * 4, "512 colours per group");

/* The pointer types a C caller binds the exports into (only the types are
   taken here: the library is loaded at run time). */
int kandlg_c_headers_compile(void)
{
    __typeof__(&translate) t = 0;
    __typeof__(&kandlg_on_exit) e = 0;
    __typeof__(&configure) d = 0;
    char* (*t2)(const char*, alloc_text_fn) = t;
    void (*e2)(void) = e;
    int (*d2)(kan_window, settings_block*) = d;
    return t2 == 0 && e2 == 0 && d2 == 0;
}
