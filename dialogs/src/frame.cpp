#include "frame.h"

#include "text.h"

#include <kanforms/dialogs.h>

namespace kandlg {

namespace {

// What the toolkit's describer (the catalogue's, when the library has it)
// says for an error.
std::string describe_error(const std::exception& error)
{
    const kanforms::ErrorDescriber describe = kanforms::error_describer();
    return describe ? describe(error) : std::string(error.what());
}

// The toolkit's standard displays take their caption from the application
// title, which belongs to the host; the library's boxes carry the product
// name for the time they are up.
class ProductTitle {
public:
    ProductTitle() : saved_(kanforms::application_title())
    {
        kanforms::set_application_title(tr("Kantemor"));
    }
    ~ProductTitle() { kanforms::set_application_title(saved_); }
    ProductTitle(const ProductTitle&) = delete;
    ProductTitle& operator=(const ProductTitle&) = delete;

private:
    std::string saved_;
};

} // namespace

void show_error(const std::exception& error) noexcept
{
    try {
        ProductTitle title;
        kanforms::show_exception(error);
    } catch (...) {
        // Nothing is left to show it with; the export's result tells.
    }
}

void show_unknown_error() noexcept
{
    try {
        show_error(kanforms::Error(tr("Nieznany błąd w bibliotece okien dialogowych.")));
    } catch (...) {
    }
}

void show_plain_error(kanforms::WindowHandle owner, const std::exception* error) noexcept
{
    try {
        kanforms::message_box(owner, error ? describe_error(*error) : std::string(), "");
    } catch (...) {
    }
}

int library_message(kanforms::WindowHandle owner, const std::string& cp1250_text,
                    kanforms::MsgButtons buttons, kanforms::MsgIcon icon)
{
    return kanforms::message_box(owner, cp1250_text, tr("Kantemor"), buttons, icon);
}

void show_warning(const std::string& cp1250_text)
{
    library_message(kanforms::WindowHandle{}, cp1250_text, kanforms::MsgButtons::ok,
                    kanforms::MsgIcon::warning);
}

OwnerDisabled::OwnerDisabled(kanforms::WindowHandle owner, bool active)
    : owner_(owner), active_(active && owner)
{
    if (active_)
        kanforms::enable_window(owner_, false);
}

OwnerDisabled::~OwnerDisabled()
{
    if (active_)
        kanforms::enable_window(owner_, true);
}

} // namespace kandlg
