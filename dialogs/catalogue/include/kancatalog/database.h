// Access to a Firebird database through the engine's client library.
//
// One Database object is one dialog's connection together with its one
// transaction; Statements run on that transaction. The connection is made
// and the transaction started on first use, so a dialog can set everything
// up in its constructor and touch the file only when it runs a query.
//
// Texts cross as 8-bit bytes in the connection's character set (code page
// 1250 for the catalogue). Every value reaches the engine as a statement
// parameter; statement texts are fixed by the code that runs them.
//
// Every failure the engine reports is thrown as DatabaseError with the
// engine's own message text, for the dialog to show.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace kancatalog {

class DatabaseError : public std::runtime_error {
public:
    // message: the engine's message lines joined with "\n".
    explicit DatabaseError(const std::string& message, long sql_code = 0, long engine_code = 0);
    // SQLCODE of the failure (0 when this layer found the fault itself).
    long sql_code() const { return sql_code_; }
    // The first error code of the engine's status vector (isc_... number).
    long engine_code() const { return engine_code_; }
    // The engine opened the file but found it unusable: not a database of
    // its kind, shorter than its pages say, unreadable, or damaged. Not a
    // fault of access (permissions, locks, a server that does not answer).
    bool file_refused() const { return file_refused_; }
    void set_file_refused(bool refused) { file_refused_ = refused; }
    // A server took the connection and gave no answer within the bound of
    // ConnectionParams::answer_timeout_s.
    bool no_answer() const { return no_answer_; }
    void set_no_answer(bool none) { no_answer_ = none; }
    // Another process held the connection's guard file (a connection of
    // another host to the user's copy) for longer than the connection
    // waits; nothing was attached or stored.
    bool guard_held() const { return guard_held_; }
    void set_guard_held(bool held) { guard_held_ = held; }

private:
    long sql_code_;
    long engine_code_;
    bool file_refused_ = false;
    bool no_answer_ = false;
    bool guard_held_ = false;
};

// The layer's own texts for the user are Polish (UTF-8) in the source; they
// pass through this translation, which the dialog library points at the
// session's language. Without one they stay as they are.
using TextTranslation = std::string (*)(const char* utf8_text);
void use_text_translation(TextTranslation translation);
std::string translated(const char* utf8_text);
// Every "%1", "%2", ... of a text replaced by the values in turn.
std::string filled_text(std::string text, const std::vector<std::string>& values);

struct ConnectionParams {
    // A local database file (opened by the embedded engine), or with server
    // set a server's connection string ("host:/path", "host/port:/path",
    // "inet://host/path").
    std::string path;
    bool server = false;
    std::string user = "SYSDBA";
    std::string password;
    std::string charset = "WIN1250";
    int dialect = 1;
    // How long a server may take to answer the connection, in seconds; 0
    // leaves the engine's own bound (three minutes). A server that takes the
    // connection and never answers would otherwise hold the dialog that long.
    int answer_timeout_s = 0;
    // A file whose lock (flock) the connection holds exclusively for as long
    // as it is attached, so that no two processes are ever attached to the
    // database at once: the embedded engine of one process that detaches
    // while it believes itself alone drops the lock table another process is
    // attaching through, and committed rows are lost. The connections of one
    // process share one hold (GuardLock). Whoever moves or replaces the file
    // takes the same lock, so no connection ever writes to a file that has
    // left its name. A guarded connection lasts one statement sequence: it
    // detaches when its transaction ends (commit, rollback) and attaches
    // again on the next use. Empty: none.
    std::string guard_file;
    // How long a connection waits for a guard file that another process
    // holds, in milliseconds, before it fails with guard_held().
    int guard_wait_ms = 10000;
};

