// The frame around every export: errors trapped at the boundary, and the run
// of a dialog export's form.
//
// A dialog export is written once through run_dialog inside trap; most of
// them give the form's modal result and go through run_form:
//
//   KANDLG_EXPORT int configure(kan_window owner, settings_block* settings)
//   {
//       return kandlg::trap(kandlg::after_error::configure, [&] {
//           kandlg::DialogFrame frame;
//           frame.owner_off = true;
//           return kandlg::run_form<Tfrm_config>(owner, frame, settings);
//       });
//   }
#pragma once

#include "fpu.h"
#include "form_text.h"

#include <kandlg/boundary.h>
#include <kanforms/base.h>
#include <kanforms/component.h>
#include <kanforms/dialogs.h>

#include <exception>
#include <string>
#include <type_traits>
#include <utility>

#define KANDLG_EXPORT extern "C" __attribute__((visibility("default")))

namespace kandlg {

// Shows an error through the toolkit's standard error display (a message box
// with the error's message and the product name as caption). Never throws.
void show_error(const std::exception& error) noexcept;
void show_unknown_error() noexcept;
// Shows a message (information or warning) in a box owned by no window.
void show_warning(const std::string& cp1250_text);
// A message box of the library: the caption is the product name "Kantemor"
// through the translation; text in code page 1250 (already translated).
int library_message(kanforms::WindowHandle owner, const std::string& cp1250_text,
                    kanforms::MsgButtons buttons, kanforms::MsgIcon icon);

// The toolkit's window of an owner handed across the boundary.
inline kanforms::WindowHandle window_of(kan_window owner)
{
    return reinterpret_cast<kanforms::WindowHandle>(owner);
}
inline kan_window boundary_window(kanforms::WindowHandle window)
{
    return reinterpret_cast<kan_window>(window);
}

// Raised by a frame that has shown its error itself; trap gives the result
// after an error without showing anything more.
struct ErrorAlreadyShown {};

// Runs body; when it raises any error, shows the error and gives after_error.
// Nothing ever leaves: this is the outermost frame of every export. A run
// that a driver cannot go on with (kanforms::DriverError) is not shown: the
// driver reports it.
template <class R, class Body>
R trap(R after_error, Body&& body) noexcept
{
    try {
        return std::forward<Body>(body)();
    } catch (const kanforms::DriverError&) {
    } catch (const ErrorAlreadyShown&) {
    } catch (const std::exception& error) {
        show_error(error);
    } catch (...) {
        show_unknown_error();
    }
    return after_error;
}

template <class Body>
void trap_void(Body&& body) noexcept
{
    trap(0, [&] {
        std::forward<Body>(body)();
        return 0;
    });
}

// The result of each dialog export after an error inside it, in one place.
// The five exports whose own forms do not trap errors (get_linear,
// show_lists, show_hello, sieci_start, exp_wneki) catch at the boundary all
// the same: nothing may leave the library, so they too show the error and
// give a result that their callers read as "nothing done".
namespace after_error {
constexpr int configure = 2;
constexpr int show_new_profile = 2;
constexpr int sel_profile = 2;
constexpr int export_db_s = 1;
constexpr int export_db = 0;   // the error is shown; -1 says only "no database or no profiles"
constexpr int show_dim = 2;
constexpr int lymgr = 2;
constexpr double bmgr = 0.0;
constexpr int obj_mgr = 2;
constexpr int ntk = 2;
constexpr int ex_adv = 2;
constexpr int new_obj = 2;
constexpr int obj_mgr2 = 2;
// import_db and get_ntk_from_db give none; show_tree and app_nfo nothing.
constexpr int get_linear = -2;  // as when its form could not be made
constexpr int show_lists = 2;   // closes
constexpr int show_hello = 2;   // the plug-in does not use it
constexpr int sieci_start = 0;  // as when the wizard ran
constexpr int exp_wneki = 2;    // cancelled: no opening is measured
} // namespace after_error

// What a dialog export does around its form.
struct DialogFrame {
    bool mask_fpu = false;   // mask floating-point exceptions first
    bool mask_fpu_on_return = false; // and again once the form is destroyed
    bool owner_off = false;  // keep the owner window disabled while shown
    bool translate = true;   // translate the form's design texts
    // An error while the form is made or shown appears in a plain message
    // box owned by the owner window (the error's message, no caption), not
    // in the standard display; the profile selection shows its errors so.
    bool plain_error_box = false;
};

// The plain message box of plain_error_box.
void show_plain_error(kanforms::WindowHandle owner, const std::exception* error) noexcept;

// Keeps a window disabled for a scope and enables it again however the
// scope ends.
class OwnerDisabled {
public:
    OwnerDisabled(kanforms::WindowHandle owner, bool active);
    ~OwnerDisabled();
    OwnerDisabled(const OwnerDisabled&) = delete;
    OwnerDisabled& operator=(const OwnerDisabled&) = delete;

private:
    kanforms::WindowHandle owner_;
    bool active_;
};

// Destroys a form (its destroy handler saves its layout). When destroying
// raises an error, the form is freed all the same and the error is passed on.
template <class F>
void destroy_form(kanforms::FormPtr<F>& form)
{
    if (!form)
        return;
    try {
        form->destroy();
    } catch (...) {
        form.reset();
        throw;
    }
    form.reset();
}

// make(parent), with the frame's error box for an error on the way.
template <class Make>
auto make_for_frame(const DialogFrame& frame, kanforms::WindowHandle parent, Make&& make)
{
    if (!frame.plain_error_box)
        return std::forward<Make>(make)(parent);
    try {
        return std::forward<Make>(make)(parent);
    } catch (const kanforms::DriverError&) {
        throw;
    } catch (const std::exception& error) {
        show_plain_error(parent, &error);
    } catch (...) {
        show_plain_error(parent, nullptr);
    }
    throw ErrorAlreadyShown{};
}

// The run of a dialog export, in this order: mask floating-point exceptions
// (when the frame says so), make the form with the owner as its parent
// window (make restores the layout where the form's constructor does so),
// translate it, disable the owner, show it modally, enable the owner again,
// take the result, destroy the form, return the result.
//
// make(parent) gives a kanforms::FormPtr; result(form, modal_result) gives the
// export's result while the form still exists. An error while the form is
// made or shown destroys the form and is passed on to the export's trap. An
// error while the form is destroyed after the result was taken is shown and
// the result stands: saving a layout never changes what the user chose.
template <class Make, class Result>
auto run_dialog(kan_window owner, const DialogFrame& frame, Make&& make, Result&& result)
{
    if (frame.mask_fpu)
        mask_fpu_exceptions();
    kanforms::WindowHandle parent = window_of(owner);
    auto form = make_for_frame(frame, parent, std::forward<Make>(make));
    using Value = decltype(result(*form, 0));
    std::remove_cv_t<Value> value{};
    try {
        if (frame.translate)
            translate_form(*form);
        int modal_result = 0;
        {
            OwnerDisabled off(parent, frame.owner_off);
            modal_result = form->show_modal();
        }
        value = std::forward<Result>(result)(*form, modal_result);
    } catch (const kanforms::DriverError&) {
        try {
            destroy_form(form);
        } catch (...) {
            // The driver reports the run.
        }
        throw;
    } catch (...) {
        if (!frame.plain_error_box) {
            try {
                destroy_form(form);
            } catch (...) {
                // The first error is the one to report.
            }
            throw;
        }
        try {
            throw;
        } catch (const std::exception& error) {
            show_plain_error(parent, &error);
        } catch (...) {
            show_plain_error(parent, nullptr);
        }
        try {
            destroy_form(form);
        } catch (const kanforms::DriverError&) {
        } catch (const std::exception& error) {
            show_error(error);
        } catch (...) {
            show_unknown_error();
        }
        throw ErrorAlreadyShown{};
    }
    try {
        destroy_form(form);
    } catch (const kanforms::DriverError&) {
    } catch (const std::exception& error) {
        show_error(error);
    } catch (...) {
        show_unknown_error();
    }
    if (frame.mask_fpu_on_return)
        mask_fpu_exceptions();
    return value;
}

// run_dialog for a form F made from the parent window and args, the export
// giving the form's modal result.
template <class F, class... Args>
int run_form(kan_window owner, const DialogFrame& frame, Args&&... args)
{
    return run_dialog(
        owner, frame,
        [&](kanforms::WindowHandle parent) {
            return kanforms::make_form<F>(parent, std::forward<Args>(args)...);
        },
        [](F&, int modal_result) { return modal_result; });
}

} // namespace kandlg
