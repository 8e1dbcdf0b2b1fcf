// Writes where this program finds the local-machine hive into the file named
// by its argument; the registry test runs copies of it from several folders.
#include "winport/registry.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 2) return 2;
    FILE* f = std::fopen(argv[1], "w");
    if (!f) return 1;
    std::fputs(winport::registry_file(winport::RegistryHive::local_machine).c_str(), f);
    return std::fclose(f) == 0 ? 0 : 1;
}
