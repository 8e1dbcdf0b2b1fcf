// Without the catalogue library none of the profile dialogs is built.
#if __has_include(<kancatalog/catalogue.h>)
#include "dialogs/profiles/profile_common.h"

#include "dialogs/profiles/siec_catalogue.h"
#include "frame.h"
#include "heap.h"
#include "settings.h"
#include "text.h"

#include <kancatalog/catalogue.h>
#include <kanforms/controls.h>
#include <kanforms/grids.h>
#include <winport/cp1250.h>
#include <winport/paths.h>
#include <winport/private_dir.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace kandlg::profiles {

namespace {

// Kept in a function-local static, so set_profile_catalogue_dir and open_profile_catalogue share
// one string that is made on first use and stays empty until a caller sets it.
std::string& catalogue_dir_override()
{
    static std::string dir;
    return dir;
}

// A zero of the record's own kind of buffer, or the text up to its end.
std::string bounded(const char* buffer, std::size_t size)
{
    // strnlen stops at size, so a buffer with no zero inside it still gives at most size
    // characters. For example, a full 4-character buffer "abcd" gives "abcd", and nothing past the
    // array is read.
    return std::string(buffer, strnlen(buffer, size));
}

// Only blocks that heap::owns reports are released; null and other pointers are skipped. The free
// functions below can therefore be given records whose fields did not all come from this heap.
void release_owned(void* block)
{
    if (block && heap::owns(block))
        heap::release(block);
}

} // namespace

std::string text_of(const char* buffer)
{
    // A null buffer gives "", so a missing field displays, sorts and compares the same as an empty
    // one.
    return buffer ? std::string(buffer) : std::string();
}

bool no_picture(const char* path)
{
    // The picture is a fixed array inside the record, so it is read through bounded and a path
    // filling the whole array still stops at its end.
    const std::string p = bounded(path, sizeof(catalogue_profile::picture));
    return p.empty() || kanforms::compare_text(p, "brak") == 0;
}

bool has_picture(const catalogue_profile& p)
{
    return !no_picture(p.picture);
}

int link_count(const catalogue_profile& p)
{
    int n = 0;
    // Walks next pointers until null, so links whose profile is null are counted too.
    for (const profile_link* l = p.links; l; l = l->next)
        ++n;
    return n;
}

std::vector<catalogue_profile*> list_of(catalogue_profile** list)
{
    std::vector<catalogue_profile*> out;
    // A null list gives an empty vector; otherwise the pointers are copied up to, but not
    // including, the first null.
    if (list)
        for (catalogue_profile** p = list; *p; ++p)
            out.push_back(*p);
    return out;
}

catalogue_profile* find_by_code(catalogue_profile** list, const std::string& code,
                                bool ignore_case)
{
    // A linear search in list order, so with duplicate codes the earliest one is returned.
    for (catalogue_profile* p : list_of(list)) {
        const std::string c = text_of(p->code);
        if (ignore_case ? kanforms::compare_text(c, code) == 0 : c == code)
            return p;
    }
    return nullptr;
}

bool profile_less(ProfileField field, const catalogue_profile& a, const catalogue_profile& b)
{
    auto text_less = [](const char* x, const char* y) {
        return kanforms::compare_text(text_of(x), text_of(y)) < 0;
    };
    // code, and any value outside the listed cases, falls through to the code comparison after the
    // switch.
    switch (field) {
    case ProfileField::owner:
        return a.owner < b.owner;
    case ProfileField::description:
        return text_less(a.description, b.description);
    case ProfileField::quantity:
        return a.quantity < b.quantity;
    case ProfileField::unit:
        return text_less(a.unit, b.unit);
    case ProfileField::price:
        return a.price < b.price;
    case ProfileField::code:
        break;
    }
    // Texts go through text_of, so a null field compares as "" against the other record's text.
    return text_less(a.code, b.code);
}

void sort_profiles(std::vector<catalogue_profile*>& profiles, ProfileField field)
{
    // The comparator dereferences each pointer, so the vector must hold no nulls. stable_sort
    // keeps profiles with equal keys in their incoming order.
    std::stable_sort(profiles.begin(), profiles.end(),
                     [field](const catalogue_profile* a, const catalogue_profile* b) {
                         return profile_less(field, *a, *b);
                     });
}

