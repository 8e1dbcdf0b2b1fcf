/* Records that cross the boundary between the plug-in and the dialog library.
 *
 * Plain C layouts, usable from C and C++. Every text is a zero-terminated
 * 8-bit text in code page 1250; a fixed field of N bytes holds at most N - 1
 * characters and its terminating zero. Entity names are two 64-bit words (the
 * host's name of an entity or a selection set), wide enough to carry pointers.
 *
 * Who allocates what:
 * - object_node lists and text_table tables are made in the dialog library's
 *   heap (add_obj, new_char_b, new_char_ptr) and go back to it (del_obj,
 *   del_obj_list, clear_tab); the plug-in never frees them itself.
 * - object_record items and their texts belong to the plug-in: the library
 *   makes and frees them only through the plug-in's callbacks.
 * - Every other record is owned by its caller and edited in place.
 */
#ifndef KANDLG_BOUNDARY_H
#define KANDLG_BOUNDARY_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Size of every inline text buffer of 512 bytes (511 characters + zero). */
#define KAN_TEXT_SIZE 512
/* Largest settings-file path that the library keeps (the buffer holds 520). */
#define KAN_SETTINGS_PATH_MAX 519

/* A window of the form toolkit (the owner of a dialog). Opaque to the
 * plug-in; none (NULL) is allowed wherever an owner is taken. */
typedef struct kan_window_tag* kan_window;

/* Entity or selection-set name of the host: two 64-bit words. */
typedef int64_t kan_entity_name[2];

/* ---- Object lists and text tables (the library's heap) ------------------ */

/* One node of a doubly linked list: an additional parameter, a note, a
 * notebook entry or a standard note. The head is the node whose previous is
 * NULL. */
typedef struct object_node {
    uint32_t kind;       /* number of the item within its list */
    int32_t flags;       /* meaning belongs to the list's user */
    char* name;          /* each text: a copy owned by the node, or NULL */
    char* description;
    char* formula;
    char* value;
    char* unit;
    char list_name[KAN_TEXT_SIZE]; /* named list of the item; empty for none */
    char* key;           /* key of the item in the drawing, or NULL */
    struct object_node* next;
    struct object_node* previous;
} object_node;

/* A NULL-terminated table of texts (new_char_ptr, entries from new_char_b).
 * Notebook comments travel in it as pairs: comment, list name. */
typedef char** text_table;

/* ---- Plug-in items: export dialog and tree object manager --------------- */

typedef struct object_record {
    uint8_t selected;    /* rows selected in the object manager's grid */
    uint8_t expanded;    /* tree row shown open */
    uint8_t ticked;      /* ticked for export */
    uint8_t changed;     /* edited in the object manager */
    int32_t flags;       /* tick word, -1 for none; child items: bits 0-4 are
                            the five per-column export ticks */
    kan_entity_name entities; /* selection set of the measurement; notebook and
                            child items: word 0 holds the entry's kind */
    char* name;          /* texts from the plug-in's alloc_text; never NULL in
                            records that the plug-in made */
    char* description;
    char* formula;
    char* value;
    char* unit;
    char type_code[20];  /* "L", "P", ..., "NTK" */
    struct object_record* children; /* additional parameters */
    struct object_record* next;
    struct object_record* previous;
} object_record;

/* The fourteen flags are numbered 0 to 13 in field order (col0 = 0 ... shj =
 * 13); the drawing stores them as a bit mask in that order. */
typedef struct export_options {
    uint8_t col0, col1, col2, col3, col4; /* write name, description, formula,
                                             value, unit */
    uint8_t xls;         /* workbook instead of the take-off text file */
    uint8_t pd;          /* export additional parameters */
    uint8_t ntk;         /* export notebook items */
    uint8_t all;         /* export unticked items too */
    uint8_t shn, sho, shwz, shwa, shj; /* hide name, description, formula,
                                          value, unit column */
    int32_t grouping_mode; /* 0 none, 1 name and description, 2 name,
                              3 description, 4 free */
    double scale;        /* scale coefficient of the drawing, 0.0 for none */
    char* drawing_name;  /* the drawing's file name with its extension */
    int32_t decimals;
    int32_t format_flags; /* the units record's format flags */
} export_options;

