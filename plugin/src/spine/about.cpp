/*
 * Reads the product code from the machine's registry, falling back to the built-in code, turns it
 * into a path under the Windows uninstall key, and hands that path to the dialog library's
 * information window for the about command. The path is cut to 511 characters.
 */
#include "spine/services.h"

#include "spine/dialog_library.h"

#include "kanhost/host.h"
#include "winport/registry.h"

#ifndef KANPLUG_PRODUCT_CODE
#define KANPLUG_PRODUCT_CODE "{3E8C5B71-2A94-4D6F-B0C3-91F4A7E2D508}"
#endif

namespace kanplug {

namespace {
constexpr const char* kProductKey = "SOFTWARE\\VELISTRA\\Kantemor";
constexpr std::size_t kLongestKey = 511;
} // namespace

std::string product_code()
{
    auto code = winport::registry_read_string(winport::RegistryHive::local_machine, kProductKey,
                                              "product_code");
    // An absent value and an empty value both fall back to the built-in code.
    if (code && !code->empty())
        return *code;
    return KANPLUG_PRODUCT_CODE;
}

std::string uninstall_key(const std::string& code)
{
    std::string key = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + code + "_is1";
    if (key.size() > kLongestKey)
        key.resize(kLongestKey);
    return key;
}

int about_command(const command_row&)
{
    if (!dialog().app_nfo)
        return 0;
    std::string key = uninstall_key(product_code());
    dialog().app_nfo(reinterpret_cast<kan_window>(adsw_acadMainWnd()), key.c_str());
    return 0;
}

} // namespace kanplug
