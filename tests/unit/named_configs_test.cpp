// Every configuration defined in core/sys_defs.h is in the list the tests
// and tools/compare-outputs run, under its own name.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/sys_defs.h"
#include "tests/support/tools_support.h"

namespace {

TEST(NamedConfigs, ListsEveryDefinedConfigurationOnce) {
  const std::string source = coresim::test::read_file(coresim::test::source_root() / "core" / "sys_defs.h");
  // Each "constexpr core_config <name>_config{" names one definition.
  std::set<std::string> defined;
  const std::string marker = "constexpr core_config ";
  for (auto at = source.find(marker); at != std::string::npos; at = source.find(marker, at + 1)) {
    const auto begin = at + marker.size();
    const auto end = source.find('{', begin);
    if (end != std::string::npos && source.compare(end - 7, 7, "_config") == 0)
      defined.insert(source.substr(begin, end - begin));
  }
  std::set<std::string> listed;
  for (const auto& c : coresim::ooo::named_configs) EXPECT_TRUE(listed.insert(c.name).second) << c.name;
  EXPECT_EQ(listed, defined);
  EXPECT_EQ(std::string(coresim::ooo::named_configs[0].name), "reference_config");
}

}  // namespace
