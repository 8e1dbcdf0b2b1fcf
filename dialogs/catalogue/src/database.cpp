// The classic client interface of the engine (ibase.h): attachments,
// transactions with parameter blocks, DSQL with XSQLDA descriptors and
// BLOB segments.
#include "kancatalog/database.h"

#include <fcntl.h>
#include <ibase.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <locale.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "winport/numbers.h"
#include "winport/process.h"

namespace kancatalog {

DatabaseError::DatabaseError(const std::string& message, long sql_code, long engine_code)
    : std::runtime_error(message), sql_code_(sql_code), engine_code_(engine_code)
{
}

namespace {

using Status = ISC_STATUS_ARRAY;

bool failed(const Status& st)
{
    return st[0] == 1 && st[1] != 0;
}

// The errors by which the engine refuses a file it could open: not its
// kind of file, a damaged or foreign structure, a failing read.
bool refuses_file(const Status& st)
{
    for (size_t i = 0; i + 1 < ISC_STATUS_LENGTH && st[i] != isc_arg_end;) {
        const ISC_STATUS kind = st[i];
        if (kind == isc_arg_gds) {
            const ISC_STATUS code = st[i + 1];
            if (code == isc_bad_db_format || code == isc_db_corrupt || code == isc_wrong_ods ||
                code == isc_io_read_err)
                return true;
            // I/O error during "read": the file opened, its pages did not.
            if (code == isc_io_error && i + 3 < ISC_STATUS_LENGTH && st[i + 2] == isc_arg_string &&
                std::strcmp(reinterpret_cast<const char*>(st[i + 3]), "read") == 0)
                return true;
        }
        i += kind == isc_arg_cstring ? 3 : 2;
    }
    return false;
}

[[noreturn]] void throw_status(const Status& st)
{
    std::string text;
    const ISC_STATUS* pv = st;
    char line[1024];
    while (fb_interpret(line, sizeof line, &pv) > 0) {
        if (!text.empty())
            text += '\n';
        text += line;
    }
    if (text.empty())
        text = "database error";
    DatabaseError error(text, isc_sqlcode(st), st[1]);
    error.set_file_refused(refuses_file(st));
    throw error;
}

void check(const Status& st)
{
    if (failed(st))
        throw_status(st);
}

[[noreturn]] void fail(const std::string& text)
{
    throw DatabaseError(text);
}

bool same_name(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(a[i])) !=
            std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

bool is_plain_identifier(std::string_view name)
{
    if (name.empty() || name.size() > 31)
        return false;
    if (!std::isalpha(static_cast<unsigned char>(name[0])))
        return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$';
    });
}

void add_dpb_text(std::string& dpb, char tag, const std::string& value)
{
    if (value.size() > 255)
        fail("connection parameter too long");
    dpb += tag;
    dpb += static_cast<char>(value.size());
    dpb += value;
}

void add_dpb_int(std::string& dpb, char tag, std::int32_t value)
{
    dpb += tag;
    dpb += static_cast<char>(4);
    for (int i = 0; i < 4; ++i)  // little-endian, as the engine reads it
        dpb += static_cast<char>((static_cast<std::uint32_t>(value) >> (8 * i)) & 0xFF);
}

// XSQLDA storage for n variables.
struct Sqlda {
    explicit Sqlda(short n = 1) { resize(n); }
    ~Sqlda() { std::free(da); }
    Sqlda(const Sqlda&) = delete;
    Sqlda& operator=(const Sqlda&) = delete;
    void resize(short n)
    {
        std::free(da);
        if (n < 1)
            n = 1;
        da = static_cast<XSQLDA*>(std::calloc(1, XSQLDA_LENGTH(n)));
        if (!da)
            throw std::bad_alloc();
        da->version = SQLDA_VERSION1;
        da->sqln = n;
    }
    XSQLDA* da = nullptr;
};

} // namespace

namespace {

TextTranslation& text_translation()
{
    static TextTranslation translation = nullptr;
    return translation;
}

} // namespace

std::string filled_text(std::string text, const std::vector<std::string>& values)
{
    for (size_t i = values.size(); i-- > 0;) {
        const std::string mark = "%" + std::to_string(i + 1);
        for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + values[i].size()))
            text.replace(at, mark.size(), values[i]);
    }
    return text;
}

namespace {

// The guard files this process holds for its connections: one descriptor
// and its exclusive lock per file, shared by every connection of the
// process, released with the last of them.
struct GuardHolds {
    struct Hold {
        int fd = -1;
        int users = 0;
    };
    std::mutex mutex;
    std::map<std::string, Hold> holds;

    static GuardHolds& instance();
};

// Made before every other static object and so destroyed after all of them:
// a static Database's destructor may still let go of its hold. It must be
// destroyed, not left to the process: the dialog library that carries this
// layer is unloaded before its process ends, and a table left behind then
// would be memory that nothing can reach (a new one each time it is loaded).
GuardHolds guard_holds __attribute__((init_priority(101)));

GuardHolds& GuardHolds::instance() { return guard_holds; }

int open_guard(const std::string& path)
{
    return ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
}

// flock(LOCK_EX) on fd within wait_ms: 0, else the errno (EWOULDBLOCK when
// another process held it all the while).
int lock_within(int fd, int wait_ms)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    auto pause = std::chrono::microseconds(500);
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return 0;
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK)
            return errno;
        if (std::chrono::steady_clock::now() >= until)
            return EWOULDBLOCK;
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::microseconds(8000));
    }
}

} // namespace

