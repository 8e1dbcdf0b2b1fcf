/*
 * Builds an Excel BIFF8 workbook with one worksheet from cells placed by row and column, and saves
 * it as the "Workbook" stream of an OLE compound file through libgsf. set_text and set_number keep
 * cells_ sorted by row, then column, and append texts as UTF-16 to one shared buffer. stream()
 * deduplicates those texts into a string table, writes the globals substream (fonts, XFs, the
 * sheet entry, the shared strings), patches the sheet's stream position into BOUNDSHEET, then
 * appends the sheet substream. save_as builds the compound file in memory and hands the bytes to
 * winport::write_file_replacing only when it is complete.
 */
#include "export/biff8.h"

#include "winport/paths.h"

#include <gsf/gsf-infile.h>
#include <gsf/gsf-output-memory.h>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-utils.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string_view>

namespace kanplug::biff8 {

namespace {

// Record numbers.
enum : std::uint16_t {
    kBof = 0x0809,
    kEof = 0x000A,
    kCodepage = 0x0042,
    kWindow1 = 0x003D,
    kFont = 0x0031,
    kXf = 0x00E0,
    kStyle = 0x0293,
    kBoundSheet = 0x0085,
    kSst = 0x00FC,
    kContinue = 0x003C,
    kExtSst = 0x00FF,
    kDimensions = 0x0200,
    kWindow2 = 0x023E,
    kColInfo = 0x007D,
    kLabelSst = 0x00FD,
    kNumber = 0x0203,
};

// Longest record body; longer data continues in CONTINUE records.
constexpr std::size_t kMaxRecordData = 8224;
// These match the XF records globals writes: the fifteen style XFs take indices 0 to 14, so the
// plain cell XF is 15 and the bold one, using kBoldFont, is 16.
constexpr std::uint16_t kDefaultCellXf = 15;
constexpr std::uint16_t kBoldCellXf = 16;
// Font index 4 does not exist in the format: the fifth record is index 5.
constexpr std::uint16_t kBoldFont = 5;

// Little-endian numbers written at p; the place after them.
std::uint8_t* put16(std::uint8_t* p, std::uint16_t v)
{
    // Low byte first, with no bounds check: the caller must already have two bytes of room at p.
    p[0] = static_cast<std::uint8_t>(v & 0xFF);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    return p + 2;
}

// The lower 16 bits are written first, giving four little-endian bytes.
std::uint8_t* put32(std::uint8_t* p, std::uint32_t v)
{
    return put16(put16(p, static_cast<std::uint16_t>(v & 0xFFFF)), static_cast<std::uint16_t>(v >> 16));
}

// A growing byte buffer whose writers all append little-endian values at the end.
class bytes {
public:
    std::vector<std::uint8_t> data;

