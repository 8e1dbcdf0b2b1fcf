// The catalogue engine's lock folder for a tool a test starts on a
// catalogue (isql-fb): the one this process's engine keeps its locks in,
// since processes attached to one file must keep them in one folder.
#pragma once

#include <string>

namespace kan_test {

// FIREBIRD_LOCK (this program's own folder unless a test named another);
// without it, this program's own folder.
std::string engine_lock_folder();

} // namespace kan_test