// The engine's configuration folder (a firebird.conf and intl/) that lets
// several processes of the machine share a database file. The process's
// first connection puts it in place; an engine root the environment names
// already (FIREBIRD) is kept, and a folder without a firebird.conf leaves
// the engine's own configuration.
void use_engine_configuration(const std::string& dir);
const std::string& engine_configuration();
// The folder where the embedded engines of this process keep their lock
// files (FIREBIRD_LOCK), named before the first connection like the root;
// one the environment names already is kept, and empty leaves the engine's
// own (a folder in the machine's temporary folder, shared by every user).
// With of_this_process the locks go to a folder of this process's own
// below dir ("<pid>-<start time>", mode 0700), made at the first connection
// and removed when the process ends; the folders there of processes that
// have ended go when it is made. That is for files no two processes are
// ever attached to at once (a guarded connection): the engine keeps
// mutexes in its lock files that a process killed while it held one leaves
// locked for ever, and every later process using the same files would
// wait on them for ever. A folder of another process's own that the
// environment passes down is not kept.
void use_engine_lock_folder(const std::string& dir, bool of_this_process = false);

// The exclusive hold of a guard file for this process, taken within
// wait_ms. Never taken while this process's own connections are attached
// through the file: they let go only when this process goes on.
class GuardLock {
public:
    GuardLock(const std::string& guard_file, int wait_ms);
    ~GuardLock();
    GuardLock(const GuardLock&) = delete;
    GuardLock& operator=(const GuardLock&) = delete;
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};
// The text of a guard file held past the wait (UTF-8, translated): the
// database and the lock file named.
std::string guard_held_detail(const std::string& database, const std::string& guard_file, int wait_ms);

enum class TransactionKind {
    read_write,           // the engine's defaults: write, concurrency, wait
    read_only_consistent, // "read" and "consistency": a read-only snapshot
    read_only             // "read", concurrency, wait
};

// What closing the connection does with a transaction that is still open.
enum class EndAction { commit, rollback };

class Statement;

class Database {
public:
    Database();
    explicit Database(ConnectionParams params,
                      TransactionKind kind = TransactionKind::read_write);
    // Closes the connection as disconnect() does; errors are swallowed.
    // Statements left behind fail with DatabaseError when used.
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Changing the parameters of a connected database closes it first.
    void set_params(ConnectionParams params);
    const ConnectionParams& params() const;
    bool has_path() const;

    void set_transaction_kind(TransactionKind kind);  // takes effect at the next start
    TransactionKind transaction_kind() const;
    void set_end_action(EndAction action);
    EndAction end_action() const;

    void connect();     // nothing when connected
    // Ends an open transaction with the end action, releases the engine's
    // handles of every statement (they prepare again when run) and detaches.
    void disconnect();
    bool connected() const;

    void start();       // connects when needed; nothing when already started
    bool in_transaction() const;
    // Both end the transaction; a guarded connection then detaches too.
    void commit();
    void rollback();
    // Commits and keeps the transaction (and cursors) open; a guarded
    // connection stays attached until its transaction ends.
    void commit_retaining();
    // Ends the transaction with the end action (a guarded connection
    // detaches with it).
    void end_transaction_as_set();
    // Rolls back and, when guarded, detaches; never throws (a connection
    // that is gone has lost its transaction already).
    void abandon() noexcept;

    // GEN_ID(name, increment) in this transaction; increment 0 reads the
    // current value. name must be a plain identifier.
    std::int64_t generator(std::string_view name, std::int64_t increment);

    // SQL dialect of the database file itself.
    int database_dialect();
    // Whether the database itself is read-only (the engine then starts
    // read-only transactions alone).
    bool read_only_database();

private:
    void end_transaction(bool commit);
    void end_guarded_attachment();
    struct Impl;
    std::unique_ptr<Impl> impl_;
    friend class Statement;
};

