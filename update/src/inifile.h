// The access object of the downloaded version file: one instance for the
// process, with a current section that its user sets directly.
#pragma once

#include "winport/ini.h"

#include <string>

namespace kanupdate {

class TMyIniFile : public winport::IniFile {
public:
    // The section that ReadString and ReadInteger read; empty at first.
    std::string _section;

    // Creates the instance on first use: on the program's folder followed by
    // name when relative is set, else on name as given. The instance, or
    // none when it could not be made.
    static TMyIniFile* GetInstance(const std::string& name, bool relative);
    static void FreeInstance();

    // Both raise kanforms::Error "IniFile _instance is NULL" without an
    // instance and "IniFile _section is empty" without a section. A missing
    // key gives the empty text, or 0 (also for a text that is no number).
    static void ReadString(const std::string& key, std::string& value);
    static int ReadInteger(const std::string& key);

private:
    explicit TMyIniFile(std::string path) : winport::IniFile(std::move(path)) {}
    static TMyIniFile& checked();
    static TMyIniFile* _instance;
};

} // namespace kanupdate