    std::size_t size() const { return data.size(); }
    void u8(std::uint8_t v) { data.push_back(v); }
    void u16(std::uint16_t v)
    {
        std::uint8_t* p = room(2);
        p[0] = static_cast<std::uint8_t>(v & 0xFF);
        p[1] = static_cast<std::uint8_t>(v >> 8);
    }
    void u32(std::uint32_t v)
    {
        u16(static_cast<std::uint16_t>(v & 0xFFFF));
        u16(static_cast<std::uint16_t>(v >> 16));
    }
    // The IEEE bits are copied with memcpy and written low word first, the order the NUMBER record
    // expects.
    void f64(double v)
    {
        std::uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        u32(static_cast<std::uint32_t>(bits & 0xFFFFFFFFu));
        u32(static_cast<std::uint32_t>(bits >> 32));
    }
    // Each UTF-16 code unit takes two bytes, low first; surrogate pairs are already split by
    // append_utf16, so no conversion happens here.
    void chars16(std::u16string_view s)
    {
        std::uint8_t* p = room(2 * s.size());
        for (char16_t c : s) {
            *p++ = static_cast<std::uint8_t>(c & 0xFF);
            *p++ = static_cast<std::uint8_t>(c >> 8);
        }
    }
    void append(const bytes& other) { data.insert(data.end(), other.data.begin(), other.data.end()); }
    // n bytes more at the end, to be written through the pointer
    std::uint8_t* room(std::size_t n)
    {
        const std::size_t at = data.size();
        data.resize(at + n);
        return data.data() + at;
    }
    // Overwrites four bytes that already exist; at + 3 must be inside data.
    void patch_u32(std::size_t at, std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            data[at + i] = static_cast<std::uint8_t>((v >> (8 * i)) & 0xFF);
    }
};

// The header is the id and the body length as 16 bits, so bodies must stay within 65535 bytes;
// shared_strings keeps its bodies within kMaxRecordData.
void record(bytes& out, std::uint16_t id, const bytes& body)
{
    out.u16(id);
    out.u16(static_cast<std::uint16_t>(body.size()));
    out.append(body);
}

// The substream type is 0x0005 for the globals (from globals) and 0x0010 for the worksheet (from
// sheet).
void bof(bytes& out, std::uint16_t substream)
{
    bytes b;
    b.u16(0x0600);  // BIFF8
    b.u16(substream);
    b.u16(0x0DBB);  // build
    b.u16(0x07CC);  // year
    b.u32(0x00000000);
    b.u32(0x00000006);  // lowest version that reads the file: BIFF8
    record(out, kBof, b);
}

void font(bytes& out, bool bold)
{
    bytes b;
    b.u16(200);     // 10 points, in twentieths
    b.u16(0);
    b.u16(0x7FFF);  // automatic colour
    b.u16(bold ? 700 : 400);
    b.u16(0);
    b.u8(0);
    b.u8(0);
    b.u8(0);
    b.u8(0);
    // The name is written as its character count, the option byte 1 for UTF-16 characters, then
    // the characters.
    const std::u16string name = u"Arial";
    b.u8(static_cast<std::uint8_t>(name.size()));
    b.u8(1);
    b.chars16(name);
    record(out, kFont, b);
}

void xf(bytes& out, std::uint16_t font_index, bool style, std::uint16_t used_attributes)
{
    bytes b;
    b.u16(font_index);
    b.u16(0);                       // "General"
    b.u16(style ? 0xFFF5 : 0x0001); // locked; a style has no parent
    b.u16(0x0020);                  // bottom aligned
    b.u16(used_attributes);
    b.u32(0);                       // borders
    b.u32(0);
    b.u16(0x20C0);                  // pattern colours: automatic
    record(out, kXf, b);
}

// The shared strings in first-use order with their indices; the texts
// stay in the workbook's own store while the table is used. The index is
// open: a slot holds a string's index + 1 (0 when free), and the slots are
// at least twice as many as the strings that can come.
class string_table {
public:
    std::vector<std::u16string_view> unique;
    std::uint32_t total = 0;

    // The slot count is a power of two, at least 16 and at least twice most, so hashes can be
    // masked and a free slot always remains. For example, most = 20 gives 16, 32, then 64 slots.
    // add relies on that free slot to end its probe, so no more than most distinct strings may be
    // added.
    explicit string_table(std::size_t most)
    {
        std::size_t n = 16;
        while (n < 2 * most)
            n <<= 1;
        slots_.assign(n, 0);
        unique.reserve(most);
    }

