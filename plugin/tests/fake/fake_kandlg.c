/* A stand-in for the dialog library with a few exports whose effects the
 * tests can see: translate gives the text with CR LF line ends (as catalogues
 * written on Windows do), and nothing for the text "brak"; set_lang and
 * set_ini remember what they got. */
#include <stdlib.h>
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