void use_text_translation(TextTranslation translation) { text_translation() = translation; }

std::string translated(const char* utf8_text)
{
    const TextTranslation t = text_translation();
    return t ? t(utf8_text) : std::string(utf8_text);
}

std::string guard_held_detail(const std::string& database, const std::string& guard_file, int wait_ms)
{
    const std::string seconds = std::to_string((wait_ms + 999) / 1000);
    return filled_text(translated("Katalog %1 jest używany przez inne okno programu i nie został zwolniony w ciągu %2 s "
                             "(plik blokady %3). Nic nie zostało zapisane; spróbuj ponownie za chwilę."),
                  {database, seconds, guard_file});
}

GuardLock::GuardLock(const std::string& guard_file, int wait_ms)
{
    {
        GuardHolds& g = GuardHolds::instance();
        const std::lock_guard<std::mutex> lock(g.mutex);
        const auto at = g.holds.find(guard_file);
        if (at != g.holds.end() && at->second.users > 0)
            return;
    }
    fd_ = open_guard(guard_file);
    if (fd_ >= 0 && lock_within(fd_, wait_ms) != 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

GuardLock::~GuardLock()
{
    if (fd_ >= 0)
        ::close(fd_);
}

// ---------------------------------------------------------------- Database

struct Database::Impl {
    ConnectionParams params;
    TransactionKind kind = TransactionKind::read_write;
    EndAction end_action = EndAction::commit;
    isc_db_handle db = 0;
    isc_tr_handle tr = 0;
    bool guarded = false;  // this connection is one of the users of its guard's hold
    std::set<Statement*> statements;

    // Waits for the guard within the bound; throws when it stays held.
    void take_guard()
    {
        GuardHolds& g = GuardHolds::instance();
        const std::lock_guard<std::mutex> lock(g.mutex);
        GuardHolds::Hold& hold = g.holds[params.guard_file];
        if (hold.users == 0) {
            const int fd = open_guard(params.guard_file);
            const int e = fd < 0 ? errno : lock_within(fd, params.guard_wait_ms);
            if (e != 0) {
                if (fd >= 0)
                    ::close(fd);
                g.holds.erase(params.guard_file);
                if (fd < 0)
                    fail("cannot open " + params.guard_file + ": " + std::strerror(e));
                if (e != EWOULDBLOCK)
                    fail("cannot lock " + params.guard_file + ": " + std::strerror(e));
                DatabaseError held(guard_held_detail(params.path, params.guard_file, params.guard_wait_ms));
                held.set_guard_held(true);
                throw held;
            }
            hold.fd = fd;
        }
        ++hold.users;
        guarded = true;
    }

    void release_guard()
    {
        if (!guarded)
            return;
        guarded = false;
        GuardHolds& g = GuardHolds::instance();
        const std::lock_guard<std::mutex> lock(g.mutex);
        GuardHolds::Hold& hold = g.holds[params.guard_file];
        if (--hold.users == 0) {
            ::close(hold.fd);
            g.holds.erase(params.guard_file);
        }
    }

    void end_cursors()
    {
        for (Statement* s : statements)
            s->cursor_lost();
    }
};

Database::Database() : impl_(std::make_unique<Impl>()) {}

Database::Database(ConnectionParams params, TransactionKind kind)
    : impl_(std::make_unique<Impl>())
{
    impl_->params = std::move(params);
    impl_->kind = kind;
}

Database::~Database()
{
    try {
        disconnect();
    } catch (...) {
        // A connection that cannot be closed cleanly is dropped: the
        // engine rolls back what the transaction held.
        Status st;
        if (impl_->tr)
            isc_rollback_transaction(st, &impl_->tr);
        if (impl_->db)
            isc_detach_database(st, &impl_->db);
    }
    impl_->release_guard();
    for (Statement* s : impl_->statements) {
        s->release();
        s->db_ = nullptr;
    }
}

void Database::set_params(ConnectionParams params)
{
    disconnect();
    impl_->params = std::move(params);
}

const ConnectionParams& Database::params() const { return impl_->params; }
bool Database::has_path() const { return !impl_->params.path.empty(); }
void Database::set_transaction_kind(TransactionKind kind) { impl_->kind = kind; }
TransactionKind Database::transaction_kind() const { return impl_->kind; }
void Database::set_end_action(EndAction action) { impl_->end_action = action; }
EndAction Database::end_action() const { return impl_->end_action; }
bool Database::connected() const { return impl_->db != 0; }
bool Database::in_transaction() const { return impl_->tr != 0; }

namespace {

std::string& engine_dir()
{
    static std::string dir;
    return dir;
}

std::string& lock_dir()
{
    static std::string dir;
    return dir;
}

bool& lock_dir_per_process()
{
    static bool own = false;
    return own;
}

unsigned long long process_start(long pid)
{
    return pid > 0 && pid <= std::numeric_limits<int>::max() ? winport::process_start_time(static_cast<int>(pid)) : 0;
}

// "<pid>-<start>" of a folder's name; false for any other name.
bool process_folder_name(const std::string& name, long& pid, unsigned long long& start)
{
    const size_t dash = name.find('-');
    if (dash == 0 || dash == std::string::npos || dash + 1 == name.size() ||
        name.find_first_not_of("0123456789-") != std::string::npos || name.find('-', dash + 1) != std::string::npos)
        return false;
    pid = std::strtol(name.c_str(), nullptr, 10);
    start = std::strtoull(name.c_str() + dash + 1, nullptr, 10);
    return pid > 0;
}

std::string own_process_folder_name()
{
    const long pid = static_cast<long>(::getpid());
    return std::to_string(pid) + "-" + std::to_string(process_start(pid));
}

// The engine's files in a folder and the folder itself. The engine makes
// plain files only; nothing is followed through a link.
void remove_lock_folder(const std::string& dir)
{
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

// The lock folder of this process's own, removed when the process ends
// (or the library that carries this layer is unloaded).
// A process forked from this one and ending leaves it alone.
struct ProcessLockFolder {
    std::string path;
    pid_t owner = 0;
    void hold(const std::string& dir)
    {
        path = dir;
        owner = ::getpid();
    }
    ~ProcessLockFolder()
    {
        if (!path.empty() && owner == ::getpid())
            remove_lock_folder(path);
    }
};
ProcessLockFolder process_lock_folder __attribute__((init_priority(101)));

// The name of this machine, as a process folder's "machine" file holds it.
std::string machine_name()
{
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0 || !name[0])
        return "localhost";
    return name;
}

// The machine named in a process folder's "machine" file; empty when there
// is none (a folder being made, or made by nothing of ours).
std::string folder_machine(const std::string& dir)
{
    std::FILE* f = std::fopen((dir + "/machine").c_str(), "rb");
    if (!f)
        return std::string();
    char text[256] = {};
    const size_t n = std::fread(text, 1, sizeof text - 1, f);
    std::fclose(f);
    std::string name(text, n);
    if (!name.empty() && name.back() == '\n')
        name.pop_back();
    return name;
}

// A folder of this process's own below base, made now (mode 0700), its
// machine written in it; the folders there of processes of this machine
// that have ended are removed first. A folder of another machine (a home
// shared by several, the lock folder below its cache folder) is left to
// that machine: a process number means nothing here. Empty when it cannot
// be made.
std::string make_process_lock_folder(const std::string& base)
{
    const std::string machine = machine_name();
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(base, ec)) {
        long pid = 0;
        unsigned long long start = 0;
        if (process_folder_name(entry.path().filename().string(), pid, start) && process_start(pid) != start &&
            entry.is_directory(ec) && !entry.is_symlink(ec) && folder_machine(entry.path().string()) == machine)
            remove_lock_folder(entry.path().string());
    }
    const std::string dir = base + "/" + own_process_folder_name();
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return std::string();
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return std::string();
    ::chmod(dir.c_str(), 0700);
    const int fd = ::open((dir + "/machine").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
        const std::string text = machine + "\n";
        const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        (void)written;  // without it the folder is only never removed by another start
        ::close(fd);
    }
    return dir;
}

// A process's own lock folder by its name: "<pid>-<start>" directly below
// a folder "engine-locks" (where the user's private lock folder always is).
bool is_process_folder(const std::string& path)
{
    const std::string parent_name = "/engine-locks/";
    const size_t slash = path.rfind('/');
    long pid = 0;
    unsigned long long start = 0;
    return slash != std::string::npos && slash + 1 >= parent_name.size() &&
           path.compare(slash + 1 - parent_name.size(), parent_name.size(), parent_name) == 0 &&
           process_folder_name(path.substr(slash + 1), pid, start);
}

// The engine reads its root's configuration and its lock folder once, at
// its first use in the process, so both are named before the first
// attachment.
void prepare_engine()
{
    static bool prepared = false;
    if (prepared)
        return;
    prepared = true;
    const char* env_locks = std::getenv("FIREBIRD_LOCK");
    std::string named_locks = env_locks ? env_locks : "";
    if (is_process_folder(named_locks)) {
        if (named_locks.substr(named_locks.rfind('/') + 1) == own_process_folder_name()) {
            // Named by this layer loaded before in this process: made again
            // when that one removed it as it went.
            if (::mkdir(named_locks.c_str(), 0700) == 0 || errno == EEXIST)
                process_lock_folder.hold(named_locks);
        } else {
            // Another process's own, passed down to a process it started:
            // that one removes it as it ends, and nothing may share it.
            named_locks.clear();
        }
    }
    const std::string& base = lock_dir();
    if (named_locks.empty() && !base.empty()) {
        std::string dir = base;
        if (lock_dir_per_process()) {
            const std::string own = make_process_lock_folder(base);
            if (!own.empty()) {
                process_lock_folder.hold(own);
                dir = own;
            }
        }
        ::setenv("FIREBIRD_LOCK", dir.c_str(), 1);
    } else if (named_locks.empty() && env_locks) {
        ::unsetenv("FIREBIRD_LOCK");  // the engine's own folder, as for a process started afresh
    }
    const std::string& dir = engine_dir();
    const char* named = std::getenv("FIREBIRD");
    if ((named && *named) || dir.empty())
        return;
    if (std::FILE* conf = std::fopen((dir + "/firebird.conf").c_str(), "rb")) {
        std::fclose(conf);
        ::setenv("FIREBIRD", dir.c_str(), 0);
    }
}

// The engine's client turns a file name between UTF-8 and the code set of
// the locale the attaching thread runs in (fixed at its first use); the
// file system's names are UTF-8 whatever locale the host program keeps, so
// the attachment runs in a UTF-8 locale of its own.
class Utf8Names {
public:
    Utf8Names()
        : utf8_(::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr))),
          previous_(utf8_ ? ::uselocale(utf8_) : static_cast<locale_t>(nullptr))
    {
    }
    ~Utf8Names()
    {
        if (utf8_) {
            ::uselocale(previous_);
            ::freelocale(utf8_);
        }
    }
    Utf8Names(const Utf8Names&) = delete;
    Utf8Names& operator=(const Utf8Names&) = delete;

private:
    locale_t utf8_;
    locale_t previous_;
};

} // namespace

