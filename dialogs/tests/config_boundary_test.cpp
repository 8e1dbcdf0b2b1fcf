// configure and lymgr as the plug-in reaches them: the library loaded by
// path, the exports bound by name, the units read from the catalogue
// installed beside the library.
#include "form_openers.h"

#include <kandlg/exports.h>
#include <kanforms/driver.h>

#include <gtest/gtest.h>

namespace {

using form_openers::fn;

TEST(ConfigBoundary, UnitsFromTheInstalledCatalogueAndAChosenLayer)
{
    auto bound_configure = fn<decltype(&::configure)>("configure");
    auto bound_lymgr = fn<decltype(&::lymgr)>("lymgr");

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

    form_openers::LayerGroup layers;
    int index = -1;
    char chosen[KAN_TEXT_SIZE] = "";
    EXPECT_EQ(bound_lymgr(nullptr, layers.groups, &index, chosen, KAN_TEXT_SIZE, nullptr, nullptr,
                          &settings.block),
              1);
    EXPECT_STREQ(chosen, "pmrlyrpl.osie");
    EXPECT_EQ(index, 0);
    EXPECT_FALSE(driver.failure()) << *driver.failure();
}

} // namespace
