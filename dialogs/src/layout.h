// Window layouts of forms kept in the settings file, one section per form
// (the form's component name): window state, position and size, grid column
// widths, active pages and splitter positions.
#pragma once

#include <kanforms/base.h>

#include <string>

namespace kanforms {
class Form;
}

namespace kandlg {

// Writes the form's layout into the settings file at path (code page 1250).
// flag (low byte): also the states of check boxes and radio buttons.
// 0; -1 when path or form is none; -2, with errno of the first write that
// failed, when the file could not be written (nothing of the dialog depends
// on it).
int save_form_layout(const char* path, kanforms::Form* form, int flag);

// Reads back what save_form_layout wrote; a missing key keeps the design
// value. A layout saved minimised comes back in the normal state, and the
// form is moved (and a sizeable one shrunk) into the work area, so a form
// saved off every screen reopens where the user can see it.
// 0; -1 when path or form is none.
int restore_form_layout(const char* path, kanforms::Form* form, int flag);

// The same with the library's settings path (set_ini); nothing while it is
// empty. Forms restore at the end of their constructor and save in their
// destroy handler.
// A layout that cannot be written is told to the user
// (tell_unwritten_settings: once for one file and one reason).
void restore_layout(kanforms::Form& form);
void save_layout(kanforms::Form& form);

// save_layout into the settings file at path, for the dialogs whose export
// names their file; nothing while path is empty.
void save_layout(const std::string& path, kanforms::Form& form);

// The screen area that forms are kept inside: the toolkit's work area, or
// 1920 x 1080 at the origin when it knows none.
kanforms::Rect work_area();

} // namespace kandlg