// Runs one statement sequence of a dialog: work, then the transaction ends
// with the end action (a guarded connection detaches with it); when work
// fails the transaction is rolled back and the failure goes on. So a
// dialog holds the user's copy only while it reads or writes, never while
// it waits for the user.
template <class Work>
auto in_sequence(Database& db, Work&& work) -> decltype(work())
{
    try {
        if constexpr (std::is_void_v<decltype(work())>) {
            work();
            db.end_transaction_as_set();
        } else {
            auto result = work();
            db.end_transaction_as_set();
            return result;
        }
    } catch (...) {
        db.abandon();
        throw;
    }
}

class Statement;

// One parameter of a statement, set through Statement::param.
class Parameter {
public:
    Parameter& set_null();
    Parameter& set_int(std::int64_t value);
    Parameter& set_double(double value);
    Parameter& set_text(std::string_view value);
    // Bytes for a BLOB parameter (also accepted by a text parameter).
    Parameter& set_bytes(std::string_view value);

private:
    friend class Statement;
    enum class Kind { unset, null, integer, real, text, bytes };
    Kind kind_ = Kind::unset;
    std::int64_t int_ = 0;
    double real_ = 0;
    std::string text_;
};

class Statement {
public:
    // sql may hold named parameters (":NAME", names compared ignoring case;
    // one name may occur several times) and positional ones ("?"); the two
    // are numbered together from left to right. A ':' or '?' inside a
    // quoted literal, a quoted name or a comment is text.
    Statement(Database& db, std::string sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    const std::string& sql() const { return sql_; }
    size_t param_count() const { return params_.size(); }
    // The parameter at a position (0-based) of the statement text.
    Parameter& param(size_t index);
    // Every occurrence of :name; DatabaseError when the statement has none.
    Parameter& param(std::string_view name);
    bool has_param(std::string_view name) const;

    // Prepares when needed (connecting and starting the transaction), binds
    // the parameters and runs. A select opens its cursor; a statement that
    // returns one row (RETURNING, procedures) makes it the only row to fetch.
    // Every parameter must have been set.
    void execute();
    // Moves to the next row; false at the end (the cursor is then closed).
    bool fetch();
    void close();
    bool is_open() const { return open_; }
    // Rows changed by the last run (insert, update, delete).
    std::int64_t rows_affected();

    // Fields of the result (known after the first execute).
    size_t field_count() const;
    std::string field_name(size_t index) const;
    std::optional<size_t> find_field(std::string_view name) const;  // ignoring case
    bool has_field(std::string_view name) const { return find_field(name).has_value(); }

    // Values of the current row. By name: DatabaseError when no such field.
    bool is_null(size_t index) const;
    bool is_null(std::string_view name) const;
    std::int64_t as_int(size_t index) const;
    std::int64_t as_int(std::string_view name) const;
    double as_double(size_t index) const;
    double as_double(std::string_view name) const;
    // Text as stored (code page of the connection); a BLOB field gives its
    // bytes, numbers their decimal text; null gives "".
    std::string as_text(size_t index) const;
    std::string as_text(std::string_view name) const;
    // All bytes of a BLOB (or text) field; null gives "".
    std::string as_bytes(size_t index) const;
    std::string as_bytes(std::string_view name) const;

private:
    friend class Database;
    struct Handle;
    void prepare();
    void release();          // the connection is going away
    void cursor_lost();      // the transaction ended
    size_t field_index(std::string_view name) const;
    Database& db() const;

    Database* db_;  // none once the Database is gone
    std::string sql_;        // as given
    std::string engine_sql_; // with every parameter as "?"
    std::vector<std::string> param_names_;  // per position; "" for "?"
    std::vector<Parameter> params_;
    std::unique_ptr<Handle> h_;
    bool open_ = false;
    bool single_row_ = false;  // result of an executed RETURNING etc.
    bool single_row_pending_ = false;
};

// Splits a statement text into the engine's form and the parameter names
// by position ("" for a positional parameter).
struct ParsedSql {
    std::string text;
    std::vector<std::string> names;
};
ParsedSql parse_parameters(std::string_view sql);

} // namespace kancatalog
