// The object manager worked by the host's script lines, so that a scripted
// run of the host never waits on a dialog that nobody sees. While the
// dialog is shown the lines (the vocabulary of the form scripts) are:
//   form ObjMgr                      first: the dialog is the one shown
//   cell grid COL ROW "text"         edits a cell (as the user's edit ends)
//   pick grid COL ROW                moves the cursor
//   click New|Delete|Show|OK|Cancel  a button; close is the close box
//   select choice "list"             picks a list of the choice
//   expect-cell grid COL ROW "text"  checks a cell
// A script whose next line is not "form ObjMgr" gets the line back and the
// dialog is cancelled; a line that cannot be carried out fails the script.
#pragma once

#include "objmgr_dialog.h"

namespace kanplug {

// True when the host takes its answers from a script.
bool objmgr_scripted();

// Shows the dialog modally and works it from the script's lines.
void run_scripted_objmgr(objmgr_session& session);

} // namespace kanplug
