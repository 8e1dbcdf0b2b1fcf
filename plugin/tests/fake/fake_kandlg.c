/* A stand-in for the dialog library with a few exports whose effects the
 * tests can see: translate gives the text with CR LF line ends (as catalogues
 * written on Windows do), and nothing for the text "brak"; set_lang and
 * set_ini remember what they got. */
#include <stdlib.h>
#include <stdio.h>
#include <string.h>

typedef char* (*alloc_text_fn)(int n);

#define API __attribute__((visibility("default")))

static char last_language[64];
static char last_ini[600];
static int exits;

API char* translate(const char* text, alloc_text_fn alloc)
{
    size_t n = 0, i, j = 0;
    char* out;
    if (!text || strcmp(text, "brak") == 0)
        return NULL;
    for (i = 0; text[i]; ++i)
        n += text[i] == '\n' ? 2 : 1;
    out = alloc((int)n + 1);
    if (!out)
        return NULL;
    for (i = 0; text[i]; ++i) {
        if (text[i] == '\n')
            out[j++] = '\r';
        out[j++] = text[i];
    }
    out[j] = 0;
    return out;
}

API void set_lang(const char* language)
{
    strncpy(last_language, language ? language : "", sizeof last_language - 1);
}

API void set_ini(const char* path)
{
    strncpy(last_ini, path ? path : "", sizeof last_ini - 1);
}

API void kandlg_on_exit(void) __asm__("on_exit");
API void kandlg_on_exit(void) { ++exits; }

API const char* fake_last_language(void) { return last_language; }
API const char* fake_last_ini(void) { return last_ini; }
API int fake_exits(void) { return exits; }

/* new_obj answers from the host's script lines, as the real dialog's form
 * driver does: "cancel" (or no line) closes it with 2; "ok" confirms; "ok
 * a|b|c" confirms with the texts a, b, c typed into the given rows in turn.
 * What it was shown is kept in one line for the tests:
 * "names=A,B;notes=0;rows=Nazwa:=old,Opis:=;decimals=2". */
typedef struct field_descriptor_fake {
    unsigned kind;
    char* edit_mask;
    char value[512];
    char label[512];
    char* hint;
} field_descriptor_fake;

int kanhost_next_script_line(char* buf, size_t size, int* line_no);

static char last_new_obj[4096];

static void append(const char* text)
{
    size_t n = strlen(last_new_obj);
    strncpy(last_new_obj + n, text, sizeof last_new_obj - n - 1);
}

API int new_obj(void* owner, char** names, void** parameters, int show_parameters,
                field_descriptor_fake* r1, field_descriptor_fake* r2, field_descriptor_fake* r3,
                field_descriptor_fake* r4, field_descriptor_fake* r5, int decimals)
{
    field_descriptor_fake* rows[5] = {r1, r2, r3, r4, r5};
    char line[2048], number[32];
    int i, line_no = 0;
    (void)owner;
    last_new_obj[0] = 0;
    append("names=");
    for (i = 0; names && names[i]; ++i) {
        if (i)
            append(",");
        append(names[i]);
    }
    append(show_parameters ? ";notes=1" : ";notes=0");
    append(parameters && *parameters ? "+" : "");
    append(";rows=");
    for (i = 0; i < 5; ++i) {
        if (!rows[i])
            continue;
        append(rows[i]->label);
        append("=");
        append(rows[i]->value);
        append(",");
    }
    snprintf(number, sizeof number, ";decimals=%d", decimals);
    append(number);
    if (!kanhost_next_script_line(line, sizeof line, &line_no) || strncmp(line, "ok", 2) != 0)
        return 2;
    if (line[2] == ' ') {
        char* typed = line + 3;
        for (i = 0; i < 5 && typed; ++i) {
            char* bar;
            if (!rows[i])
                continue;
            bar = strchr(typed, '|');
            if (bar)
                *bar = 0;
            strncpy(rows[i]->value, typed, sizeof rows[i]->value - 1);
            rows[i]->value[sizeof rows[i]->value - 1] = 0;
            typed = bar ? bar + 1 : NULL;
        }
    }
    return 1;
}

API const char* fake_last_new_obj(void) { return last_new_obj; }
