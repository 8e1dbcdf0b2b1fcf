// Opens the catalogue as a dialog does, in a process of its own, so a test
// can run it under another user or several at once. Arguments: the folder
// of the installed catalogue, the settings file, a unit name to store, and
// a file whose appearance lets the probe commit ("-": at once); a unit
// "-" opens the catalogue as a dialog that only reads, and counts. With a
// fifth argument "between" the row is committed at once and the file's
// appearance lets the probe count: a dialog left open between its
// statement sequences. Prints "lock <folder>" (the engine's lock folder),
// "notice <kind> <file>" and "detail <text>" for what the user would be
// told, "ready" once its row is written (in an open transaction, or
// committed), and "units <n>" at the end.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "kancatalog/catalogue.h"
#include "winport/paths.h"

int main(int argc, char** argv)
{
    if (argc != 5 && !(argc == 6 && std::string(argv[5]) == "between")) {
        std::fprintf(stderr, "usage: open_probe SHIPPED_DIR INI UNIT GO_FILE [between]\n");
        return 2;
    }
    const bool between = argc == 6;
    using namespace kancatalog;
    const CatalogueSettings s = installed_catalogue_settings(argv[2], argv[1]);
    const std::string unit = argv[3];
    Database db;
    const bool opened = open_catalogue_database(
        db, s,
        [](const CatalogueNotice& n) {
            std::printf("notice %d %s\ndetail %s\n", static_cast<int>(n.kind), n.file.c_str(), n.detail.c_str());
            std::fflush(stdout);  // told, even when the probe is killed next
        },
        unit == "-" ? CatalogueUse::read : CatalogueUse::write);
    const char* lock = std::getenv("FIREBIRD_LOCK");
    std::printf("lock %s\n", lock ? lock : "");
    std::fflush(stdout);
    if (!opened)
        return 1;
    try {
        if (unit != "-") {
            Statement ins(db, "INSERT INTO jednostki (NAZWA) VALUES (:N)");
            ins.param("N").set_text(unit);
            ins.execute();
        }
        if (between)
            db.commit();
        std::printf("ready\n");
        std::fflush(stdout);
        const std::string go = argv[4];
        for (int i = 0; go != "-" && i < 3000 && !winport::file_exists(go); ++i)
            ::usleep(10000);
        db.commit();
        Statement count(db, "SELECT COUNT(*) FROM jednostki");
        count.execute();
        count.fetch();
        std::printf("units %lld\n", static_cast<long long>(count.as_int(size_t{0})));
        count.close();
        db.disconnect();
    } catch (const DatabaseError& e) {
        std::printf("error %s\n", e.what());
        return 1;
    }
    return 0;
}
