// Under KAN_TEST_POLISH the whole test program runs with the user's
// (Polish) locale, as the host does once it has started.
#include <clocale>
#include <cstdlib>

namespace {
const bool polish = [] {
    if (std::getenv("KAN_TEST_POLISH"))
        return std::setlocale(LC_ALL, "") != nullptr;
    return false;
}();
} // namespace
