/* The exported calls of the dialog library kandlg (libkandlg.so).
 *
 * 33 plain functions with undecorated names. Callers normally load the
 * library with dlopen and take each export by name with dlsym into a pointer
 * of the matching type (decltype(&translate) in C++). Every export may be
 * called only on the user-interface thread, one at a time.
 *
 * No error ever leaves an export: a dialog export that fails shows the error
 * and returns its result after an error; the list and table calls show the
 * error and return what their comments say.
 */
#ifndef KANDLG_EXPORTS_H
#define KANDLG_EXPORTS_H

#include "boundary.h"

#ifdef __cplusplus
extern "C" {
#endif

#define KANDLG_API __attribute__((visibility("default")))

/* ---- Translation and settings ------------------------------------------- */

/* The text of the current language for a Polish source text, in a buffer of
 * the caller's allocator (length + 1 bytes), which the caller frees. NULL for
 * no text, and NULL when the allocator gives nothing. An empty text gives
 * an empty text. */
KANDLG_API char* translate(const char* text, alloc_text_fn alloc);
/* Chooses the language of every later translation ("en", "en_GB", "pl"...). */
KANDLG_API void set_lang(const char* language);
/* Keeps the settings-file path used for window layouts and settings. Paths
 * (here and the settings_path of ex_adv and obj_mgr2) are file-system names:
 * their bytes as the file system has them (UTF-8), never code page 1250. A
 * path of more than 519 bytes is refused with a message and the path kept
 * so far stays. */
KANDLG_API void set_ini(const char* path);

/* ---- Object lists and text tables --------------------------------------- */

/* Appends a node with copies of the texts (each may be NULL; a list name
 * longer than 511 characters is cut to 511) and returns the list's head. */
KANDLG_API object_node* add_obj(object_node* head, int kind, const char* name,
                                const char* description, const char* formula,
                                const char* value, const char* unit,
                                const char* list_name, int flags, const char* key);
/* Frees the node and every node after it, with their texts. */
KANDLG_API void del_obj_list(object_node* head);
/* Unlinks and frees one node; returns the head of what remains. */
KANDLG_API object_node* del_obj(object_node* node);
/* A buffer of n bytes, NULL for n <= 0; freed with clear_tab. */
KANDLG_API char* new_char_b(int n);
/* A table of n text pointers, NULL for n <= 0; freed with clear_tab. */
KANDLG_API char** new_char_ptr(int n);
/* Frees a buffer or table of the library (NULL allowed). */
KANDLG_API void clear_tab(void* block);
/* Frees a single record of the library (NULL allowed). */
KANDLG_API void clear_single(void* block);

/* Does nothing; the caller's last call. The C name differs from the exported
 * name "on_exit" only because the C library declares a function of that
 * name. */
KANDLG_API void kandlg_on_exit(void) __asm__("on_exit");

/* Standard notes of a measurement type code from the catalogue database, or
 * NULL; free the list with del_obj_list. The window is not used. Built with
 * the catalogue's access library (absent from a library built without it). */
KANDLG_API object_node* get_ntk_from_db(kan_window window, const char* type_code);

/* ---- Dialogs -------------------------------------------------------------- */

/* The configuration dialog over the settings block: 1 confirmed, 8 text
 * style to all, 9 pick the scaling segment, 10 text styles, 11 layers (each
 * of them stores the fields first), 2 cancelled (the block as it was when
 * the dialog opened, the chosen style included). A refused field keeps the
 * dialog open. 2 without a block. */
KANDLG_API int configure(kan_window owner, settings_block* settings);
/* 1 confirmed (the record filled, owner 1), 2 cancelled. *sub_profiles gets
 * the editor's null-ended sub-profile array (free it with clear_tab); the
 * caller turns it into links. */
KANDLG_API int show_new_profile(kan_window owner, catalogue_profile* profile,
                                catalogue_profile** all_profiles,
                                catalogue_profile*** sub_profiles);
/* 1 chosen (*index set), 3 remove unused, 4 import, 2 cancelled. */
KANDLG_API int sel_profile(kan_window owner, catalogue_profile** profiles, int* index);
/* Stores the profile with its sub-profiles; always 1. */
KANDLG_API int export_db_s(kan_window owner, catalogue_profile* profile);
/* The imported profiles (free each record and link with
 * clear_single, each text and the table with clear_tab), count in *count. */
KANDLG_API catalogue_profile** import_db(kan_window owner, int* count);
/* 0 stored, -1 no database or no profiles. */
KANDLG_API int export_db(kan_window owner, catalogue_profile** profiles);
/* The profile and its sub-profiles as a tree. */
KANDLG_API void show_tree(kan_window owner, catalogue_profile* profile);
/* 1 show, 6 change, 8 change all, 2 close. */
KANDLG_API int show_dim(kan_window owner, dimension_ref* dimensions, char** texts,
                        char** computed, dimension_ref** chosen);
/* The layer manager: 1 choose, 3 delete, 4 new, 5 rename, 2 close (see
 * layer_group). On 5 the plus and minus colours of the renamed name hold the
 * index the user chose, or -1 where the user chose none (leave that layer's
 * colour); a sign without a layer stays negative. A cancelled action writes
 * nothing. 2 without a name buffer. Names follow kandlg/layer_names.h. */
KANDLG_API int lymgr(kan_window owner, layer_group** groups, int* group_index,
                     char* name, int name_size, int* plus_colour, int* minus_colour,
                     settings_block* settings);
/* the chosen coefficient, 0.0 unless the dialog ends with 1. */
KANDLG_API double bmgr(kan_window owner, char* name, int name_size, int mode);
/* 1 show, 3 delete, 7 note, 2 close. */
KANDLG_API int obj_mgr(kan_window owner, object_list_item** list, int* current);
/* 1: the caller writes both lists back. */
KANDLG_API int ntk(kan_window owner, object_node** entries, text_table* comments,
                   int decimals);
/* The about box; the installation's values come from the registry key
 * named by uninstall_key (below the local machine). */
KANDLG_API void app_nfo(kan_window owner, const char* uninstall_key);
/* 3 another list, 4 apply and reopen, 5 apply and close,
 * other values close. */
KANDLG_API int ex_adv(kan_window owner, object_record** list, text_table comments,
                      alloc_text_fn alloc_text, free_text_fn free_text,
                      new_object_record_fn new_object_record,
                      free_object_record_fn free_object_record,
                      const char* settings_path, export_options* options,
                      write_workbook_fn write_workbook, char** list_names,
                      char** current_list);
/* 1 confirmed (the descriptors' values and *parameters, a new list to free
 * with del_obj_list, written back), 2 cancelled (*parameters NULL: the
 * caller's list is freed in either case). */
KANDLG_API int new_obj(kan_window owner, char** names_used, object_node** parameters,
                       int show_parameters, field_descriptor* row1,
                       field_descriptor* row2, field_descriptor* row3,
                       field_descriptor* row4, field_descriptor* row5, int decimals);
/* 1 apply and close, 3 another list, 4 show and reopen,
 * 6 pick an object, 7 store the visibility settings and reopen, 2 close. */
KANDLG_API int obj_mgr2(kan_window owner, object_record** list, int* reserved,
                        alloc_text_fn alloc_text, free_text_fn free_text,
                        new_object_record_fn new_object_record,
                        free_object_record_fn free_object_record, int decimals,
                        const char* settings_path, int* format_flags,
                        char** list_names, char** current_list);
/* 1 confirmed; -1 no record; -2 the form could not be made. */
KANDLG_API int get_linear(kan_window owner, network_segment_params* params);
/* 1 choose, 4 rename, 6 add, 7 delete, other values close. */
KANDLG_API int show_lists(kan_window owner, char** list_names, char* current,
                          int current_size, char* second, int second_size);
/* The start-up splash, once per loading of the library: its modal result
 * (1), or -1 when a splash was made before. */
KANDLG_API int show_hello(kan_window owner, int unused);
/* 0 once the wizard has run; -1 when current names none of the count
 * sections (0 sections: current 0): a message says so, nothing is called. */
KANDLG_API int sieci_start(kan_window owner, kan_window* wizard, network_ops* ops,
                           int current, int count);
/* The openings dialog over the record: 1 confirmed (the record holds what
 * was entered, depths in metres), 2 cancelled (the record unchanged). */
KANDLG_API int exp_wneki(kan_window owner, opening_params* params);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* KANDLG_EXPORTS_H */