void use_engine_configuration(const std::string& dir) { engine_dir() = dir; }
void use_engine_lock_folder(const std::string& dir, bool of_this_process)
{
    lock_dir() = dir;
    lock_dir_per_process() = of_this_process;
}
const std::string& engine_configuration() { return engine_dir(); }

void Database::connect()
{
    if (impl_->db)
        return;
    prepare_engine();
    const ConnectionParams& p = impl_->params;
    if (p.path.empty())
        fail("no database file is set");
    std::string dpb(1, static_cast<char>(isc_dpb_version1));
    // The path is the file system's bytes (UTF-8), whatever the texts'
    // character set.
    dpb += static_cast<char>(isc_dpb_utf8_filename);
    dpb += '\0';
    add_dpb_text(dpb, isc_dpb_user_name, p.user);
    add_dpb_text(dpb, isc_dpb_password, p.password);
    if (!p.charset.empty())
        add_dpb_text(dpb, isc_dpb_lc_ctype, p.charset);
    // Only the way the parameters name: a local file never goes to a
    // server on this machine, a server's name never to the local engine.
    add_dpb_text(dpb, isc_dpb_config, p.server ? "Providers = Remote" : "Providers = Engine12");
    if (p.server && p.answer_timeout_s > 0)
        add_dpb_int(dpb, isc_dpb_connect_timeout, p.answer_timeout_s);
    if (!p.guard_file.empty())
        impl_->take_guard();
    Status st;
    isc_db_handle db = 0;
    const auto began = std::chrono::steady_clock::now();
    {
        const Utf8Names names;
        isc_attach_database(st, 0, p.path.c_str(), &db, static_cast<short>(dpb.size()), dpb.data());
    }
    if (failed(st)) {
        impl_->release_guard();
        // The engine tells a server that never answered as a connection
        // "rejected by remote interface"; only the time spent tells the two
        // apart.
        const bool waited_out = p.server && p.answer_timeout_s > 0 &&
                                std::chrono::steady_clock::now() - began >=
                                    std::chrono::seconds(p.answer_timeout_s) - std::chrono::milliseconds(500);
        try {
            throw_status(st);
        } catch (DatabaseError& error) {
            error.set_no_answer(waited_out);
            throw;
        }
    }
    impl_->db = db;
}

