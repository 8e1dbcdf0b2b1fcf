// A short host run that adds pipe materials, in a process of its own, so
// that a test can start many one after another and several side by side, as
// the hosts of one user come and go. Two kinds:
//
//   writer_probe host SHIPPED_DIR ENGINE_DIR NAME ROUNDS
//     ROUNDS times opens the catalogue as the material dialog does when it
//     is made, reads the list, looks the new name "NAME-<round>" up, inserts
//     it and reads the list again, each step connecting, committing and
//     disconnecting as the dialog's operations do; then ends.
//   writer_probe attach DB GUARD_FILE NAME
//     the layer alone on one database file: attaches three times in turn
//     through a connection guarded by GUARD_FILE (empty: none) and inserts
//     the material NAME in the second attachment; then ends.
//
// Prints "committed <name>" once the commit of a row and the disconnection
// after it have returned, "notice <kind> <file> <detail>" for what the user
// would be told, "held <text>" when another process held the copy past the
// wait (told, nothing stored), "error <text>" for any other failure shown.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kancatalog/catalogue.h"

namespace {

using namespace kancatalog;

// One of the dialog's operations: its statements, committed, disconnected.
template <class Work>
void operation(Database& db, Work&& work)
{
    try {
        work();
        db.commit();
        db.disconnect();
    } catch (...) {
        try {
            db.rollback();
            db.disconnect();
        } catch (...) {
        }
        throw;
    }
}

void insert_material(Database& db, const std::string& name)
{
    Statement ins(db, "INSERT INTO rodzaj_rury (ID, RODZAJ, RODZAJ_WYKOPU, WBUDOWANY) "
                      "VALUES (:ID, :RODZAJ, 1, 0)");
    ins.param("ID").set_int(db.generator("RODZAJ_RURY_GEN", 1));
    ins.param("RODZAJ").set_text(name);
    ins.execute();
}

void committed(const std::string& name)
{
    std::printf("committed %s\n", name.c_str());
    std::fflush(stdout);
}

int host_run(const char* shipped_dir, const char* engine_dir, const std::string& prefix, int rounds)
{
    use_engine_configuration(engine_dir);
    const CatalogueSettings s = installed_catalogue_settings("", shipped_dir);
    for (int round = 1; round <= rounds; ++round) {
        const std::string name = prefix + "-" + std::to_string(round);
        try {
            Database db;
            if (!open_catalogue_database(db, s, [&s](const CatalogueNotice& n) {
                    std::string detail = n.detail;
                    std::replace(detail.begin(), detail.end(), '\n', ' ');
                    if (n.detail == guard_held_detail(s.path, s.path + ".lock", s.guard_wait_ms))
                        std::printf("held %s\n", detail.c_str());
                    else
                        std::printf("notice %d %s %s\n", static_cast<int>(n.kind), n.file.c_str(), detail.c_str());
                }))
                continue;
            operation(db, [&] {
                Statement all(db, "SELECT * FROM rodzaj_rury");
                all.execute();
                while (all.fetch()) {
                }
            });
            bool taken = false;
            operation(db, [&] {
                Statement names(db, "SELECT RODZAJ FROM rodzaj_rury");
                names.execute();
                while (names.fetch())
                    taken = taken || names.as_text(size_t{0}) == name;
            });
            if (taken)
                continue;
            operation(db, [&] { insert_material(db, name); });
            committed(name);
            // The list read again, as the dialog shows it after an insert.
            operation(db, [&] {
                Statement all(db, "SELECT * FROM rodzaj_rury");
                all.execute();
                while (all.fetch()) {
                }
            });
        } catch (const DatabaseError& e) {
            std::printf("%s %s\n", e.guard_held() ? "held" : "error", e.what());
        }
        std::fflush(stdout);
    }
    return 0;
}

int attach_run(const char* path, const char* guard, const std::string& name)
{
    ConnectionParams p;
    p.path = path;
    p.guard_file = guard;
    try {
        for (int attachment = 0; attachment < 3; ++attachment) {
            Database db(p);
            operation(db, [&] {
                if (attachment == 1)
                    insert_material(db, name);
                else
                    db.generator("RODZAJ_RURY_GEN", 0);
            });
        }
        committed(name);
    } catch (const DatabaseError& e) {
        std::printf("%s %s\n", e.guard_held() ? "held" : "error", e.what());
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 6 && std::strcmp(argv[1], "host") == 0)
        return host_run(argv[2], argv[3], argv[4], std::atoi(argv[5]));
    if (argc == 5 && std::strcmp(argv[1], "attach") == 0)
        return attach_run(argv[2], argv[3], argv[4]);
    std::fprintf(stderr, "usage: writer_probe host SHIPPED_DIR ENGINE_DIR NAME ROUNDS\n"
                         "       writer_probe attach DB GUARD_FILE NAME\n");
    return 2;
}
