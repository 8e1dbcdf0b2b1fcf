// The command table (LISP functions "C:..." with codes 100 to 248) and the
// dispatcher that runs an invoked command with ATTMODE and MEASUREMENT set
// to 1 and the current layer kept.
#pragma once

#include "spine/command_row.h"

#include <string>
#include <vector>

namespace kanplug {

constexpr int kFirstCommandCode = 100;
constexpr int kLastCommandCode = 248;

// The 91 rows in registration order.
const std::vector<command_row>& command_table();
// The row of a code, or null for a code without handler.
const command_row* command_of_code(int code);

int register_commands();
int dispatch_command();
// The same with another table (tests give handlers that change the state).
using command_lookup = const command_row* (*)(int code);
int dispatch_command(command_lookup lookup);

int do_nothing(const command_row& row);

} // namespace kanplug