void Database::disconnect()
{
    if (!impl_->db)
        return;
    if (impl_->tr)
        end_transaction(impl_->end_action == EndAction::commit);
    for (Statement* s : impl_->statements)
        s->release();
    Status st;
    isc_detach_database(st, &impl_->db);
    impl_->db = 0;
    impl_->release_guard();
    check(st);
}

void Database::start()
{
    if (impl_->tr)
        return;
    connect();
    static const char tpb_rw[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_concurrency,
                                  isc_tpb_wait};
    static const char tpb_ro[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_consistency};
    static const char tpb_read[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_concurrency, isc_tpb_wait};
    const char* tpb = tpb_rw;
    unsigned short tpb_size = sizeof tpb_rw;
    if (impl_->kind == TransactionKind::read_only_consistent) {
        tpb = tpb_ro;
        tpb_size = sizeof tpb_ro;
    } else if (impl_->kind == TransactionKind::read_only) {
        tpb = tpb_read;
        tpb_size = sizeof tpb_read;
    }
    Status st;
    isc_start_transaction(st, &impl_->tr, 1, &impl_->db, tpb_size, tpb);
    check(st);
}

void Database::end_transaction(bool commit)
{
    if (!impl_->tr)
        return;
    Status st;
    if (commit) {
        isc_commit_transaction(st, &impl_->tr);
        check(st);
    } else {
        isc_rollback_transaction(st, &impl_->tr);
    }
    impl_->tr = 0;
    impl_->end_cursors();
    check(st);
}

// A guarded connection lasts one statement sequence.
void Database::end_guarded_attachment()
{
    if (impl_->guarded)
        disconnect();
}

void Database::commit()
{
    end_transaction(true);
    end_guarded_attachment();
}

void Database::end_transaction_as_set()
{
    if (impl_->end_action == EndAction::commit)
        commit();
    else
        rollback();
}

void Database::abandon() noexcept
{
    try {
        rollback();
    } catch (...) {
    }
    try {
        end_guarded_attachment();
    } catch (...) {
    }
}

void Database::commit_retaining()
{
    if (!impl_->tr)
        return;
    Status st;
    isc_commit_retaining(st, &impl_->tr);
    check(st);
}

