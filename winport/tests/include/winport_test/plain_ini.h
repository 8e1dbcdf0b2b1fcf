// A settings file's entries as a plain reader of the tests takes them,
// apart from the code under test: "[section]" and "key=value" lines as
// written, the first of a key counting, ";" lines left out.
#pragma once

#include <fstream>
#include <map>
#include <string>

namespace winport_test {

// "section/key" to value.
inline std::map<std::string, std::string> plain_entries(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::map<std::string, std::string> out;
    std::string line, section;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']')
            section = line.substr(1, line.size() - 2);
        else if (std::size_t eq = line.find('='); eq != std::string::npos && line[0] != ';')
            out.emplace(section + "/" + line.substr(0, eq), line.substr(eq + 1));
    }
    return out;
}

} // namespace winport_test
