/*
 * Checks the device profile table. Each named phone must give the small and medium widget sizes of
 * its screen class, and lookups must match names exactly and fail for unknown ones. Profile names
 * must be unique, and widget family names must convert both ways.
 */
#include "device/device_profile.h"

#include <gtest/gtest.h>

#include <set>

namespace device {
namespace {

TEST(WidgetFamily, ProfilesGiveTheSizesOfTheirScreenClass) {
  const struct {
    const char* profile;
    Size small;
    Size medium;
  } cases[] = {
      {"iphone-13-pro-max", {170, 170}, {364, 170}}, {"iphone-15-pro-max", {170, 170}, {364, 170}},
      {"iphone-13", {158, 158}, {338, 158}},         {"iphone-12", {158, 158}, {338, 158}},
      {"iphone-se-2", {148, 148}, {321, 148}},       {"iphone-11", {169, 169}, {360, 169}},
      {"iphone-13-mini", {155, 155}, {329, 155}},    {"iphone-8-plus", {159, 159}, {348, 157}},
  };
  // The sizes are listed per profile, not derived: iphone-8-plus has a small of 159 by 159 but a
  // medium only 157 tall.
  for (const auto& c : cases) {
    auto p = deviceProfileNamed(c.profile);
    ASSERT_TRUE(p) << c.profile;
    EXPECT_EQ(p->widgetSize(WidgetFamily::kSystemSmall), c.small) << c.profile;
    EXPECT_EQ(p->widgetSize(WidgetFamily::kSystemMedium), c.medium) << c.profile;
  }
  EXPECT_EQ(defaultDeviceProfile().name, kDefaultDeviceProfile);
  EXPECT_FALSE(deviceProfileNamed("pixel-7"));
  EXPECT_FALSE(deviceProfileNamed("iPhone-13"));  // names are exact

  // insert returns false in second for a name already seen, which flags a duplicate by name.
  std::set<std::string_view> names;
  for (const auto& p : deviceProfiles()) EXPECT_TRUE(names.insert(p.name).second) << p.name;
}

TEST(WidgetFamily, NamesRoundTrip) {
  // Both the short name and the system-prefixed name are accepted.
  EXPECT_EQ(familyNamed("small"), WidgetFamily::kSystemSmall);
  EXPECT_EQ(familyNamed("systemMedium"), WidgetFamily::kSystemMedium);
  EXPECT_EQ(familyNamed(familyName(WidgetFamily::kSystemSmall)), WidgetFamily::kSystemSmall);
  EXPECT_FALSE(familyNamed("large"));
}

}  // namespace
}  // namespace device