void Database::rollback()
{
    end_transaction(false);
    end_guarded_attachment();
}

std::int64_t Database::generator(std::string_view name, std::int64_t increment)
{
    // A generator's name cannot be a parameter; it comes from our own code
    // and must look like one.
    if (!is_plain_identifier(name))
        fail("not a generator name: " + std::string(name));
    Statement s(*this, "SELECT GEN_ID(" + std::string(name) + ", CAST(? AS INTEGER)) FROM RDB$DATABASE");
    s.param(0).set_int(increment);
    s.execute();
    if (!s.fetch())
        fail("generator returned no row");
    std::int64_t v = s.as_int(size_t{0});
    s.close();
    return v;
}

namespace {

// One number of the database's information (isc_info_db_...).
long database_info_number(isc_db_handle* db, char item, const char* what)
{
    const char items[] = {item, isc_info_end};
    char buf[64] = {};
    Status st;
    isc_database_info(st, db, sizeof items, items, sizeof buf, buf);
    check(st);
    if (buf[0] != item)
        fail(std::string("the database does not report ") + what);
    const short len = static_cast<short>(isc_vax_integer(buf + 1, 2));
    return static_cast<long>(isc_vax_integer(buf + 3, len));
}

} // namespace

int Database::database_dialect()
{
    connect();
    return static_cast<int>(database_info_number(&impl_->db, isc_info_db_sql_dialect, "its dialect"));
}

bool Database::read_only_database()
{
    connect();
    return database_info_number(&impl_->db, isc_info_db_read_only, "whether it is read-only") != 0;
}

// ---------------------------------------------------------------- Parameter

Parameter& Parameter::set_null()
{
    kind_ = Kind::null;
    return *this;
}

Parameter& Parameter::set_int(std::int64_t value)
{
    kind_ = Kind::integer;
    int_ = value;
    return *this;
}

Parameter& Parameter::set_double(double value)
{
    kind_ = Kind::real;
    real_ = value;
    return *this;
}

Parameter& Parameter::set_text(std::string_view value)
{
    kind_ = Kind::text;
    text_.assign(value);
    return *this;
}

Parameter& Parameter::set_bytes(std::string_view value)
{
    kind_ = Kind::bytes;
    text_.assign(value);
    return *this;
}

// ---------------------------------------------------------------- Statement

struct Statement::Handle {
    isc_stmt_handle stmt = 0;
    int type = 0;
    Sqlda in;
    Sqlda out;
    std::vector<std::vector<char>> out_data;
    std::vector<short> out_null;
    // Input buffers live until the statement runs again.
    std::vector<std::vector<char>> in_data;
    std::vector<short> in_null;
};

Statement::Statement(Database& db, std::string sql) : db_(&db), sql_(std::move(sql))
{
    ParsedSql parsed = parse_parameters(sql_);
    engine_sql_ = std::move(parsed.text);
    param_names_ = std::move(parsed.names);
    params_.resize(param_names_.size());
    db_->impl_->statements.insert(this);
}

Statement::~Statement()
{
    if (!db_)
        return;
    db_->impl_->statements.erase(this);
    if (h_ && h_->stmt && db_->connected()) {
        Status st;
        isc_dsql_free_statement(st, &h_->stmt, DSQL_drop);
    }
}

Parameter& Statement::param(size_t index)
{
    if (index >= params_.size())
        fail("parameter " + std::to_string(index + 1) + " is not in the statement");
    return params_[index];
}

// The named parameter is the first occurrence; execute() copies its value
// to the others.
Parameter& Statement::param(std::string_view name)
{
    for (size_t i = 0; i < param_names_.size(); ++i) {
        if (same_name(param_names_[i], name))
            return params_[i];
    }
    fail("parameter " + std::string(name) + " is not in the statement");
}

bool Statement::has_param(std::string_view name) const
{
    return std::any_of(param_names_.begin(), param_names_.end(),
                       [&](const std::string& n) { return same_name(n, name); });
}

void Statement::release()
{
    // The engine frees statement handles with the attachment.
    h_.reset();
    open_ = false;
    single_row_ = single_row_pending_ = false;
}

void Statement::cursor_lost()
{
    open_ = false;
    single_row_ = single_row_pending_ = false;
}

static size_t value_size(const XSQLVAR& v)
{
    switch (v.sqltype & ~1) {
    case SQL_VARYING: return static_cast<size_t>(v.sqllen) + 2;
    case SQL_BLOB:
    case SQL_ARRAY:
    case SQL_QUAD: return sizeof(ISC_QUAD);
    default: return static_cast<size_t>(v.sqllen);
    }
}

Database& Statement::db() const
{
    if (!db_)
        fail("the connection of this statement is closed");
    return *db_;
}

