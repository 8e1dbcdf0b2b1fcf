/*
 * Keeps one process-wide TMyIniFile: GetInstance creates it once and later calls return it
 * whatever name they pass, FreeInstance deletes it, and the static readers go through checked so
 * that a missing instance or section raises kanforms::Error instead of reading.
 */
#include "inifile.h"

#include "kanforms/base.h"
#include "winport/paths.h"

#include <new>

namespace kanupdate {

TMyIniFile* TMyIniFile::_instance = nullptr;

TMyIniFile* TMyIniFile::GetInstance(const std::string& name, bool relative)
{
    if (!_instance) {
        try {
            // A failed construction leaves null, so a later call tries again.
            _instance = new TMyIniFile(relative ? winport::exe_dir() + "/" + name : name);
        } catch (const std::exception&) {
            _instance = nullptr;
        }
    }
    return _instance;
}

void TMyIniFile::FreeInstance()
{
    delete _instance;
    _instance = nullptr;
}

TMyIniFile& TMyIniFile::checked()
{
    if (!_instance)
        throw kanforms::Error("IniFile _instance is NULL");
    if (_instance->_section.empty())
        throw kanforms::Error("IniFile _section is empty");
    return *_instance;
}

void TMyIniFile::ReadString(const std::string& key, std::string& value)
{
    TMyIniFile& ini = checked();
    value = ini.read_string(ini._section, key, "");
}

int TMyIniFile::ReadInteger(const std::string& key)
{
    TMyIniFile& ini = checked();
    return ini.read_integer(ini._section, key, 0);
}

} // namespace kanupdate