void put_text(char* buffer, std::size_t size, const std::string& text)
{
    // A zero size writes nothing, not even the zero, since size - 1 would wrap around to the
    // largest size_t.
    if (!buffer || size == 0)
        return;
    // Example: size 5 and text "abcdefg" give n = 4, so the buffer holds "abcd" followed by a
    // zero.
    const std::size_t n = std::min(text.size(), size - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

char* new_text(std::size_t size, const std::string& text)
{
    // The block comes from the library heap, so release_owned and free_records can later release
    // it.
    char* buffer = heap::allocate_array<char>(size);
    put_text(buffer, size, text);
    return buffer;
}

catalogue_profile* new_record()
{
    // Zeroed: the links are empty, the text pointers are null, the numbers are 0, and the picture
    // is empty, which no_picture reads as no picture.
    return heap::allocate_zeroed<catalogue_profile>();
}

profile_link* append_link(catalogue_profile& p, catalogue_profile* sub, double required)
{
    profile_link* link = heap::allocate_zeroed<profile_link>();
    link->profile = sub;
    link->required = required;
    // The pointer-to-pointer walk ends at p.links itself for an empty list, or at the last link's
    // next, so both cases append the same way.
    profile_link** end = &p.links;
    while (*end)
        end = &(*end)->next;
    *end = link;
    return link;
}

void free_links(catalogue_profile& p)
{
    // The head is cleared first, so the record never points at released links. Each next pointer
    // is read before its link is released.
    profile_link* l = p.links;
    p.links = nullptr;
    while (l) {
        profile_link* next = l->next;
        release_owned(l);
        l = next;
    }
}

void free_records(catalogue_profile** table)
{
    // Per record, the links and text blocks go before the record holding their pointers, and the
    // table goes last. The picture is an array inside the record and is freed with it.
    for (catalogue_profile* p : list_of(table)) {
        free_links(*p);
        release_owned(p->code);
        release_owned(p->description);
        release_owned(p->unit);
        release_owned(p);
    }
    release_owned(table);
}

void set_profile_catalogue_dir(const std::string& dir)
{
    catalogue_dir_override() = dir;
}

bool open_profile_catalogue(kancatalog::Database& db, kanforms::WindowHandle owner, bool read)
{
    // The override is read again at each open, so a change affects only later opens.
    const kancatalog::CatalogueSettings where = library_catalogue_settings(catalogue_dir_override());
    // read selects CatalogueUse::read, and false selects write. Messages go through
    // catalogue_notice for the owner window.
    return kancatalog::open_catalogue_database(db, where, catalogue_notice(owner),
                                               read ? kancatalog::CatalogueUse::read : kancatalog::CatalogueUse::write);
}

std::string picture_folder()
{
    const std::optional<std::string> dir = winport::private_user_dir("Kantemp");
    if (!dir)
        throw kanforms::Error("no folder of this user's own can be made for the pictures");
    return *dir;
}

std::string unique_file(const std::string& folder, const std::string& prefix, const std::string& extension,
                        std::string_view bytes)
{
    // Like the system's unique-name function: a counter in four hexadecimal
    // digits, the name taken by the file's own creation.
    static unsigned counter = static_cast<unsigned>(getpid());
    // One try per four-digit name, 0x10000 in all, so a folder with every name taken reaches the
    // error below instead of looping forever.
    for (unsigned tries = 0; tries < 0x10000; ++tries) {
        char name[16];
        // Masked to 16 bits, so a counter of 0x12345 gives "2345". The static counter carries over
        // between calls, so the next call starts at the next name.
        std::snprintf(name, sizeof name, "%04X", ++counter & 0xFFFF);
        const std::string path = winport::path_join(folder, prefix + name + extension);
        // O_EXCL makes a taken name fail with EEXIST, which moves on to the next name. Any other
        // failure stops the search and throws below.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            break;
        }
        std::size_t done = 0;
        while (done < bytes.size()) {
            // Loops until every byte is written. EINTR retries the write; any other failure, or a
            // zero-length write, stops the loop.
            const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += static_cast<std::size_t>(n);
        }
        // The result of close is checked along with the byte count, so a failed close also counts
        // as a failed write.
        const bool closed = ::close(fd) == 0;
        if (done == bytes.size() && closed)
            return path;
        ::unlink(path.c_str());
        throw kanforms::Error("cannot write " + path);
    }
    throw kanforms::Error("no new file can be made in " + folder);
}

std::string picture_extension(const std::string& bytes)
{
    // Bytes shorter than a signature compare unequal instead of throwing, so "" or "B" gives "".
    if (bytes.compare(0, 2, "BM") == 0)
        return ".bmp";
    if (bytes.compare(0, 3, "\xFF\xD8\xFF") == 0)
        return ".jpg";
    return "";
}

int files_are_equal(const std::string& a, const std::string& b)
{
    std::FILE* fa = std::fopen(a.c_str(), "rb");
    // b is opened only when a opened. On any failure, only a file that actually opened is closed.
    std::FILE* fb = fa ? std::fopen(b.c_str(), "rb") : nullptr;
    if (!fa || !fb) {
        if (fa)
            std::fclose(fa);
        return -1;
    }
    int result = 0;
    char ba[1024], bb[1024];
    for (;;) {
        // Both files are read in 1024-byte chunks. Example: 1500 bytes against 1024 bytes reads
        // 1024 and 1024 first, then 476 and 0, which differ and give 1.
        const std::size_t na = std::fread(ba, 1, sizeof ba, fa);
        const std::size_t nb = std::fread(bb, 1, sizeof bb, fb);
        if (na != nb || std::memcmp(ba, bb, na) != 0) {
            result = 1;
            break;
        }
        // Both reads return 0 together only at the end of both files with every chunk equal, which
        // gives 0.
        if (na == 0)
            break;
    }
    std::fclose(fa);
    std::fclose(fb);
    return result;
}

std::string number_text(double v)
{
    return kanforms::float_to_text(v);
}

double number_of(const std::string& text)
{
    double v = 0;
    // A refused text throws a translated message with the text quoted, and v is never returned.
    if (!kanforms::text_to_float(text, v))
        throw kanforms::Error(tr("Niepoprawna liczba: ") + "'" + text + "'");
    return v;
}

void design_profile_table(kanforms::Panel& buttons, kanforms::StringGrid& grid,
                          std::initializer_list<int> widths)
{
    // The panel is docked at the bottom first, so the grid, set to client, fills what is left
    // above it.
    buttons.set_align(kanforms::Align::bottom);
    buttons.set_height(41);
    grid.set_align(kanforms::Align::client);
    design_profile_columns(grid, widths);
}

void design_profile_columns(kanforms::StringGrid& grid, std::initializer_list<int> widths)
{
    // The number of widths also sets the number of columns.
    grid.set_col_count(static_cast<int>(widths.size()));
    grid.set_fixed_cols(0);
    grid.options.row_select = true;
    grid.options.col_sizing = true;
    int c = 0;
    for (int w : widths)
        grid.set_col_width(c++, w);
}

int free_column_width(int column_width, int client_width, int all_widths)
{
    const int a = column_width + client_width - all_widths;
    // Example: column 100, client 500, total 450 give a = 150, so 140. Column 50, client 300,
    // total 330 give a = 20, so 20.
    return a >= 30 ? a - 10 : 20;
}

int sum_of_widths(const kanforms::StringGrid& grid)
{
    int sum = 0;
    for (int c = 0; c < grid.col_count(); ++c)
        sum += grid.col_width(c);
    return sum;
}

void type_search_key(std::string& search, char key, std::size_t limit)
{
    // Backspace clears the whole search text instead of one character. Keys typed past limit are
    // dropped.
    if (key == '\b')
        search.clear();
    else if (search.size() < limit)
        search += key;
}

std::size_t field_limit(ProfileField field)
{
    switch (field) {
    case ProfileField::code:
    case ProfileField::unit:
        return 29;
    case ProfileField::description:
        return 259;
    // owner, quantity and price take this default.
    default:
        return 500;
    }
}

int search_row(const kanforms::StringGrid& grid, int column, const std::string& text)
{
    // Rows are scanned from the first non-fixed row. On a column sorted ascending this finds where
    // the typed text belongs: cells "A", "C", "E" with text "B" give the row of "C".
    for (int r = grid.fixed_rows(); r < grid.row_count(); ++r)
        if (kanforms::compare_text(grid.cell(column, r), text) >= 0)
            return r;
    return grid.row_count() - 1;
}

void fill_profile_titles(kanforms::StringGrid& grid)
{
    const char* const titles[] = {N_("KOD"), N_("OPIS"), N_("ILOŚĆ"), N_("JEDNOSTKA"), N_("CENA")};
    // Writes row 0, columns 0 to 4, so the grid needs five columns. Each title is translated as it
    // is written.
    for (int c = 0; c < 5; ++c)
        grid.set_cell(c, 0, tr(titles[c]));
}

void fill_profile_row(kanforms::StringGrid& grid, int row, const catalogue_profile& p)
{
    // The cells follow the order of fill_profile_titles, and numbers use number_text.
    grid.set_row_texts(row, {text_of(p.code), text_of(p.description), number_text(p.quantity),
                             text_of(p.unit), number_text(p.price)});
}

} // namespace kandlg::profiles

#endif