void Statement::prepare()
{
    if (h_ && h_->stmt)
        return;
    db().start();
    auto h = std::make_unique<Handle>();
    Status st;
    isc_dsql_allocate_statement(st, &db().impl_->db, &h->stmt);
    check(st);
    const unsigned short dialect = static_cast<unsigned short>(db().params().dialect);
    isc_dsql_prepare(st, &db().impl_->tr, &h->stmt, 0, engine_sql_.c_str(), dialect, h->out.da);
    if (failed(st)) {
        Status st2;
        isc_dsql_free_statement(st2, &h->stmt, DSQL_drop);
        throw_status(st);
    }
    h_ = std::move(h);  // from here the handle is freed with the statement

    if (h_->out.da->sqld > h_->out.da->sqln) {
        h_->out.resize(h_->out.da->sqld);
        isc_dsql_describe(st, &h_->stmt, dialect, h_->out.da);
        check(st);
    }
    XSQLDA* out = h_->out.da;
    h_->out_data.resize(out->sqld);
    h_->out_null.assign(out->sqld, 0);
    for (short i = 0; i < out->sqld; ++i) {
        XSQLVAR& v = out->sqlvar[i];
        h_->out_data[i].assign(value_size(v) + 1, 0);
        v.sqldata = h_->out_data[i].data();
        v.sqltype = static_cast<short>(v.sqltype | 1);
        v.sqlind = &h_->out_null[i];
    }

    isc_dsql_describe_bind(st, &h_->stmt, dialect, h_->in.da);
    check(st);
    if (h_->in.da->sqld > h_->in.da->sqln) {
        h_->in.resize(h_->in.da->sqld);
        isc_dsql_describe_bind(st, &h_->stmt, dialect, h_->in.da);
        check(st);
    }
    if (static_cast<size_t>(h_->in.da->sqld) != params_.size())
        fail("the statement has " + std::to_string(h_->in.da->sqld) +
             " parameters for the engine, " + std::to_string(params_.size()) + " in its text");

    const char items[] = {isc_info_sql_stmt_type};
    char buf[16] = {};
    isc_dsql_sql_info(st, &h_->stmt, sizeof items, items, sizeof buf, buf);
    check(st);
    if (buf[0] == isc_info_sql_stmt_type) {
        short len = static_cast<short>(isc_vax_integer(buf + 1, 2));
        h_->type = static_cast<int>(isc_vax_integer(buf + 3, len));
    }
}

namespace {

// Makes a BLOB of the bytes in the transaction and returns its id.
ISC_QUAD create_blob(isc_db_handle* db, isc_tr_handle* tr, std::string_view bytes)
{
    Status st;
    isc_blob_handle bh = 0;
    ISC_QUAD id{};
    isc_create_blob2(st, db, tr, &bh, &id, 0, nullptr);
    check(st);
    const size_t chunk = 32768;
    for (size_t pos = 0; pos < bytes.size(); pos += chunk) {
        const size_t n = std::min(chunk, bytes.size() - pos);
        isc_put_segment(st, &bh, static_cast<unsigned short>(n), bytes.data() + pos);
        if (failed(st)) {
            Status st2;
            isc_cancel_blob(st2, &bh);
            throw_status(st);
        }
    }
    isc_close_blob(st, &bh);
    check(st);
    return id;
}

std::string read_blob(isc_db_handle* db, isc_tr_handle* tr, ISC_QUAD id)
{
    Status st;
    isc_blob_handle bh = 0;
    isc_open_blob2(st, db, tr, &bh, &id, 0, nullptr);
    check(st);
    std::string out;
    char buf[32768];
    for (;;) {
        unsigned short got = 0;
        ISC_STATUS r = isc_get_segment(st, &bh, &got, sizeof buf, buf);
        if (r == 0 || st[1] == isc_segment) {
            out.append(buf, got);
            continue;
        }
        if (st[1] == isc_segstr_eof)
            break;
        Status st2;
        isc_close_blob(st2, &bh);
        throw_status(st);
    }
    isc_close_blob(st, &bh);
    check(st);
    return out;
}

} // namespace

