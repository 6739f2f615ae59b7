// Every configuration defined in core/sys_defs.h is in the list the tests
// and tools/compare-outputs run, under its own name.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "core/sys_defs.h"
#include "tests/support/tools_support.h"

namespace {

TEST(NamedConfigs, ListsEveryDefinedConfigurationOnce) {
  const std::string source = coresim::test::read_file(coresim::test::source_root() / "core" / "sys_defs.h");
  std::set<std::string> defined;
  const std::regex definition(R"(constexpr core_config (\w+_config)\s*\{)");
  for (auto it = std::sregex_iterator(source.begin(), source.end(), definition); it != std::sregex_iterator(); ++it)
    defined.insert((*it)[1]);
  std::set<std::string> listed;
  for (const auto& c : coresim::ooo::named_configs) EXPECT_TRUE(listed.insert(c.name).second) << c.name;
  EXPECT_EQ(listed, defined);
  EXPECT_EQ(std::string(coresim::ooo::named_configs[0].name), "reference_config");
}

}  // namespace
