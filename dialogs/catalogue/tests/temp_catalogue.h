// A private copy of the built catalogue in a fresh temporary folder, so a
// test may write to it and tests may run in parallel: the engine opens a
// database file for one process at a time.
#pragma once

#include <string>

#include "kancatalog/catalogue.h"

namespace kancatalog_test {

class TempCatalogue {
public:
    TempCatalogue();   // copies the built file
    ~TempCatalogue();  // removes the folder
    TempCatalogue(const TempCatalogue&) = delete;
    TempCatalogue& operator=(const TempCatalogue&) = delete;

    const std::string& dir() const { return dir_; }
    const std::string& path() const { return path_; }
    kancatalog::CatalogueSettings settings() const;
    kancatalog::ConnectionParams params() const;

private:
    std::string dir_;
    std::string path_;
};

// The built file as installed (read only: never opened by a test).
std::string installed_catalogue();

} // namespace kancatalog_test
