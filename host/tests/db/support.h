// Helpers of the database tests: a working drawing per test, chains built
// and read back, the records of a drawing as comparable text, and the ezdxf
// scripts beside the tests.
#pragma once

#include "kanhost/database.h"
#include "kanhost/dbapi.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace dbtest {

// A fresh drawing that is the working one for the life of the object.
struct Working {
    std::unique_ptr<AcDbDatabase> db;
    Working() : db(std::make_unique<AcDbDatabase>()) { kanhost::set_working_database(db.get()); }
    explicit Working(std::unique_ptr<AcDbDatabase> d) : db(std::move(d)) { kanhost::set_working_database(db.get()); }
    ~Working() { kanhost::set_working_database(nullptr); }
};

// Owns a chain and releases it.
struct Chain {
    resbuf* rb = nullptr;
    explicit Chain(resbuf* r = nullptr) : rb(r) {}
    ~Chain() { acutRelRb(rb); }
    Chain(const Chain&) = delete;
    Chain& operator=(const Chain&) = delete;
    const resbuf* find(int code) const {
        for (resbuf* p = rb; p; p = p->rbnext)
            if (p->restype == code) return p;
        return nullptr;
    }
    std::wstring text(int code) const {
        const resbuf* p = find(code);
        return p && p->resval.rstring ? p->resval.rstring : L"";
    }
};

// Every object of the drawing (type, handle, groups) as text, in handle order.
std::string dump(AcDbDatabase& db);
// The type (group 0) of an entity name.
std::wstring type_of(const ads_name e);
// Entities after the start of the drawing, walked with acdbEntNext.
std::vector<std::wstring> walk_types();

std::filesystem::path temp_folder();               // one per test program
std::filesystem::path fixture_drawing(const char* name);  // made by ezdxf once
// Runs /usr/bin/python3 with a script of the fixtures folder; its output.
int run_python(const std::string& script, const std::vector<std::string>& args, std::string& output);
std::string read_file(const std::filesystem::path& p);
// A DXF text of groups written one per line pair: {"0", "SECTION", "2", ...}.
std::string dxf(std::initializer_list<const char*> lines);

} // namespace dbtest
