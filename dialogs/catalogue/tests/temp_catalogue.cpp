/*
 * Gives each test its own copy of the installed catalogue in a fresh temporary folder, as
 * parts.fdb, and removes the folder and all in it on destruction; settings() holds only that
 * copy's path, and params() turns those settings into connection parameters.
 */
#include "temp_catalogue.h"

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>

#include "winport/paths.h"

namespace kancatalog_test {

std::string installed_catalogue()
{
    return KAN_CATALOGUE_FILE;
}

TempCatalogue::TempCatalogue()
{
    std::string pattern = winport::path_join(winport::temp_dir(), "kancatalog-XXXXXX");
    // mkdtemp fills in the XXXXXX in place, so pattern then names the made folder.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a temporary folder");
    dir_ = pattern;
    path_ = winport::path_join(dir_, "parts.fdb");
    std::filesystem::copy_file(installed_catalogue(), path_);
}

TempCatalogue::~TempCatalogue()
{
    std::error_code ec;
    // The error_code form keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(dir_, ec);
}

kancatalog::CatalogueSettings TempCatalogue::settings() const
{
    kancatalog::CatalogueSettings s;
    s.path = path_;
    return s;
}

kancatalog::ConnectionParams TempCatalogue::params() const
{
    return kancatalog::connection_params(settings());
}

} // namespace kancatalog_test