/* A group of export items, made and freed by the dialog library; handed to
 * the plug-in's workbook writer, which only reads it. */
typedef struct object_group_member {
    object_record* item;
    struct object_group_member* next;
} object_group_member;

typedef struct object_group_child {
    object_record* record; /* an additional parameter of one member */
    uint8_t mark;
    struct object_group_child* next;
} object_group_child;

typedef struct object_group {
    uint8_t ticked;
    uint8_t expanded;
    uint8_t merge;
    char* name;          /* texts in the dialog library's heap */
    char* description;
    object_group_member* members;
    double value;        /* summed value */
    char* unit;
    object_group_child* children;
    struct object_group* next;
} object_group;

/* The plug-in's callbacks, in the order ex_adv and obj_mgr2 take them. */
typedef char* (*alloc_text_fn)(int n);      /* NULL for n <= 0 */
typedef void (*free_text_fn)(char* text);   /* NULL allowed */
typedef object_record* (*new_object_record_fn)(void);
typedef void (*free_object_record_fn)(object_record* record);

/* The dialog library's own pair for a group's combined formula. */
typedef char* (*combine_group_formula_fn)(object_group_member* members, int decimals);
typedef void (*free_formula_text_fn)(char* text);

/* The plug-in's workbook writer. list is an object_group* (NULL when no group
 * was formed) when options->grouping_mode is not 0, else an object_record*.
 * Returns 0 when written, -1 when saving failed. */
typedef int (*write_workbook_fn)(void* list, const char* file_name,
                                 export_options* options,
                                 combine_group_formula_fn combine,
                                 free_formula_text_fn free_formula,
                                 text_table comments);

/* ---- Configuration and layers ------------------------------------------- */

/* Settings exchanged with the configuration dialog and the layer manager.
 * The text buffers it points to hold text_size bytes each. The drawing's
 * fields (precision, unit name, scaling segment, format bits) are copies of
 * the drawing's units record. */
typedef struct settings_block {
    uint32_t* palette;           /* 256 colours 0xRRGGBB */
    char* area_list_name;        /* "nazwa_plus" */
    char* linear_list_name;      /* "nazwa_plus_l" */
    char* volume_list_name;      /* "nazwa_plus_3" */
    int32_t text_size;           /* 512 */
    int32_t colour_area_plus;    /* palette indices */
    int32_t colour_area_minus;
    int32_t colour_linear_plus;
    int32_t colour_linear_minus;
    int32_t colour_volume_plus;
    int32_t colour_volume_minus;
    char** text_styles;          /* NULL-terminated names of the drawing's styles */
    int32_t chosen_style;        /* index into text_styles, -1 for none */
    int32_t drawing_precision;
    int32_t default_precision;
    char* drawing_unit;
    char* default_unit;
    double drawing_length;       /* the scaling segment in drawing units */
    double real_length;          /* and in real units */
    uint8_t network_method;      /* 0 single, 1 continuous */
    uint8_t keep_z;
    uint8_t multiline_cells;
    uint8_t heights_not_rescaled;
} settings_block;

#define KAN_LAYER_NAMES 512

/* One kind of measurement layers (linear/point, area, volume) for lymgr. */
typedef struct layer_group {
    char* caption;
    char* prefix;                        /* plus prefix, or NULL */
    char* names[KAN_LAYER_NAMES];        /* NULL-terminated, at most 511 */
    int32_t plus_colours[KAN_LAYER_NAMES];  /* -1: no plus layer for the name */
    int32_t minus_colours[KAN_LAYER_NAMES];
} layer_group;

/* ---- Wrong-dimension list ----------------------------------------------- */

/* One dimension of show_dim's array; the array ends with an all-zero entry
 * and holds at most 1999 dimensions. */
typedef struct dimension_ref {
    kan_entity_name name;
} dimension_ref;

/* ---- Measuring commands ------------------------------------------------- */

/* One basic parameter row of the new-object dialog: the boundary form of the
 * plug-in's prompt_field. */
