// One row of the command table: what a handler is given. Handlers include
// this, never the table itself, so that the table alone knows them all.
#pragma once

namespace kanplug {

struct command_row;
using command_handler = int (*)(const command_row& row);

struct command_row {
    int code;
    const wchar_t* name;
    command_handler handler;
    int arg1;  // measurement mode (or the dimension check's "as a command")
    int arg2;  // variant of the circle commands
};

// The running command made a layer current that the user chose: the
// dispatcher then keeps it instead of restoring the layer it found.
void keep_current_layer();

} // namespace kanplug
