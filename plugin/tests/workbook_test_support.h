// What xlrd (Debian's, under /usr/bin/python3) reads from a workbook, as the
// lines of tests/workbook_cells.py.
#pragma once

#include <cstdio>
#include <string>

namespace kanplug_test {

// What a shell command prints on its standard output.
inline std::string command_output(const std::string& command)
{
    std::string text;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[4096];
        while (std::size_t n = std::fread(buf, 1, sizeof buf, p))
            text.append(buf, n);
        pclose(p);
    }
    return text;
}

inline std::string xlrd_cells(const std::string& path)
{
    return command_output("/usr/bin/python3 tests/workbook_cells.py '" + path + "' 2>&1");
}

} // namespace kanplug_test
