#include "platform/Desktop.h"

#include <gio/gio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "base/AppError.h"
#include "base/Async.h"
#include "base/FailureText.h"
#include "base/GObjectPtr.h"
#include "base/GLibPtr.h"
#include "base/Log.h"
#include "base/LogTags.h"
#include "base/ShownText.h"
#include "base/Task.h"
#include "platform/FileTypes.h"
#include "platform/SessionBus.h"

namespace quorvel {
namespace {
constexpr int kShowItemsTimeoutMs = 3000;

std::string fileURI(const std::filesystem::path& p) {
  GCharPtr uri(g_filename_to_uri(p.c_str(), nullptr, nullptr));
  return uri ? uri.get() : std::string();
}

bool sameFile(const std::string& a, const std::string& b) {
  GCharPtr ra(realpath(a.c_str(), nullptr)), rb(realpath(b.c_str(), nullptr));
  return ra && rb && std::strcmp(ra.get(), rb.get()) == 0;
}

// The program an entry runs: the first word of its command line, past an `env` with
// its settings and options ("env GDK_SCALE=1 /opt/x/quorvel %U" runs …/quorvel).
std::string programOf(GAppInfo* app) {
  const char* line = g_app_info_get_commandline(app);
  gchar** argv = nullptr;
  if (!line || !g_shell_parse_argv(line, nullptr, &argv, nullptr)) {
    const char* exe = g_app_info_get_executable(app);
    return exe ? exe : "";
  }
  std::size_t i = 0;
  if (argv[i] && std::filesystem::path(argv[i]).filename() == "env") {
    for (++i; argv[i] && (std::strchr(argv[i], '=') || argv[i][0] == '-'); ++i) {
      const std::string option = argv[i];
      const bool takesValue = option == "-u" || option == "--unset" || option == "-C" || option == "--chdir";
      if (takesValue && argv[i + 1]) ++i;
    }
  }
  std::string program = argv[i] ? argv[i] : "";
  g_strfreev(argv);
  return program;
}

// The client itself: its desktop id, or an entry that runs this very executable or a
// program of the client's name (a copy installed under another id).
bool isOwnProgram(GAppInfo* app, const std::string& ownId) {
  const char* id = g_app_info_get_id(app);
  if (id && ownId == id) return true;
  const std::string program = programOf(app);
  if (program.empty()) return false;
  if (std::filesystem::path(program).filename() == kOwnProgramName) return true;
  GCharPtr found(program.find('/') == std::string::npos ? g_find_program_in_path(program.c_str())
                                                         : g_strdup(program.c_str()));
  if (!found) return false;
  GCharPtr real(realpath(found.get(), nullptr));
  if (real && std::filesystem::path(real.get()).filename() == kOwnProgramName) return true;
  return sameFile(found.get(), "/proc/self/exe");
}

// The first program of `apps` that is not the client; the list is freed.
GObjectPtr<GAppInfo> firstOther(GList* apps, const std::string& ownId) {
  GObjectPtr<GAppInfo> chosen;
  for (GList* l = apps; l; l = l->next)
    if (!chosen && !isOwnProgram(G_APP_INFO(l->data), ownId)) chosen = GObjectPtr<GAppInfo>::retain(G_APP_INFO(l->data));
  g_list_free_full(apps, g_object_unref);
  return chosen;
}

// What the desktop knows an address by: "x-scheme-handler/…" for a link the desktop
// hands to a program by its scheme, else the content type of the file or folder.
std::string contentTypeOf(const std::string& uri) {
  GCharPtr scheme(g_uri_parse_scheme(uri.c_str()));
  if (scheme && g_ascii_strcasecmp(scheme.get(), "file") != 0) {
    std::string handler = std::string("x-scheme-handler/") + scheme.get();
    GList* handlers = g_app_info_get_all_for_type(handler.c_str());
    const bool handled = handlers != nullptr;
    g_list_free_full(handlers, g_object_unref);
    if (handled) return handler;
    // Not a link a program takes by scheme: a file of a share (davs, smb…), typed by its
    // content. A web address is never read here: that would be a request of its own.
    bool share = g_ascii_strcasecmp(scheme.get(), "http") != 0 && g_ascii_strcasecmp(scheme.get(), "https") != 0;
    bool known = false;
    for (const char* const* s = g_vfs_get_supported_uri_schemes(g_vfs_get_default()); share && s && *s; ++s)
      known = known || g_ascii_strcasecmp(*s, scheme.get()) == 0;
    if (!known) return handler;
  }
  auto file = GObjectPtr<GFile>::adopt(g_file_new_for_uri(uri.c_str()));
  auto info = GObjectPtr<GFileInfo>::adopt(
      g_file_query_info(file, G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE, G_FILE_QUERY_INFO_NONE, nullptr, nullptr));
  const char* type = info ? g_file_info_get_content_type(info) : nullptr;
  return type ? type : "application/octet-stream";
}

// The program the desktop has for `contentType`, never the client: the default if it is
// another program, else the first other program registered for the type, else one
// registered for a type it belongs to (a .docx is a zip archive too).
GObjectPtr<GAppInfo> otherProgramFor(const std::string& contentType, const std::string& ownId) {
  auto preferred = GObjectPtr<GAppInfo>::adopt(g_app_info_get_default_for_type(contentType.c_str(), FALSE));
  if (preferred && !isOwnProgram(preferred, ownId)) return preferred;
  if (auto other = firstOther(g_app_info_get_recommended_for_type(contentType.c_str()), ownId)) return other;
  return firstOther(g_app_info_get_fallback_for_type(contentType.c_str()), ownId);
}

// "没有可以打开 .docx 文件的程序", as the user knows the address.
std::string noProgramText(const std::string& uri, const std::string& contentType) {
  if (contentType == "inode/directory") return "没有可以打开文件夹的程序";
  const std::string schemeHandler = "x-scheme-handler/";
  if (contentType.rfind(schemeHandler, 0) == 0)
    return "没有可以打开 " + escapeControls(contentType.substr(schemeHandler.size())) + " 链接的程序";
  std::string name = std::filesystem::path(openTargetText(uri)).filename().string();
  auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return "没有可以打开这种文件的程序";
  return "没有可以打开 " + escapeControls(name.substr(dot)) + " 文件的程序";
}

bool isShareScheme(const char* scheme) {
  if (g_ascii_strcasecmp(scheme, "http") == 0 || g_ascii_strcasecmp(scheme, "https") == 0) return false;
  for (const char* const* s = g_vfs_get_supported_uri_schemes(g_vfs_get_default()); s && *s; ++s)
    if (g_ascii_strcasecmp(*s, scheme) == 0) return true;
  return false;
}

// What the desktop knows of a share's file (no bytes read: that would be a transfer).
std::optional<FileTypeFacts> shareFileFacts(const std::string& uri, bool& folder) {
  auto file = GObjectPtr<GFile>::adopt(g_file_new_for_uri(uri.c_str()));
  auto info = GObjectPtr<GFileInfo>::adopt(g_file_query_info(
      file, G_FILE_ATTRIBUTE_STANDARD_TYPE "," G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE "," G_FILE_ATTRIBUTE_UNIX_MODE,
      G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS, nullptr, nullptr));
  if (!info) return std::nullopt;
  folder = g_file_info_get_file_type(info) == G_FILE_TYPE_DIRECTORY;
  FileTypeFacts facts;
  facts.regular = g_file_info_get_file_type(info) == G_FILE_TYPE_REGULAR;
  facts.executableBit =
      (g_file_info_has_attribute(info, G_FILE_ATTRIBUTE_UNIX_MODE) &&
       (g_file_info_get_attribute_uint32(info, G_FILE_ATTRIBUTE_UNIX_MODE) & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0);
  const char* type = g_file_info_get_content_type(info);
  if (type) {
    GCharPtr mime(g_content_type_get_mime_type(type));
    facts.contentType = mime ? mime.get() : type;
  }
  return facts;
}

// Why `uri` is not handed to another program; nothing when it may be. A folder goes (a
// file manager shows it), a file only when it is a document: a program, a script or a
// launcher entry would be run by the program the desktop has for it. Addresses of
// other kinds (web pages, mail) go by their scheme.
std::optional<std::string> refusalOf(const std::string& uri) {
  GCharPtr scheme(g_uri_parse_scheme(uri.c_str()));
  if (!scheme) return "这不是一个可以打开的地址";
  std::string name;
  FileTypeFacts facts;
  if (g_ascii_strcasecmp(scheme.get(), "file") == 0) {
    GCharPtr path(g_filename_from_uri(uri.c_str(), nullptr, nullptr));
    if (!path) return "这个地址不是本机上的文件";
    if (g_file_test(path.get(), G_FILE_TEST_IS_DIR)) return std::nullopt;
    name = std::filesystem::path(path.get()).filename().string();
    facts = fileTypeFacts(path.get());
  } else if (isShareScheme(scheme.get())) {
    bool folder = false;
    auto shared = shareFileFacts(uri, folder);
    if (!shared) return "读不到这个文件的类型";
    if (folder) return std::nullopt;
    GCharPtr base(g_path_get_basename(openTargetText(uri).c_str()));
    name = base.get();
    facts = *shared;
  } else {
    return std::nullopt;
  }
  if (DocumentTypes::isDocument(name, facts)) return std::nullopt;
  return DocumentTypes::whyNotDocument(facts) +
         "。程序、脚本之类的文件会被系统直接运行，墨衡台只把文档、图片和文件夹交给其他程序";
}

std::optional<OpenFailure> refused(const std::string& uri) {
  auto why = refusalOf(uri);
  if (!why) return std::nullopt;
  logLine(tags::kOpen, "不交给其他程序打开 " + uri + "：" + *why, LogLevel::warning);
  return OpenFailure{openTargetText(uri), *why, {}};
}

std::optional<OpenFailure> launch(GAppInfo* app, const std::string& uri, const SystemDesktop::Environment& environment) {
  auto context = childLaunchContext(environment);
  GList uris{const_cast<char*>(uri.c_str()), nullptr, nullptr};
  GErrorPtr err;
  const std::string name = g_app_info_get_name(app) ? g_app_info_get_name(app) : "";
  if (!g_app_info_launch_uris(app, &uris, context.get(), err.out())) {
    logLine(tags::kOpen, "无法用 " + name + " 打开 " + uri + "：" + err.message(), LogLevel::warning);
    return OpenFailure{openTargetText(uri), "系统未能打开它（" + failure::shownText(toAppError(err.get()), "打开") + "）"};
  }
  logLine(tags::kOpen, "已用 " + name + " 打开 " + uri);
  return std::nullopt;
}

}  // namespace

struct SystemDesktop::State {
  Environment environment;
  std::string ownId;
  Presenters presenters;
};

namespace {
using State = SystemDesktop::State;

void say(const State& state, const std::optional<OpenFailure>& failure) {
  if (failure && state.presenters.say) state.presenters.say(*failure);
}

std::optional<OpenFailure> openWithChosen(const State& state, const std::string& uri, const std::string& appId) {
  GObjectPtr<GAppInfo> app;
  GList* all = g_app_info_get_all();
  for (GList* l = all; l; l = l->next) {
    const char* id = g_app_info_get_id(G_APP_INFO(l->data));
    if (!app && id && appId == id) app = GObjectPtr<GAppInfo>::retain(G_APP_INFO(l->data));
  }
  g_list_free_full(all, g_object_unref);
  if (!app) return OpenFailure{openTargetText(uri), "找不到所选的程序", {}};
  if (auto no = refused(uri)) return no;
  if (isOwnProgram(app, state.ownId)) {
    logLine(tags::kOpen, "没有用墨衡台自己打开 " + uri, LogLevel::warning);
    return OpenFailure{openTargetText(uri), "墨衡台只能归档文件，不能打开它：请选择其他程序", {}};
  }
  return launch(app, uri, state.environment);
}

std::vector<ProgramChoice> programsFor(const std::string& contentType, const std::string& ownId) {
  std::vector<ProgramChoice> out;
  auto take = [&](GList* apps, bool menusOnly) {
    for (GList* l = apps; l; l = l->next) {
      GAppInfo* app = G_APP_INFO(l->data);
      const char* id = g_app_info_get_id(app);
      if (!id || (menusOnly && !g_app_info_should_show(app)) || isOwnProgram(app, ownId)) continue;
      if (!g_app_info_supports_files(app) && !g_app_info_supports_uris(app)) continue;
      if (std::any_of(out.begin(), out.end(), [&](const ProgramChoice& c) { return c.id == id; })) continue;
      out.push_back({id, g_app_info_get_display_name(app) ? g_app_info_get_display_name(app) : id});
    }
    g_list_free_full(apps, g_object_unref);
  };
  take(g_app_info_get_recommended_for_type(contentType.c_str()), false);
  take(g_app_info_get_fallback_for_type(contentType.c_str()), false);
  take(g_app_info_get_all(), true);
  return out;
}

// The one routine that hands an address to another program.
std::optional<OpenFailure> openWithOtherProgram(const std::shared_ptr<State>& state, const std::string& uri) {
  // A file address whose file is gone: said plainly rather than in the library's words.
  GCharPtr path(g_filename_from_uri(uri.c_str(), nullptr, nullptr));
  if (path && !g_file_test(path.get(), G_FILE_TEST_EXISTS) && !g_file_test(path.get(), G_FILE_TEST_IS_SYMLINK)) {
    OpenFailure failure{path.get(), "这个位置不存在，可能已被移动或删除", {}};
    logLine(tags::kOpen, "无法打开 " + uri + "：" + failure.reason, LogLevel::warning);
    return failure;
  }
  if (auto no = refused(uri)) return no;
  const std::string type = contentTypeOf(uri);
  if (auto app = otherProgramFor(type, state->ownId)) return launch(app, uri, state->environment);
  OpenFailure failure{openTargetText(uri), noProgramText(uri, type), {}};
  logLine(tags::kOpen, "无法打开 " + uri + "：" + failure.reason + "（" + type + "；不交给墨衡台自己）",
          LogLevel::warning);
  if (state->presenters.choose) {
    std::weak_ptr<State> weak = state;
    failure.chooseProgram = [weak, uri, type] {
      auto s = weak.lock();
      if (!s || !s->presenters.choose) return;
      s->presenters.choose(type, programsFor(type, s->ownId), [weak, uri](const std::string& appId) {
        if (auto st = weak.lock()) say(*st, openWithChosen(*st, uri, appId));
      });
    };
  }
  return failure;
}

// Holds the desktop's state only weakly: a file manager may answer after it went.
Task<std::optional<OpenFailure>> reveal(std::filesystem::path file, std::weak_ptr<State> weak) {
  std::string uri = fileURI(file);
  if (uri.empty()) co_return OpenFailure{file.string(), "这个路径无法在文件管理器中显示", {}};
  bool shown = false;
  try {
    GDBusConnection* bus = co_await sessionBus();
    const char* uris[] = {uri.c_str(), nullptr};
    GVariantPtr reply = co_await dbusCall(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                          "org.freedesktop.FileManager1", "ShowItems",
                                          g_variant_new("(^ass)", uris, ""), nullptr, kShowItemsTimeoutMs);
    shown = true;
  } catch (const AppError& e) {
    logLine(tags::kOpen, "文件管理器未响应（" + e.message + "），改为打开所在文件夹");
  }
  auto state = weak.lock();
  if (shown || !state) co_return std::nullopt;
  std::string dir = fileURI(file.parent_path());
  if (dir.empty()) co_return OpenFailure{file.parent_path().string(), "这个路径无法作为文件夹打开", {}};
  co_return openWithOtherProgram(state, dir);
}

Task<void> revealAndSay(std::filesystem::path file, std::weak_ptr<State> weak) {
  auto revealing = reveal(std::move(file), weak);
  auto failure = co_await revealing;
  if (auto state = weak.lock()) say(*state, failure);
}
}  // namespace

std::string openTargetText(const std::string& uri) {
  GCharPtr path(g_filename_from_uri(uri.c_str(), nullptr, nullptr));
  return path ? std::string(path.get()) : uri;
}

SystemDesktop::SystemDesktop(Environment childEnvironment, std::string ownDesktopId)
    : state_(std::make_shared<State>(State{std::move(childEnvironment), std::move(ownDesktopId), {}})) {}

void SystemDesktop::setPresenters(Presenters presenters) { state_->presenters = std::move(presenters); }

bool SystemDesktop::openURI(const std::string& uri) {
  auto failure = openWithOtherProgram(state_, uri);
  say(*state_, failure);
  return !failure;
}

std::optional<OpenFailure> SystemDesktop::tryOpen(const std::string& uri) { return openWithOtherProgram(state_, uri); }

std::optional<OpenFailure> SystemDesktop::openWith(const std::string& uri, const std::string& appId) {
  return openWithChosen(*state_, uri, appId);
}

void SystemDesktop::revealFile(const std::filesystem::path& file) { spawn(revealAndSay(file, state_)); }

Task<std::optional<OpenFailure>> SystemDesktop::tryReveal(std::filesystem::path file) {
  auto revealing = reveal(std::move(file), state_);
  co_return co_await revealing;
}

std::vector<ProgramChoice> SystemDesktop::programsToChoose(const std::string& contentType) const {
  return programsFor(contentType, state_->ownId);
}

bool LoggingDesktop::openURI(const std::string& uri) {
  logLine(tags::kOpen, "（测试）未打开外部链接 " + uri);
  return true;
}

void LoggingDesktop::revealFile(const std::filesystem::path& file) {
  logLine(tags::kOpen, "（测试）未在文件管理器中显示 " + file.string());
}

}  // namespace quorvel
