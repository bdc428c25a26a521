#include "platform/Desktop.h"

#include <gio/gio.h>
#include <stdlib.h>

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

// The client itself: its desktop id, or a program that runs this very executable (a
// copy installed under another id).
bool isOwnProgram(GAppInfo* app, const std::string& ownId) {
  const char* id = g_app_info_get_id(app);
  if (id && ownId == id) return true;
  const char* exe = g_app_info_get_executable(app);
  if (!exe || !*exe) return false;
  GCharPtr found(g_find_program_in_path(exe));
  return found && sameFile(found.get(), "/proc/self/exe");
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
  if (isOwnProgram(app, state.ownId)) {
    logLine(tags::kOpen, "没有用墨衡台自己打开 " + uri, LogLevel::warning);
    return OpenFailure{openTargetText(uri), "墨衡台只能归档文件，不能打开它：请选择其他程序", {}};
  }
  return launch(app, uri, state.environment);
}

// The one routine that hands an address to another program.
std::optional<OpenFailure> openWithOtherProgram(const std::shared_ptr<State>& state, const std::string& uri) {
  // A file address whose file is gone: said plainly rather than in the library's words.
  GCharPtr path(g_filename_from_uri(uri.c_str(), nullptr, nullptr));
  if (path && !g_file_test(path.get(), G_FILE_TEST_EXISTS)) {
    OpenFailure failure{path.get(), "这个位置不存在，可能已被移动或删除", {}};
    logLine(tags::kOpen, "无法打开 " + uri + "：" + failure.reason, LogLevel::warning);
    return failure;
  }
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
      s->presenters.choose(type, [weak, uri](const std::string& appId) {
        if (auto st = weak.lock()) say(*st, openWithChosen(*st, uri, appId));
      });
    };
  }
  return failure;
}

// Holds the desktop's state only weakly: a file manager may answer after it went.
Task<void> reveal(std::filesystem::path file, std::weak_ptr<State> weak) {
  std::string uri = fileURI(file);
  if (uri.empty()) co_return;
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
  if (shown || !state) co_return;
  std::string dir = fileURI(file.parent_path());
  if (!dir.empty()) say(*state, openWithOtherProgram(state, dir));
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

void SystemDesktop::revealFile(const std::filesystem::path& file) { spawn(reveal(file, state_)); }

bool LoggingDesktop::openURI(const std::string& uri) {
  logLine(tags::kOpen, "（测试）未打开外部链接 " + uri);
  return true;
}

void LoggingDesktop::revealFile(const std::filesystem::path& file) {
  logLine(tags::kOpen, "（测试）未在文件管理器中显示 " + file.string());
}

}  // namespace quorvel
