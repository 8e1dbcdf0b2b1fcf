// Host commands: the table of commands and the helpers they share.
#pragma once

#include "api/geom.h"
#include "api/input_impl.h"
#include "api/state.h"

#include <string>
#include <vector>

namespace kanhost {

// The running command: its prompts and its failure.
struct Cmd {
    std::wstring name;
    std::wstring error;
    AcApDocument::State* doc = nullptr;
    AcDbDatabase* db = nullptr;

    int fail(const std::wstring& why)
    {
        error = why;
        return RTERROR;
    }
    // Prompts; rc as the input functions give it.
    int point(const std::wstring& prompt, const double* base, double out[3], const std::wstring& keywords = L"",
              std::wstring* keyword = nullptr, int bits = 0);
    int number(Want want, const std::wstring& prompt, const double* base, double& out,
               const std::wstring& keywords = L"", std::wstring* keyword = nullptr, int bits = 0);
    int text(const std::wstring& prompt, std::wstring& out, bool blanks = false);
    int keyword(const std::wstring& prompt, const std::wstring& keywords, std::wstring& out, int bits = 0);
    int entity(const std::wstring& prompt, AcDbObjectId& out, double pick[3] = nullptr);
    int select(std::vector<AcDbObjectId>& out);
};

using CommandFn = int (*)(Cmd&);
struct CommandDef {
    const wchar_t* name;
    CommandFn run;
    bool user_after;  // when its arguments run out it goes on with the user
};
const CommandDef* find_command(const std::wstring& name);
// The host's own commands, as _HELP lists them.
std::vector<std::wstring> host_command_names();
// Runs a command by name with the current argument frame.
int run_command(const std::wstring& name);

// Variables used by commands.
double number_var(const std::wstring& name, double fallback);
std::wstring text_var(const std::wstring& name);
void set_measure_result(double area, double perimeter);
void screen_size(double& w, double& h);

// Entity helpers.
std::vector<Vertex> polyline_vertices(AcDbDatabase& db, AcDbObjectId id, bool& closed, bool& ok);

} // namespace kanhost