    // total counts every call, duplicates included, because the SST header needs both that count
    // and the count of unique strings. Linear probing returns a zero-based index: adding "a" twice
    // returns 0 both times and leaves total at 2.
    std::uint32_t add(std::u16string_view s)
    {
        ++total;
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = std::hash<std::u16string_view>{}(s) & mask;; i = (i + 1) & mask) {
            if (slots_[i] == 0) {
                unique.push_back(s);
                slots_[i] = static_cast<std::uint32_t>(unique.size());
                return slots_[i] - 1;
            }
            if (unique[slots_[i] - 1] == s)
                return slots_[i] - 1;
        }
    }

private:
    std::vector<std::uint32_t> slots_;
};

// SST with its CONTINUE records, and the EXTSST that points into them.
// A string's header never splits; its characters may, and a continued part
// starts with its own option byte. Every string is stored as UTF-16.
void shared_strings(bytes& out, const string_table& strings)
{
    const std::size_t n = strings.unique.size();
    // Buckets hold at least 8 strings, and more as n grows, which keeps the EXTSST near 1024
    // buckets: n = 20000 gives (20000 + 1023) / 1024 = 20 per bucket and 1000 buckets.
    const std::size_t per_bucket = std::max<std::size_t>(8, (n + 1023) / 1024);
    struct bucket {
        // The absolute offset in out of the string's header.
        std::uint32_t stream_pos;
        // The same place measured from the start of its record, counting the 4-byte record header.
        std::uint16_t in_record;
    };
    std::vector<bucket> buckets;

    // The offset in out where the current record's header will go once it is flushed.
    std::size_t record_start = out.size();
    bytes body;
    body.u32(strings.total);
    body.u32(static_cast<std::uint32_t>(n));
    std::uint16_t id = kSst;
    // Writes the collected body under the current id; every later record is a CONTINUE.
    auto flush = [&](std::uint16_t next_id) {
        record(out, id, body);
        body.data.clear();
        id = next_id;
        record_start = out.size();
    };
    for (std::size_t i = 0; i < n; ++i) {
        const std::u16string_view s = strings.unique[i];
        // A string's 3-byte header and at least one 2-byte character must fit, otherwise a new
        // record starts, so headers are never split.
        if (body.size() + 3 + 2 > kMaxRecordData)
            flush(kContinue);
        if (i % per_bucket == 0)
            buckets.push_back({static_cast<std::uint32_t>(record_start + 4 + body.size()),
                               static_cast<std::uint16_t>(4 + body.size())});
        // put16 returns the place after the 2-byte character count, and the option byte 1 there
        // marks UTF-16 characters.
        put16(body.room(3), static_cast<std::uint16_t>(s.size()))[0] = 1;
        std::size_t done = 0;
        while (done < s.size()) {
            // Room is counted in whole characters. When a record is full, the CONTINUE that
            // follows begins with its own option byte before the rest of the characters. Empty
            // strings skip this loop.
            const std::size_t room = (kMaxRecordData - body.size()) / 2;
            if (room == 0) {
                flush(kContinue);
                body.u8(1);
                continue;
            }
            const std::size_t part = std::min(room, s.size() - done);
            body.chars16(s.substr(done, part));
            done += part;
        }
    }
    // The last record is always written, so an empty table still yields an SST holding only its
    // two counts.
    record(out, id, body);

    bytes ext;
    // EXTSST holds the strings per bucket, then 8 bytes per bucket: stream offset, in-record
    // offset, and a zero word.
    ext.u16(static_cast<std::uint16_t>(per_bucket));
    for (const bucket& b : buckets) {
        ext.u32(b.stream_pos);
        ext.u16(b.in_record);
        ext.u16(0);
    }
    record(out, kExtSst, ext);
}

// sheet_offset_at receives the offset in out of BOUNDSHEET's position field, which stream() fills
// in once the sheet's start is known.
void globals(bytes& out, const std::u16string& sheet_name, const string_table& strings,
             std::size_t& sheet_offset_at)
{
    bof(out, 0x0005);
    bytes cp;
    cp.u16(1200);  // texts are UTF-16
    record(out, kCodepage, cp);
    bytes w1;
    for (std::uint16_t v : {0, 0, 0x4000, 0x2000, 0x0038, 0, 0, 1, 0x0258})
        w1.u16(v);
    record(out, kWindow1, w1);
    // Four regular fonts are written and then the bold one. By the font numbering above, the fifth
    // record is index 5 (kBoldFont).
    for (int i = 0; i < 4; ++i)
        font(out, false);
    font(out, true);
    // The first style XF has no used-attribute flags and the other fourteen have 0xF400. They are
    // followed by the cell XFs 15 and 16.
    for (int i = 0; i < 15; ++i)
        xf(out, 0, true, i == 0 ? 0 : 0xF400);
    xf(out, 0, false, 0);
    xf(out, kBoldFont, false, 0x0800);
    bytes st;
    st.u16(0x8000);  // built-in style of XF 0: "Normal"
    st.u8(0);
    st.u8(0xFF);
    record(out, kStyle, st);
    bytes bs;
    sheet_offset_at = out.size() + 4;
    bs.u32(0);  // stream position of the sheet's BOF, patched later
    bs.u16(0);  // visible worksheet
    // rename_sheet caps the name at 255 code units, so its length fits this byte.
    bs.u8(static_cast<std::uint8_t>(sheet_name.size()));
    bs.u8(1);
    bs.chars16(sheet_name);
    record(out, kBoundSheet, bs);
    shared_strings(out, strings);
    record(out, kEof, bytes());
}

// cells must be sorted by row and then column. string_of_cell holds one string index per text
// cell, in the same order the loop below walks them.
template <class Cells>
void sheet(bytes& out, const Cells& cells, const std::map<int, int>& widths,
           const std::vector<std::uint32_t>& string_of_cell)
{
    bof(out, 0x0010);
    // The starting values are sentinels that the first cell replaces. The last row and column are
    // written plus one because DIMENSIONS takes exclusive ends. An empty sheet writes all zeros.
    int last_row = -1, first_row = kMaxRows, first_col = kMaxColumns, last_col = -1;
    const bool any = !cells.empty();
    for (const auto& c : cells) {
        first_row = std::min(first_row, static_cast<int>(c.row));
        last_row = std::max(last_row, static_cast<int>(c.row));
        first_col = std::min(first_col, static_cast<int>(c.column));
        last_col = std::max(last_col, static_cast<int>(c.column));
    }
    bytes dim;
    dim.u32(!any ? 0 : static_cast<std::uint32_t>(first_row));
    dim.u32(!any ? 0 : static_cast<std::uint32_t>(last_row + 1));
    dim.u16(!any ? 0 : static_cast<std::uint16_t>(first_col));
    dim.u16(!any ? 0 : static_cast<std::uint16_t>(last_col + 1));
    dim.u16(0);
    record(out, kDimensions, dim);
    // One COLINFO for each width, covering a single column (first equals last) and using the
    // default cell XF.
    for (const auto& w : widths) {
        bytes ci;
        ci.u16(static_cast<std::uint16_t>(w.first));
        ci.u16(static_cast<std::uint16_t>(w.first));
        ci.u16(static_cast<std::uint16_t>(w.second));
        ci.u16(kDefaultCellXf);
        ci.u16(0);
        ci.u16(0);
        record(out, kColInfo, ci);
    }
    // The cell records go straight into the stream: a sheet holds
    // hundreds of thousands of them.
    std::size_t text_index = 0, size = 0;
    for (const auto& c : cells)
        size += c.is_text ? 14 : 18;
    std::uint8_t* p = out.room(size);
    for (const auto& c : cells) {
        p = put16(p, c.is_text ? kLabelSst : kNumber);
        p = put16(p, c.is_text ? 10 : 14);
        p = put16(p, static_cast<std::uint16_t>(c.row));
        p = put16(p, static_cast<std::uint16_t>(c.column));
        p = put16(p, c.bold ? kBoldCellXf : kDefaultCellXf);
        if (c.is_text) {
            // text_index advances only on text cells, matching the order in which stream() filled
            // string_of_cell.
            p = put32(p, string_of_cell[text_index++]);
        } else {
            std::uint64_t bits;
            std::memcpy(&bits, &c.number, sizeof bits);
            p = put32(put32(p, static_cast<std::uint32_t>(bits & 0xFFFFFFFFu)), static_cast<std::uint32_t>(bits >> 32));
        }
    }
    bytes w2;
    for (std::uint16_t v : {0x06B6, 0, 0, 0x0040, 0, 0, 0, 0, 0})
        w2.u16(v);
    record(out, kWindow2, w2);
    record(out, kEof, bytes());
}

// Both set_text and set_number reject a cell outside kMaxRows by kMaxColumns.
bool inside(int row, int column) { return row >= 0 && row < kMaxRows && column >= 0 && column < kMaxColumns; }

// call_once runs gsf_init a single time per process, even when several threads save at once.
void init_gsf_once()
{
    static std::once_flag once;
    std::call_once(once, [] { gsf_init(); });
}

} // namespace

