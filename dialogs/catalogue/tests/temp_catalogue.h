// A private copy of the built catalogue in a fresh temporary folder, so a
// test may write to it and tests may run in parallel: the engine opens a
// database file for one process at a time.
#pragma once

#include <cstdlib>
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

// Sets an environment variable for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name)
    {
        if (const char* o = std::getenv(name))
            old_ = o, had_ = true;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv()
    {
        if (had_)
            ::setenv(name_, old_.c_str(), 1);
        else
            ::unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::string old_;
    bool had_ = false;
};

// The built file as installed (read only: never opened by a test).
std::string installed_catalogue();

} // namespace kancatalog_test