typedef struct field_descriptor {
    uint32_t kind;       /* 0 text, 1 decimal, 2 height or sum, 3 whole number,
                            4 slope coefficient, 5 station "x + y" */
    char* edit_mask;     /* NULL: no mask (the plug-in always passes NULL) */
    char value[KAN_TEXT_SIZE]; /* in: initial text; out on OK: what was typed */
    char label[KAN_TEXT_SIZE];
    char* hint;          /* tool tip, or NULL */
} field_descriptor;

/* Door and window openings. */
typedef struct opening_params {
    /* The five lengths are in the drawing's unit (the unit_name shown).
       A depth of 0 is a reveal left out, one below 0 a reveal of the
       default depth; a height of 0 or below is the type's default. */
    double upper_depth;
    double lower_depth;
    double left_depth;
    double right_depth;
    double height;
    char name[KAN_TEXT_SIZE];
    char description[KAN_TEXT_SIZE];
    int32_t type;        /* 0 window, 1 door */
    char unit_name[64];
} opening_params;

/* One pipe-network section for get_linear. */
typedef struct network_segment_params {
    char* section_length;    /* measured length as text, shown only */
    char* unit_name;
    double start_height;
    double end_height;
    double cascade;          /* > 0: the section has a cascade */
    double pipe_diameter;
    double trench_width;
    double bedding;
    double cover;            /* pipe diameter plus the backfill above it */
    char pipe_material[KAN_TEXT_SIZE];
    char start_manhole[KAN_TEXT_SIZE];  /* diameters in mm, as typed */
    char end_manhole[KAN_TEXT_SIZE];    /* empty: no end manhole */
} network_segment_params;

/* One section as it crosses network_ops; texts belong to the caller. */
typedef struct network_section {
    uint8_t start_cascade;
    uint8_t end_cascade;
    double section_length;
    double trench_width;
    double bedding;
    double cover;
    double start_depth;
    double end_depth;
    double sheeting_depth;
    double start_inlet;
    double start_outlet;
    double end_inlet;
    double end_outlet;
    char* description;
    char* reserved_text;     /* released after a get, NULL when built */
    char* start_manhole_name;
    char* end_manhole_name;
    char* start_manhole_type;
    char* end_manhole_type;
    char* pipe_material;
    int32_t start_manhole_diameter;
    int32_t end_manhole_diameter;
    int32_t pipe_diameter;
} network_section;

/* The callbacks that a caller of sieci_start supplies. */
typedef struct network_ops {
    void (*get_section)(int index, network_section* section);
    void (*release_text)(char* text);
    void (*add_section)(void);
    void (*put_section)(int index, network_section* section);
    char* (*copy_text)(const char* text);
    void (*pick_in_drawing)(unsigned char* buffer8);
} network_ops;

/* ---- Simple object manager ---------------------------------------------- */

typedef struct object_list_item {
    char* name;
    char* description;
    char* unit;
    char* formula;
    char* value;
    int32_t reserved1;
    uint8_t has_note;
    int32_t number;          /* handed back as the current object */
    uint8_t reserved2[16];
    struct object_list_item* next;
} object_list_item;

/* ---- Catalogue profiles ------------------------------------------------- */

struct profile_link;

typedef struct catalogue_profile {
    char* code;              /* KOD */
    char* description;       /* OPIS */
    char* unit;              /* JEDNOSTKA */
    uint32_t text_capacity;  /* size of the caller's three buffers; 0 in
                                records made by the import */
    double price;            /* CENA */
    char picture[260];       /* picture file; empty or "brak" for none */
    int32_t stored;          /* read from or handled by the database */
    struct profile_link* links;
    int32_t number;          /* ID2 */
    int32_t owner;           /* OWN: 0 built-in, 1 stored by the user */
    double quantity;         /* WARTOSC */
    uint8_t listed;
} catalogue_profile;

typedef struct profile_link {
    double required;         /* REQUIRED */
    catalogue_profile* profile;
    struct profile_link* next;
} profile_link;

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* KANDLG_BOUNDARY_H */
