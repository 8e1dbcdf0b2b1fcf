#include "kancatalog/catalogue.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>

#include "winport/cp1250.h"
#include "winport/ini.h"
#include "winport/paths.h"

namespace kancatalog {

std::string catalogue_path_in(const std::string& app_dir)
{
    return winport::path_join(app_dir, catalogue_file_name);
}

std::string default_app_dir()
{
    return winport::path_join(winport::exe_dir(), "Kantemor");
}

std::string default_catalogue_path()
{
    return catalogue_path_in(default_app_dir());
}

std::string catalogue_password(const std::string& ini_path)
{
    if (ini_path.empty())
        return default_password;
    return winport::IniFile(ini_path).read_string(password_section, password_key,
                                                  default_password);
}

CatalogueSettings catalogue_settings(const std::string& ini_path)
{
    CatalogueSettings s;
    s.path = default_catalogue_path();
    s.password = catalogue_password(ini_path);
    return s;
}

std::string user_data_dir() { return winport::user_data_dir(); }

CatalogueSettings installed_catalogue_settings(const std::string& ini_path,
                                               const std::string& shipped_dir)
{
    CatalogueSettings s;
    s.password = catalogue_password(ini_path);
    const std::string named =
        ini_path.empty() ? std::string()
                         : winport::IniFile(ini_path).read_string(password_section, catalogue_file_key, "");
    if (!named.empty()) {
        s.path = winport::cp1250_to_utf8(named);
        return s;
    }
    s.template_path = catalogue_path_in(shipped_dir);
    s.path = catalogue_path_in(user_data_dir());
    return s;
}

bool make_user_copy(const std::string& template_path, const std::string& path)
{
    if (winport::file_exists(path))
        return true;
    const std::size_t slash = path.rfind('/');
    if (slash != std::string::npos && !winport::make_dirs(path.substr(0, slash)))
        return false;
    std::ifstream in(template_path, std::ios::binary);
    if (!in)
        return false;
    std::string part = path + ".XXXXXX";
    const int fd = ::mkstemp(part.data());
    if (fd < 0)
        return false;
    ::fchmod(fd, 0600);
    ::close(fd);
    bool written = false;
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out << in.rdbuf();
        written = static_cast<bool>(out.flush());
    }
    // link() never replaces a file another process put there meanwhile.
    const bool linked = written && (::link(part.c_str(), path.c_str()) == 0 || errno == EEXIST);
    ::unlink(part.c_str());
    return linked && winport::file_exists(path);
}

ConnectionParams connection_params(const CatalogueSettings& settings)
{
    ConnectionParams p;
    p.path = settings.path;
    p.user = catalogue_user;
    p.password = settings.password;
    p.charset = "WIN1250";
    p.dialect = 1;
    return p;
}

std::string open_failure_message()
{
    return winport::utf8_to_cp1250("Nie można otworzyć bazy danych");
}

namespace {

// A folder opens for reading on Linux but not as a file on Windows, so
// only a regular file counts.
bool readable_file(const std::string& path)
{
    if (path.empty())
        return false;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    return ok;
}

std::string trimmed(const std::string& s)
{
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ')
        ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ')
        --e;
    return s.substr(b, e - b);
}

} // namespace

bool open_catalogue_database(Database& db, const CatalogueSettings& settings,
                             const OpenFailureNotice& notice)
{
    if (!settings.template_path.empty())
        make_user_copy(settings.template_path, settings.path);
    if (!readable_file(settings.path)) {
        db.set_params(ConnectionParams{});
        if (notice)
            notice(open_failure_message());
        return false;
    }
    db.set_params(connection_params(settings));
    return true;
}

std::string notes_key(std::string_view type_code)
{
    std::string key(type_code);
    for (char& c : key) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return key;
}

std::vector<StandardNote> get_ntk_from_db(const CatalogueSettings& settings,
                                          std::string_view type_code,
                                          const OpenFailureNotice& notice)
{
    Database db;
    db.set_end_action(EndAction::rollback);  // a reader never commits
    if (!open_catalogue_database(db, settings, notice))
        return {};
    Statement q(db, "SELECT note FROM param_dod WHERE typ_sds=:typsds");
    q.param("typsds").set_text(notes_key(type_code));
    q.execute();
    std::vector<StandardNote> notes;
    const auto note = q.find_field("note");
    if (!note) {
        q.close();
        return notes;
    }
    while (q.fetch()) {
        StandardNote n;
        n.kind = static_cast<int>(notes.size()) + 1;
        n.name = trimmed(q.as_text(*note));
        notes.push_back(std::move(n));
    }
    q.close();
    db.disconnect();
    return notes;
}

std::int32_t insert_profile(Database& db, const ProfileRow& row)
{
    const std::int64_t number = db.generator("GEN_AAA", 1);
    Statement ins(db,
                  "INSERT INTO PROFILES (ID, ID2, WERSJA, OWN, KOD, OPIS, JEDNOSTKA, CENA, WARTOSC) "
                  "VALUES (:NUMBER, :NUMBER, 1, 1, :KOD, :OPIS, :JEDNOSTKA, :CENA, :WARTOSC)");
    ins.param("NUMBER").set_int(number);
    ins.param("KOD").set_text(row.code);
    ins.param("OPIS").set_text(row.description);
    ins.param("JEDNOSTKA").set_text(row.unit);
    ins.param("CENA").set_double(row.price);
    ins.param("WARTOSC").set_double(row.quantity);
    ins.execute();
    return static_cast<std::int32_t>(number);
}

std::optional<std::string> read_profile_picture(Database& db, std::int32_t id)
{
    Statement q(db, "SELECT OBRAZ FROM PROFILES WHERE ID=:ID");
    q.param("ID").set_int(id);
    q.execute();
    std::optional<std::string> picture;
    if (q.fetch() && !q.is_null(size_t{0}))
        picture = q.as_bytes(size_t{0});
    q.close();
    return picture;
}

bool write_profile_picture(Database& db, std::int32_t id, std::string_view bytes)
{
    Statement u(db, "UPDATE PROFILES SET OBRAZ=:OBRAZ WHERE ID=:ID");
    u.param("OBRAZ").set_bytes(bytes);
    u.param("ID").set_int(id);
    u.execute();
    return u.rows_affected() > 0;
}

} // namespace kancatalog
