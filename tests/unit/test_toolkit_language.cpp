// Which locale variables the client sets for itself so the toolkit's own dialogs and
// menus come in Chinese, given the machine's locales and catalogues and the user's
// environment.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "platform/ToolkitLanguage.h"

namespace quorvel {
namespace {

struct Machine {
  std::map<std::string, std::string> env;
  std::set<std::string> locales = {"C.UTF-8"};
  bool catalogue = true;

  ToolkitLanguagePlan plan() const {
    ToolkitLanguageFacts facts;
    facts.env = [this](const std::string& name) -> std::optional<std::string> {
      auto it = env.find(name);
      if (it == env.end()) return std::nullopt;
      return it->second;
    };
    facts.localeLoads = [this](const std::string& name) { return locales.count(name) > 0; };
    facts.catalogueFor = [this](const std::string& language) { return catalogue && language == "zh_CN"; };
    return toolkitLanguagePlan(facts);
  }
};

using Vars = std::vector<std::pair<std::string, std::string>>;

TEST(ToolkitLanguage, AChineseLocaleTakesOnlyTheMessagesAndGivesTheUserTheRestBack) {
  Machine m{{{"LANG", "en_US.UTF-8"}, {"LC_TIME", "de_DE.UTF-8"}}, {"en_US.UTF-8", "de_DE.UTF-8", "zh_CN.UTF-8"}};
  auto plan = m.plan();
  EXPECT_EQ(plan.set, (Vars{{"LC_MESSAGES", "zh_CN.UTF-8"}}));
  EXPECT_EQ(plan.restore, (Vars{{"LC_MESSAGES", ""}}));
  EXPECT_NE(plan.note.find("zh_CN.UTF-8"), std::string::npos);

  // LC_ALL would hide the messages' category: each other category keeps its value.
  m.env = {{"LC_ALL", "C.UTF-8"}, {"LC_TIME", "de_DE.UTF-8"}};
  plan = m.plan();
  ASSERT_EQ(plan.set.size(), 13u);
  for (size_t i = 0; i < 11; ++i) EXPECT_EQ(plan.set[i].second, "C.UTF-8") << plan.set[i].first;
  EXPECT_EQ(plan.set[0].first, "LC_CTYPE");
  EXPECT_EQ(plan.set[2].first, "LC_TIME");
  EXPECT_EQ(plan.set[11], (std::pair<std::string, std::string>{"LC_ALL", ""}));
  EXPECT_EQ(plan.set[12], (std::pair<std::string, std::string>{"LC_MESSAGES", "zh_CN.UTF-8"}));
  EXPECT_EQ(plan.restore[11], (std::pair<std::string, std::string>{"LC_ALL", "C.UTF-8"}));
  EXPECT_EQ(plan.restore[2], (std::pair<std::string, std::string>{"LC_TIME", "de_DE.UTF-8"}));
  EXPECT_EQ(plan.restore[12], (std::pair<std::string, std::string>{"LC_MESSAGES", ""}));

  // Plain C: the Chinese locale is what makes the catalogue readable.
  m.env = {};
  EXPECT_EQ(m.plan().set, (Vars{{"LC_MESSAGES", "zh_CN.UTF-8"}}));
}

TEST(ToolkitLanguage, WithoutAChineseLocaleAUtf8LocaleReadsTheCatalogueThroughTheLanguageList) {
  Machine m{{{"LANG", "C.UTF-8"}, {"LC_ALL", "C.UTF-8"}}};
  auto plan = m.plan();
  EXPECT_EQ(plan.set, (Vars{{"LANGUAGE", "zh_CN"}}));
  EXPECT_EQ(plan.restore, (Vars{{"LANGUAGE", ""}}));
  EXPECT_FALSE(plan.note.empty());
  // Under plain C or POSIX the C library ignores the list, and a non-UTF-8 locale
  // could not show the words.
  for (auto env : {std::map<std::string, std::string>{}, {{"LANG", "POSIX"}}, {{"LANG", "en_US.ISO-8859-1"}}}) {
    m.env = env;
    m.locales.insert("en_US.ISO-8859-1");
    EXPECT_TRUE(m.plan().set.empty());
    EXPECT_TRUE(m.plan().note.empty());
  }
  // A locale the machine cannot load falls back to C.
  m.env = {{"LANG", "fr_FR.UTF-8"}};
  EXPECT_TRUE(m.plan().set.empty());
}

TEST(ToolkitLanguage, TheUsersChineseTheirLanguageListAndAMissingCatalogueAreLeftAlone) {
  Machine m{{{"LANG", "zh_TW.UTF-8"}}, {"zh_TW.UTF-8", "zh_CN.UTF-8"}};
  EXPECT_TRUE(m.plan().set.empty()) << "the user's own Chinese";
  m.env = {{"LANG", "C.UTF-8"}, {"LANGUAGE", "zh_TW:en"}};
  EXPECT_TRUE(m.plan().set.empty());
  m.env = {{"LANG", "C.UTF-8"}, {"LANGUAGE", "en"}};
  EXPECT_TRUE(m.plan().set.empty()) << "the user's own language list";
  m.env = {{"LANG", "C.UTF-8"}};
  m.catalogue = false;
  EXPECT_TRUE(m.plan().set.empty()) << "nothing to read the words from";
  EXPECT_TRUE(m.plan().note.empty());
}

}  // namespace
}  // namespace quorvel