namespace {

} // namespace

// Counts UTF-16 code units: one per wchar_t, plus one more for each value from 0x10000 to
// 0x10FFFF, since those need a surrogate pair. Where wchar_t is 16 bits no value passes the test,
// so the count equals the length.
std::size_t utf16_size(std::wstring_view text)
{
    std::size_t n = text.size();
    for (wchar_t w : text) {
        const std::uint32_t c = static_cast<std::uint32_t>(w);
        if (c >= 0x10000 && c <= 0x10FFFF)
            ++n;
    }
    return n;
}

namespace {

void append_utf16(std::wstring_view text, std::u16string& out)
{
    const std::size_t at = out.size();
    out.resize(at + utf16_size(text));
    char16_t* p = &out[0] + at;
    for (wchar_t w : text) {
        std::uint32_t c = static_cast<std::uint32_t>(w);
        // Values beyond U+10FFFF and any value in the surrogate range become U+FFFD, one unit
        // each, which matches the count utf16_size gave.
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            c = 0xFFFD;
        // For example, U+1F600 leaves 0xF600 after the subtraction, giving 0xD800 + 0x3D = 0xD83D
        // and 0xDC00 + 0x200 = 0xDE00.
        if (c >= 0x10000) {
            c -= 0x10000;
            *p++ = static_cast<char16_t>(0xD800 + (c >> 10));
            *p++ = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            *p++ = static_cast<char16_t>(c);
        }
    }
}

} // namespace

