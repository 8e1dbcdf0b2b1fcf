/*
 * Helpers for the database tests. dxf joins lines into DXF text. dump writes every object of a
 * drawing as one line, in handle order. type_of and walk_types read entities back through the
 * entity-name calls. temp_folder, run_python, fixture_drawing and read_file share one temporary
 * folder, made on first use and removed when the program ends. fixture_drawing fills that folder's
 * fixtures subfolder by running the Python script once per program.
 */
#include "support.h"

#include "winport/cp1250.h"
#include "winport/numbers.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

namespace dbtest {

std::string dxf(std::initializer_list<const char*> lines) {
    std::string s;
    // Each element is followed by a newline, so {"0", "SECTION"} gives "0\nSECTION\n"; an empty
    // list gives an empty string.
    for (const char* l : lines) s += std::string(l) + "\n";
    return s;
}

std::string dump(AcDbDatabase& db) {
    // Keying by handle puts the lines in handle order, whatever order allObjects yields; a
    // repeated handle would keep only its last text.
    std::map<kanhost::Handle, std::string> byHandle;
    for (const AcDbObjectId& id : db.allObjects()) {
        // Erased objects are left out, so an erase shows in the dump as a missing line.
        if (id.isErased()) continue;
        std::ostringstream o;
        o << winport::wide_to_utf8(db.objectType(id)) << " " << id.handle() << ":";
        for (const kanhost::Tag& t : *db.recordTags(id)) {
            o << " " << t.code << "=";
            switch (t.kind()) {
            case kanhost::ValueKind::text:
            case kanhost::ValueKind::none: o << winport::wide_to_utf8(t.s); break;
            case kanhost::ValueKind::handle:
            case kanhost::ValueKind::ename: o << "#" << t.h; break;
            case kanhost::ValueKind::real: o << winport::format_general(t.r[0]); break;
            case kanhost::ValueKind::point:
                // A point prints its three coordinates, then its dimension count after a slash.
                o << winport::format_general(t.r[0]) << "," << winport::format_general(t.r[1]) << ","
                  << winport::format_general(t.r[2]) << "/" << int(t.dims);
                break;
            case kanhost::ValueKind::binary: o << "bin" << t.bin.size(); break;
            // Every remaining kind prints the integer field.
            default: o << t.i; break;
            }
        }
        byHandle[id.handle()] = o.str();
    }
    std::string out;
    for (auto& p : byHandle) out += p.second + "\n";
    return out;
}

std::wstring type_of(const ads_name e) {
    // Chain frees the returned list; text(0) gives an empty string when acdbEntGet returns null or
    // the list has no group 0.
    Chain c(acdbEntGet(e));
    return c.text(0);
}

std::vector<std::wstring> walk_types() {
    std::vector<std::wstring> out;
    // The all-zero start name makes acdbEntNext return the first entity; each found name is copied
    // into e to step to the next one.
    ads_name e = {0, 0}, n;
    while (acdbEntNext(e, n) == RTNORM) {
        out.push_back(type_of(n));
        ads_name_set(n, e);
        // The loop stops past 100000 entities, so a walk that never reaches the end still returns.
        if (out.size() > 100000) break;
    }
    return out;
}

namespace {
// The folder goes away with the test program.
struct TempFolder {
    std::filesystem::path path;
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kanhost_db_XXXXXX").string();
        // mkdtemp fills in the XXXXXX in place; if it fails, path stays empty and the destructor
        // removes nothing.
        if (const char* made = mkdtemp(pattern.data())) path = made;
    }
    ~TempFolder() {
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
};
} // namespace

std::filesystem::path temp_folder() {
    // The function-local static is made on the first call and destroyed at program exit, so every
    // caller gets the same folder.
    static TempFolder folder;
    return folder.path;
}

int run_python(const std::string& script, const std::vector<std::string>& args, std::string& output) {
    std::filesystem::path out = temp_folder() / "python.out";
    // The script path is relative, so the tests must run from the folder that holds tests/db.
    std::string cmd = "/usr/bin/python3 tests/db/fixtures/" + script;
    // Each argument goes in single quotes so that spaces keep it one shell word.
    for (const std::string& a : args) cmd += " '" + a + "'";
    // Standard output and standard error both go into python.out, which each call overwrites.
    cmd += " > '" + out.string() + "' 2>&1";
    // std::system gives zero when the script exits with 0.
    int rc = std::system(cmd.c_str());
    output = read_file(out);
    return rc;
}

std::filesystem::path fixture_drawing(const char* name) {
    // made is set even when the script fails, so only the first caller reports the failure.
    static bool made = false;
    std::filesystem::path folder = temp_folder() / "fixtures";
    if (!made) {
        std::string out;
        int rc = run_python("make_drawing.py", {folder.string()}, out);
        EXPECT_EQ(rc, 0) << out;
        made = true;
    }
    return folder / name;
}

// A missing or unreadable file gives an empty string.
std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace dbtest