void Statement::execute()
{
    if (open_)
        close();
    single_row_ = single_row_pending_ = false;
    // Every occurrence of one name takes the first occurrence's value.
    for (size_t i = 0; i < params_.size(); ++i) {
        if (param_names_[i].empty())
            continue;
        for (size_t j = 0; j < i; ++j) {
            if (param_names_[j] == param_names_[i]) {
                params_[i] = params_[j];
                break;
            }
        }
    }
    for (size_t i = 0; i < params_.size(); ++i) {
        if (params_[i].kind_ == Parameter::Kind::unset)
            fail("parameter " +
                 (param_names_[i].empty() ? std::to_string(i + 1) : param_names_[i]) +
                 " has no value");
    }
    prepare();
    Handle& h = *h_;
    XSQLDA* in = h.in.da;
    h.in_data.assign(params_.size(), {});
    h.in_null.assign(params_.size(), 0);
    for (size_t i = 0; i < params_.size(); ++i) {
        XSQLVAR& v = in->sqlvar[i];
        const Parameter& p = params_[i];
        const short described = static_cast<short>(v.sqltype & ~1);
        std::vector<char>& data = h.in_data[i];
        v.sqlind = &h.in_null[i];
        v.sqlscale = 0;
        auto put = [&](const void* src, size_t n, short type) {
            data.assign(static_cast<const char*>(src), static_cast<const char*>(src) + n);
            if (data.empty())
                data.push_back(0);
            v.sqltype = static_cast<short>(type | 1);
            v.sqllen = static_cast<short>(n);
            v.sqldata = data.data();
        };
        switch (p.kind_) {
        case Parameter::Kind::null:
        case Parameter::Kind::unset:
            h.in_null[i] = -1;
            put("", 0, SQL_TEXT);
            v.sqlsubtype = 0;
            break;
        case Parameter::Kind::integer:
            if (p.int_ >= std::numeric_limits<ISC_LONG>::min() &&
                p.int_ <= std::numeric_limits<ISC_LONG>::max()) {
                ISC_LONG x = static_cast<ISC_LONG>(p.int_);
                put(&x, sizeof x, SQL_LONG);
            } else {
                ISC_INT64 x = p.int_;
                put(&x, sizeof x, SQL_INT64);
            }
            v.sqlsubtype = 0;
            break;
        case Parameter::Kind::real: {
            double x = p.real_;
            put(&x, sizeof x, SQL_DOUBLE);
            v.sqlsubtype = 0;
            break;
        }
        case Parameter::Kind::text:
        case Parameter::Kind::bytes:
            if (described == SQL_BLOB) {
                ISC_QUAD id = create_blob(&db().impl_->db, &db().impl_->tr, p.text_);
                put(&id, sizeof id, SQL_BLOB);
            } else {
                if (p.text_.size() > 32767)
                    fail("text parameter longer than 32767 bytes");
                const short charset = static_cast<short>(
                    (described == SQL_TEXT || described == SQL_VARYING) ? v.sqlsubtype : 0);
                put(p.text_.data(), p.text_.size(), SQL_TEXT);
                v.sqlsubtype = charset;
            }
            break;
        }
    }

    Status st;
    const unsigned short dialect = static_cast<unsigned short>(db().params().dialect);
    const bool cursor = h.type == isc_info_sql_stmt_select ||
                        h.type == isc_info_sql_stmt_select_for_upd;
    if (cursor) {
        isc_dsql_execute(st, &db().impl_->tr, &h.stmt, dialect, in);
        check(st);
        open_ = true;
    } else if (h.out.da->sqld > 0) {
        isc_dsql_execute2(st, &db().impl_->tr, &h.stmt, dialect, in, h.out.da);
        check(st);
        single_row_ = true;
        single_row_pending_ = true;
    } else {
        isc_dsql_execute(st, &db().impl_->tr, &h.stmt, dialect, in);
        check(st);
    }
}

bool Statement::fetch()
{
    if (single_row_) {
        const bool first = single_row_pending_;
        single_row_pending_ = false;
        return first;
    }
    if (!open_)
        return false;
    Status st;
    ISC_STATUS r = isc_dsql_fetch(st, &h_->stmt, static_cast<unsigned short>(db().params().dialect),
                                  h_->out.da);
    if (r == 100) {
        close();
        return false;
    }
    check(st);
    return true;
}

void Statement::close()
{
    single_row_ = single_row_pending_ = false;
    if (!open_)
        return;
    open_ = false;
    Status st;
    isc_dsql_free_statement(st, &h_->stmt, DSQL_close);
    check(st);
}

std::int64_t Statement::rows_affected()
{
    if (!h_ || !h_->stmt)
        return 0;
    const char items[] = {isc_info_sql_records, isc_info_end};
    char buf[128] = {};
    Status st;
    isc_dsql_sql_info(st, &h_->stmt, sizeof items, items, sizeof buf, buf);
    check(st);
    if (buf[0] != isc_info_sql_records)
        return 0;
    std::int64_t total = 0;
    const char* p = buf + 3;
    while (p < buf + sizeof buf && *p != isc_info_end) {
        const char item = *p++;
        short len = static_cast<short>(isc_vax_integer(p, 2));
        p += 2;
        const long n = isc_vax_integer(p, len);
        p += len;
        if (item == isc_info_req_insert_count || item == isc_info_req_update_count ||
            item == isc_info_req_delete_count)
            total += n;
    }
    return total;
}

size_t Statement::field_count() const
{
    return h_ ? static_cast<size_t>(h_->out.da->sqld) : 0;
}

std::string Statement::field_name(size_t index) const
{
    if (index >= field_count())
        fail("field " + std::to_string(index + 1) + " is not in the result");
    const XSQLVAR& v = h_->out.da->sqlvar[index];
    return std::string(v.aliasname, static_cast<size_t>(v.aliasname_length));
}

std::optional<size_t> Statement::find_field(std::string_view name) const
{
    for (size_t i = 0; i < field_count(); ++i) {
        if (same_name(field_name(i), name))
            return i;
    }
    return std::nullopt;
}

size_t Statement::field_index(std::string_view name) const
{
    if (auto i = find_field(name))
        return *i;
    fail("field " + std::string(name) + " is not in the result");
}

namespace {

double scaled(std::int64_t raw, short scale)
{
    double v = static_cast<double>(raw);
    if (scale < 0)
        v /= std::pow(10.0, -scale);
    else if (scale > 0)
        v *= std::pow(10.0, scale);
    return v;
}

std::string two(int v)
{
    char b[8];
    std::snprintf(b, sizeof b, "%02d", v);
    return b;
}

std::string tm_text(const tm& t, bool date, bool time)
{
    std::string s;
    if (date)
        s = std::to_string(t.tm_year + 1900) + "-" + two(t.tm_mon + 1) + "-" + two(t.tm_mday);
    if (time) {
        if (!s.empty())
            s += ' ';
        s += two(t.tm_hour) + ":" + two(t.tm_min) + ":" + two(t.tm_sec);
    }
    return s;
}

} // namespace

