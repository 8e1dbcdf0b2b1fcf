// configure and lymgr as the plug-in reaches them: the library loaded by
// path, the exports bound by name, the units read from the catalogue
// installed beside the library.
#include "config_fixture.h"

#include <kandlg/exports.h>
#include <kanforms/driver.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace {

void* library()
{
    static void* handle = dlopen(KANDLG_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    return handle;
}

TEST(ConfigBoundary, UnitsFromTheInstalledCatalogueAndAChosenLayer)
{
    ASSERT_NE(library(), nullptr) << dlerror();
    auto bound_configure =
        reinterpret_cast<decltype(&::configure)>(dlsym(library(), "configure"));
    auto bound_lymgr = reinterpret_cast<decltype(&::lymgr)>(dlsym(library(), "lymgr"));
    ASSERT_NE(bound_configure, nullptr);
    ASSERT_NE(bound_lymgr, nullptr);

    config_test::Settings settings;
    kanforms::ProgramDriver driver;
    driver
        .form("Tfrm_config", [](kanforms::FormSession& s) {
            EXPECT_EQ(s.items("txt_jr"), (std::vector<std::string>{"mm", "cm", "dm", "m", "km"}));
            s.select("PageControl1", 1);
            s.select_text("txt_jr", "mm");
            s.click("btn_ok");
        })
        .form("Tfrm_lymgr", [](kanforms::FormSession& s) { s.click("btn_wyb"); });
    kanforms::DriverScope scope(driver);
    EXPECT_EQ(bound_configure(nullptr, &settings.block), 1);
    EXPECT_STREQ(settings.drawing_unit, "mm");

    std::string caption = "Vivovuvev liniowy/punktowy", prefix = "pmrlyrpl.", name = "osie";
    layer_group group{};
    group.caption = caption.data();
    group.prefix = prefix.data();
    group.names[0] = name.data();
    group.plus_colours[0] = 80;
    group.minus_colours[0] = 30;
    layer_group* groups[] = {&group, nullptr};
    int index = -1;
    char chosen[KAN_TEXT_SIZE] = "";
    EXPECT_EQ(bound_lymgr(nullptr, groups, &index, chosen, KAN_TEXT_SIZE, nullptr, nullptr,
                          &settings.block),
              1);
    EXPECT_STREQ(chosen, "pmrlyrpl.osie");
    EXPECT_EQ(index, 0);
    EXPECT_FALSE(driver.failure()) << *driver.failure();
}

} // namespace
