// A host adding pipe materials, in a process of its own, so that a test can
// run several at once: each round opens the catalogue as the material
// dialog does when it is made, reads the list, looks the new name up and
// inserts it, each step connecting, committing and disconnecting as the
// dialog's operations do. Arguments: the folder of the installed catalogue,
// the engine's configuration folder (as the dialog library names it), a
// name prefix, the seconds to write for, and a file whose appearance starts
// the rounds. Prints "committed <name>" once the commit of a row has
// returned, "notice <kind> <file> <detail>" for what the user would be
// told, "error <text>" for a failure shown, and "done <rounds>".
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "kancatalog/catalogue.h"
#include "winport/paths.h"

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

} // namespace

int main(int argc, char** argv)
{
    if (argc != 6) {
        std::fprintf(stderr, "usage: writer_probe SHIPPED_DIR ENGINE_DIR PREFIX SECONDS GO_FILE\n");
        return 2;
    }
    use_engine_configuration(argv[2]);
    const CatalogueSettings s = installed_catalogue_settings("", argv[1]);
    const std::string prefix = argv[3];
    for (int i = 0; i < 6000 && !winport::file_exists(argv[5]); ++i)
        ::usleep(1000);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(argv[4]));
    int round = 0;
    while (std::chrono::steady_clock::now() < until) {
        const std::string name = prefix + "-" + std::to_string(++round);
        try {
            Database db;
            if (!open_catalogue_database(db, s, [](const CatalogueNotice& n) {
                    std::printf("notice %d %s %s\n", static_cast<int>(n.kind), n.file.c_str(), n.detail.c_str());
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
            operation(db, [&] {
                Statement ins(db, "INSERT INTO rodzaj_rury (ID, RODZAJ, RODZAJ_WYKOPU, WBUDOWANY) "
                                  "VALUES (:ID, :RODZAJ, 1, 0)");
                ins.param("ID").set_int(db.generator("RODZAJ_RURY_GEN", 1));
                ins.param("RODZAJ").set_text(name);
                ins.execute();
            });
            std::printf("committed %s\n", name.c_str());
        } catch (const DatabaseError& e) {
            std::printf("error %s\n", e.what());
        }
        std::fflush(stdout);
    }
    std::printf("done %d\n", round);
    return 0;
}