std::u16string to_utf16(std::wstring_view text)
{
    std::u16string out;
    out.reserve(text.size());
    append_utf16(text, out);
    return out;
}


void workbook::rename_sheet(const std::wstring& name)
{
    sheet_name_ = to_utf16(name);
    if (sheet_name_.size() > 255)
        sheet_name_.resize(255);
}

// Keeps cells_ sorted by (row, column) with one entry per position. An existing cell is returned
// as it is, for the caller to overwrite, and a new one starts zeroed. For example, with (0,0) and
// (0,2) present, asking for (0,1) inserts between them and asking for (0,2) returns that cell. The
// reference lasts only until the next insert.
workbook::placed_cell& workbook::cell_at(int row, int column)
{
    auto before = [](const placed_cell& c, int r, int col) { return c.row < r || (c.row == r && c.column < col); };
    placed_cell made{};
    made.row = static_cast<std::uint16_t>(row);
    made.column = static_cast<std::uint8_t>(column);
    made.number = 0.0;
    // a cell after every cell made so far goes at the end without a search
    if (cells_.empty() || before(cells_.back(), row, column)) {
        cells_.push_back(made);
        return cells_.back();
    }
    auto at = std::lower_bound(cells_.begin(), cells_.end(), std::make_pair(row, column),
                               [&](const placed_cell& c, std::pair<int, int> p) { return before(c, p.first, p.second); });
    if (at != cells_.end() && at->row == row && at->column == column)
        return *at;
    return *cells_.insert(at, made);
}

// The text is always appended to texts_ and cut to kMaxCellText code units. When a cell is
// overwritten, its earlier text stays in the buffer with nothing pointing to it. Returns false,
// changing nothing, outside the sheet.
bool workbook::set_text(int row, int column, std::wstring_view text, bool bold)
{
    if (!inside(row, column))
        return false;
    placed_cell& c = cell_at(row, column);
    const std::size_t at = texts_.size();
    append_utf16(text, texts_);
    if (texts_.size() - at > kMaxCellText)
        texts_.resize(at + kMaxCellText);
    c.is_text = true;
    c.text_at = at;
    c.text_size = static_cast<std::uint16_t>(texts_.size() - at);
    c.bold = bold;
    return true;
}

