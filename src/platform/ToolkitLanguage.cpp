#include "platform/ToolkitLanguage.h"

#include <glib.h>

#include <clocale>
#include <locale.h>

namespace quorvel {
namespace {

constexpr const char* kLanguage = "zh_CN";
// Simplified Chinese locales, the likeliest first.
constexpr const char* kChineseLocales[] = {"zh_CN.UTF-8", "zh_CN.utf8", "zh_SG.UTF-8", "zh_SG.utf8"};
// Every category but the messages': the user's formats stay.
constexpr const char* kOtherCategories[] = {"LC_CTYPE",   "LC_NUMERIC", "LC_TIME",      "LC_COLLATE",
                                            "LC_MONETARY", "LC_PAPER",   "LC_NAME",      "LC_ADDRESS",
                                            "LC_TELEPHONE", "LC_MEASUREMENT", "LC_IDENTIFICATION"};

std::string valueOf(const ToolkitLanguageFacts& facts, const char* name) { return facts.env(name).value_or(""); }

bool isChinese(const std::string& locale) { return locale.rfind("zh", 0) == 0; }

bool isUtf8(const std::string& locale) {
  auto dot = locale.find('.');
  if (dot == std::string::npos) return false;
  std::string codeset = locale.substr(dot + 1, locale.find('@', dot) - dot - 1);
  return g_ascii_strcasecmp(codeset.c_str(), "UTF-8") == 0 || g_ascii_strcasecmp(codeset.c_str(), "utf8") == 0;
}

// The C library ignores LANGUAGE under the plain C and POSIX locales only.
bool honoursLanguageList(const std::string& locale) { return locale != "C" && locale != "POSIX"; }

}  // namespace

ToolkitLanguagePlan toolkitLanguagePlan(const ToolkitLanguageFacts& facts) {
  ToolkitLanguagePlan plan;
  std::string messages = valueOf(facts, "LC_ALL");
  if (messages.empty()) messages = valueOf(facts, "LC_MESSAGES");
  if (messages.empty()) messages = valueOf(facts, "LANG");
  if (messages.empty()) messages = "C";
  const std::string language = valueOf(facts, "LANGUAGE");
  const bool loads = messages == "C" || messages == "POSIX" || facts.localeLoads(messages);
  // The user's own choice stands: a Chinese locale, or a language list of their own.
  // Nothing can be read without the catalogue.
  if (isChinese(messages) && loads) return plan;
  if (!language.empty()) return plan;
  if (!facts.catalogueFor(kLanguage)) return plan;

  auto change = [&](const char* name, std::string value) {
    plan.restore.emplace_back(name, valueOf(facts, name));
    plan.set.emplace_back(name, std::move(value));
  };
  std::string chinese;
  for (const char* candidate : kChineseLocales)
    if (facts.localeLoads(candidate)) {
      chinese = candidate;
      break;
    }
  if (!chinese.empty()) {
    // LC_ALL would override the messages' category: its value goes to each other one.
    if (const std::string all = valueOf(facts, "LC_ALL"); !all.empty()) {
      for (const char* category : kOtherCategories) change(category, all);
      change("LC_ALL", "");
    }
    change("LC_MESSAGES", chinese);
    plan.note = "工具包自带的对话框与菜单改用中文（LC_MESSAGES=" + chinese + "，其余格式不变）";
    return plan;
  }
  // No Chinese locale: a UTF-8 locale other than C and POSIX still reads the catalogue
  // through the language list, in the encoding the client's text uses anyway.
  if (honoursLanguageList(messages) && isUtf8(messages) && loads) {
    change("LANGUAGE", kLanguage);
    plan.note = std::string("工具包自带的对话框与菜单改用中文（LANGUAGE=") + kLanguage + "，区域设置 " + messages + " 不变）";
  }
  return plan;
}

ToolkitLanguageFacts machineToolkitLanguageFacts() {
  ToolkitLanguageFacts facts;
  facts.env = [](const std::string& name) -> std::optional<std::string> {
    const char* value = g_getenv(name.c_str());
    if (!value) return std::nullopt;
    return std::string(value);
  };
  facts.localeLoads = [](const std::string& name) {
    locale_t loaded = newlocale(LC_MESSAGES_MASK | LC_CTYPE_MASK, name.c_str(), static_cast<locale_t>(0));
    if (!loaded) return false;
    freelocale(loaded);
    return true;
  };
  facts.catalogueFor = [](const std::string& language) {
    // Where the toolkit's own catalogues are installed: the system data folders.
    for (const gchar* const* dir = g_get_system_data_dirs(); *dir; ++dir) {
      g_autofree gchar* path = g_build_filename(*dir, "locale", language.c_str(), "LC_MESSAGES", "gtk40.mo", nullptr);
      if (g_file_test(path, G_FILE_TEST_IS_REGULAR)) return true;
    }
    return false;
  };
  return facts;
}

ToolkitLanguagePlan useChineseToolkitWords() {
  auto plan = toolkitLanguagePlan(machineToolkitLanguageFacts());
  for (const auto& [name, value] : plan.set) {
    if (value.empty())
      g_unsetenv(name.c_str());
    else
      g_setenv(name.c_str(), value.c_str(), TRUE);
  }
  return plan;
}

}  // namespace quorvel
