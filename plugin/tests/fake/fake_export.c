/* A stand-in for the export and notebook dialogs: ex_adv and ntk hand their
 * arguments to hooks that the tests set (no hook: the dialog is closed with
 * 2). Every other export is the real dialog library's, which this module
 * links, so lists and tables are made and freed where the plug-in expects. */
#include "kandlg/exports.h"

#define API __attribute__((visibility("default")))

typedef __typeof__(&ex_adv) fake_ex_adv_fn;
typedef __typeof__(&ntk) fake_ntk_fn;

static fake_ex_adv_fn ex_adv_hook;
static fake_ntk_fn ntk_hook;

API void fake_export_set_hooks(fake_ex_adv_fn export_dialog, fake_ntk_fn notebook_dialog)
{
    ex_adv_hook = export_dialog;
    ntk_hook = notebook_dialog;
}

KANDLG_API int ex_adv(kan_window owner, object_record** list, text_table comments,
                      alloc_text_fn alloc_text, free_text_fn free_text,
                      new_object_record_fn new_object_record,
                      free_object_record_fn free_object_record,
                      const char* settings_path, export_options* options,
                      write_workbook_fn write_workbook, char** list_names,
                      char** current_list)
{
    if (!ex_adv_hook)
        return 2;
    return ex_adv_hook(owner, list, comments, alloc_text, free_text, new_object_record,
                       free_object_record, settings_path, options, write_workbook, list_names,
                       current_list);
}

KANDLG_API int ntk(kan_window owner, object_node** entries, text_table* comments, int decimals)
{
    return ntk_hook ? ntk_hook(owner, entries, comments, decimals) : 2;
}
