// Names as the plug-in hands them to the library: texts in code page 1250
// in a table ended by none.
#pragma once

#include <winport/cp1250.h>

#include <string>
#include <vector>

struct NameTable {
    std::vector<std::string> texts;
    std::vector<char*> table;  // into texts

    explicit NameTable(const std::vector<std::string>& utf8_names)
    {
        for (const std::string& n : utf8_names)
            texts.push_back(winport::utf8_to_cp1250(n));
        for (std::string& t : texts)
            table.push_back(t.data());
        table.push_back(nullptr);
    }
    NameTable(const NameTable&) = delete;
    NameTable& operator=(const NameTable&) = delete;
};