bool Statement::is_null(size_t index) const
{
    if (index >= field_count())
        fail("field " + std::to_string(index + 1) + " is not in the result");
    return h_->out_null[index] < 0;
}

bool Statement::is_null(std::string_view name) const { return is_null(field_index(name)); }

double Statement::as_double(size_t index) const
{
    if (is_null(index))
        return 0.0;
    const XSQLVAR& v = h_->out.da->sqlvar[index];
    const char* d = v.sqldata;
    switch (v.sqltype & ~1) {
    case SQL_SHORT: { ISC_SHORT x; std::memcpy(&x, d, sizeof x); return scaled(x, v.sqlscale); }
    case SQL_LONG: { ISC_LONG x; std::memcpy(&x, d, sizeof x); return scaled(x, v.sqlscale); }
    case SQL_INT64: { ISC_INT64 x; std::memcpy(&x, d, sizeof x); return scaled(x, v.sqlscale); }
    case SQL_FLOAT: { float x; std::memcpy(&x, d, sizeof x); return x; }
    case SQL_DOUBLE:
    case SQL_D_FLOAT: { double x; std::memcpy(&x, d, sizeof x); return x; }
    case SQL_BOOLEAN: return d[0] ? 1.0 : 0.0;
    case SQL_TEXT:
    case SQL_VARYING: {
        std::string t = as_text(index);
        if (auto x = winport::parse_number(t))
            return *x;
        fail("field " + field_name(index) + " is not a number: " + t);
    }
    default: fail("field " + field_name(index) + " is not a number");
    }
}

std::int64_t Statement::as_int(size_t index) const
{
    if (is_null(index))
        return 0;
    const XSQLVAR& v = h_->out.da->sqlvar[index];
    const char* d = v.sqldata;
    if (v.sqlscale == 0) {
        switch (v.sqltype & ~1) {
        case SQL_SHORT: { ISC_SHORT x; std::memcpy(&x, d, sizeof x); return x; }
        case SQL_LONG: { ISC_LONG x; std::memcpy(&x, d, sizeof x); return x; }
        case SQL_INT64: { ISC_INT64 x; std::memcpy(&x, d, sizeof x); return x; }
        default: break;
        }
    }
    const double x = std::round(as_double(index));
    if (!(x >= -9.2e18 && x <= 9.2e18))
        fail("field " + field_name(index) + " is out of the integer range");
    return static_cast<std::int64_t>(x);
}

std::string Statement::as_text(size_t index) const
{
    if (is_null(index))
        return std::string();
    const XSQLVAR& v = h_->out.da->sqlvar[index];
    const char* d = v.sqldata;
    switch (v.sqltype & ~1) {
    case SQL_TEXT: return std::string(d, static_cast<size_t>(v.sqllen));
    case SQL_VARYING: {
        ISC_USHORT n;
        std::memcpy(&n, d, sizeof n);
        return std::string(d + 2, std::min<size_t>(n, static_cast<size_t>(v.sqllen)));
    }
    case SQL_BLOB: return as_bytes(index);
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64:
        if (v.sqlscale == 0)
            return std::to_string(as_int(index));
        return winport::format_fixed(as_double(index), -v.sqlscale);
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_D_FLOAT: return winport::format_general(as_double(index));
    case SQL_BOOLEAN: return d[0] ? "true" : "false";
    case SQL_TIMESTAMP: {
        tm t{};
        isc_decode_timestamp(reinterpret_cast<const ISC_TIMESTAMP*>(d), &t);
        return tm_text(t, true, true);
    }
    case SQL_TYPE_DATE: {
        tm t{};
        isc_decode_sql_date(reinterpret_cast<const ISC_DATE*>(d), &t);
        return tm_text(t, true, false);
    }
    case SQL_TYPE_TIME: {
        tm t{};
        isc_decode_sql_time(reinterpret_cast<const ISC_TIME*>(d), &t);
        return tm_text(t, false, true);
    }
    default: fail("field " + field_name(index) + " cannot be read as text");
    }
}

std::string Statement::as_bytes(size_t index) const
{
    if (is_null(index))
        return std::string();
    const XSQLVAR& v = h_->out.da->sqlvar[index];
    if ((v.sqltype & ~1) != SQL_BLOB)
        return as_text(index);
    if (!db().in_transaction())
        fail("field " + field_name(index) + " cannot be read after its transaction ended");
    ISC_QUAD id;
    std::memcpy(&id, v.sqldata, sizeof id);
    return read_blob(&db().impl_->db, &db().impl_->tr, id);
}

std::int64_t Statement::as_int(std::string_view name) const { return as_int(field_index(name)); }
double Statement::as_double(std::string_view name) const { return as_double(field_index(name)); }
std::string Statement::as_text(std::string_view name) const { return as_text(field_index(name)); }
std::string Statement::as_bytes(std::string_view name) const { return as_bytes(field_index(name)); }

} // namespace kancatalog

// The client library keeps allocations for the life of the process (its
// character-set converters and authentication state) and never frees them;
// LeakSanitizer would report them from every program that connects. The
// hook is only read by LeakSanitizer and lives here so that any program
// linking this layer gets it.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfbclient.so\n";
}