bool workbook::set_number(int row, int column, double value)
{
    if (!inside(row, column))
        return false;
    placed_cell& c = cell_at(row, column);
    c.is_text = false;
    // Clearing text_size keeps a former text cell from counting as text anywhere.
    c.text_size = 0;
    c.number = value;
    return true;
}

void workbook::reserve(std::size_t cells)
{
    cells_.reserve(cells);
    // mostly short texts; room not used is never touched
    texts_.reserve(24 * cells);
}

void workbook::set_column_width(int column, int width)
{
    // Only the column is checked. The width is clamped to the 16 bits of COLINFO, and a later call
    // for the same column replaces the width.
    if (inside(0, column))
        widths_[column] = std::clamp(width, 0, 0xFFFF);
}

std::vector<std::uint8_t> workbook::stream() const
{
    // The first pass counts text cells so the string table gets enough slots before anything is
    // added.
    std::size_t texts = 0;
    for (const placed_cell& c : cells_)
        texts += c.is_text ? 1 : 0;
    string_table strings(texts);
    std::vector<std::uint32_t> string_of_cell;
    string_of_cell.reserve(texts);
    std::size_t characters = 0;
    for (const placed_cell& c : cells_)
        if (c.is_text) {
            const std::u16string_view text(texts_.data() + c.text_at, c.text_size);
            const std::size_t unique = strings.unique.size();
            string_of_cell.push_back(strings.add(text));
            // Characters are counted only for a string's first appearance, since only unique
            // strings are written into the SST.
            if (strings.unique.size() != unique)
                characters += text.size();
        }
    bytes out;
    // room for the whole stream at once: the shared strings (each with its
    // header, and a CONTINUE header for each full record), the cell
    // records, and the rest
    out.data.reserve(2 * characters + 3 * strings.unique.size() +
                     (2 * characters + 3 * strings.unique.size()) / kMaxRecordData * 5 + 18 * cells_.size() +
                     8 * strings.unique.size() / 8 + 4096 + 12 * widths_.size());
    std::size_t sheet_offset_at = 0;
    globals(out, sheet_name_, strings, sheet_offset_at);
    // The sheet's BOF goes exactly where the globals end, so the current size is its stream
    // position.
    out.patch_u32(sheet_offset_at, static_cast<std::uint32_t>(out.size()));
    sheet(out, cells_, widths_, string_of_cell);
    return std::move(out.data);
}

// Returns false if any step fails. Each close runs even after an earlier failure, because ok is
// combined after the call.
bool workbook::save_as(const std::string& path_utf8) const
{
    init_gsf_once();
    const std::vector<std::uint8_t> data = stream();
    // The compound file is made in memory and put in place only when whole,
    // so a full device or a failing write never leaves an old workbook half
    // overwritten.
    GsfOutput* memory = gsf_output_memory_new();
    if (!memory)
        return false;
    GsfOutfile* ole = gsf_outfile_msole_new(memory);
    if (!ole) {
        g_object_unref(memory);
        return false;
    }
    GsfOutput* child = gsf_outfile_new_child(ole, "Workbook", FALSE);
    bool ok = child && gsf_output_write(child, data.size(), data.data());
    if (child) {
        ok = gsf_output_close(child) && ok;
        g_object_unref(child);
    }
    // Closing the compound file finishes it inside the memory output, so its bytes are read only
    // after this.
    ok = gsf_output_close(GSF_OUTPUT(ole)) && ok;
    g_object_unref(ole);
    if (ok) {
        const guint8* bytes = gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(memory));
        const gsf_off_t size = gsf_output_size(memory);
        ok = bytes && size >= 0 &&
             winport::write_file_replacing(
                 path_utf8, std::string_view(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size)));
    }
    g_object_unref(memory);
    return ok;
}

} // namespace kanplug::biff8
