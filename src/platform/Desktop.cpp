#include "platform/Desktop.h"

#include <gio/gio.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <variant>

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

struct SystemDesktop::State {
  Environment environment;
  std::string ownId;
  Presenters presenters;
  // Files handed to other programs lately: a program that gives one back to the client
  // is told apart from the user's own "open with".
  struct Handed {
    std::pair<dev_t, ino_t> id;
    std::string uri, contentType;
    std::chrono::steady_clock::time_point at;
  };
  std::vector<Handed> handed;
};

namespace {
constexpr int kShowItemsTimeoutMs = 3000;

std::string fileURI(const std::filesystem::path& p) {
  GCharPtr uri(g_filename_to_uri(p.c_str(), nullptr, nullptr));
  return uri ? uri.get() : std::string();
}

// The device and inode of what `path` names (links followed).
std::optional<std::pair<dev_t, ino_t>> fileId(const char* path) {
  struct stat st {};
  if (::stat(path, &st) != 0) return std::nullopt;
  return std::pair{st.st_dev, st.st_ino};
}

// The words of a command or a script: runs of characters between blanks and the
// shell's punctuation ("exec quorvel \"$@\"" gives exec, quorvel, $@).
std::vector<std::string> commandWords(const std::string& text) {
  std::vector<std::string> out;
  std::string word;
  for (char c : text) {
    if (std::strchr(" \t\r\n;&|()<>`'\"{}", c)) {
      if (!word.empty()) out.push_back(std::move(word));
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) out.push_back(std::move(word));
  return out;
}

// A script's text: a regular file that starts with "#!" (bounded; nothing otherwise).
std::optional<std::string> scriptText(const char* path) {
  constexpr std::streamsize kMaxScript = 256 * 1024;
  struct stat st {};
  if (::stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  char head[2] = {};
  if (!in.read(head, 2) || head[0] != '#' || head[1] != '!') return std::nullopt;
  std::string text(kMaxScript, '\0');
  in.read(text.data(), kMaxScript);
  text.resize(static_cast<std::size_t>(in.gcount()));
  return text;
}

// Whether a word of a command runs the client: the client's program name, this very
// executable (by device and inode, so a link or copy under another name is known), or a
// shell text or script that has such a word, `depth` levels of wrappers down.
bool runsClient(const std::string& word, int depth) {
  if (word.empty() || word[0] == '%' || word[0] == '$' || word[0] == '-') return false;
  if (std::filesystem::path(word).filename() == kOwnProgramName) return true;
  if (word.find_first_of(" \t\n;&|") != std::string::npos) {
    if (depth <= 0) return false;
    for (const auto& w : commandWords(word))
      if (runsClient(w, depth - 1)) return true;
    return false;
  }
  if (word.find('=') != std::string::npos) return false;
  GCharPtr found(word.find('/') == std::string::npos ? g_find_program_in_path(word.c_str()) : g_strdup(word.c_str()));
  if (!found) return false;
  GCharPtr real(realpath(found.get(), nullptr));
  if (real && std::filesystem::path(real.get()).filename() == kOwnProgramName) return true;
  const auto self = fileId("/proc/self/exe");
  if (self && fileId(found.get()) == self) return true;
  if (depth <= 0) return false;
  auto script = scriptText(found.get());
  if (!script) return false;
  for (const auto& w : commandWords(*script))
    if (runsClient(w, depth - 1)) return true;
  return false;
}

// The client itself: its desktop id, or an entry whose command runs it, directly, past
// `env`, through `sh -c '…'` or through a script of another name.
bool isOwnProgram(GAppInfo* app, const std::string& ownId) {
  // Wrappers in wrappers: the entry's words, a script or shell text they name, and one
  // more script below.
  constexpr int kWrapperDepth = 3;
  const char* id = g_app_info_get_id(app);
  if (id && ownId == id) return true;
  const char* line = g_app_info_get_commandline(app);
  gchar** argv = nullptr;
  if (!line || !g_shell_parse_argv(line, nullptr, &argv, nullptr)) {
    const char* exe = g_app_info_get_executable(app);
    return exe && runsClient(exe, kWrapperDepth);
  }
  bool own = false;
  for (std::size_t i = 0; argv[i] && !own; ++i) own = runsClient(argv[i], kWrapperDepth);
  g_strfreev(argv);
  return own;
}

// The first program of `apps` that is not the client; the list is freed.
GObjectPtr<GAppInfo> firstOther(GList* apps, const std::string& ownId) {
  GObjectPtr<GAppInfo> chosen;
  for (GList* l = apps; l; l = l->next)
    if (!chosen && !isOwnProgram(G_APP_INFO(l->data), ownId)) chosen = GObjectPtr<GAppInfo>::retain(G_APP_INFO(l->data));
  g_list_free_full(apps, g_object_unref);
  return chosen;
}

// What the desktop knows an address of another scheme by: "x-scheme-handler/…".
std::string schemeType(const std::string& uri) {
  GCharPtr scheme(g_uri_parse_scheme(uri.c_str()));
  return std::string("x-scheme-handler/") + (scheme ? scheme.get() : "");
}

bool handledByScheme(const std::string& uri) {
  GList* handlers = g_app_info_get_all_for_type(schemeType(uri).c_str());
  const bool handled = handlers != nullptr;
  g_list_free_full(handlers, g_object_unref);
  return handled;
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

// What the desktop knows of a share's file from one query (no bytes read: that would
// be a transfer).
FileTypeFacts shareFacts(GFileInfo* info, bool& folder) {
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

// Why a file of this name and these facts is not handed to another program: a program,
// a script or a launcher entry would be run by the program the desktop has for it.
std::optional<std::string> notDocument(const std::string& name, const FileTypeFacts& facts) {
  if (DocumentTypes::isDocument(name, facts)) return std::nullopt;
  return DocumentTypes::whyNotDocument(name, facts) +
         "。程序、脚本之类的文件会被系统直接运行，墨衡台只把文档、图片和文件夹交给其他程序";
}

OpenFailure refusal(const std::string& uri, const std::string& why) {
  logLine(tags::kOpen, "不交给其他程序打开 " + uri + "：" + why, LogLevel::warning);
  return OpenFailure{openTargetText(uri), why, {}};
}

// An address checked once for handing over: what the program is given and the type that
// picks the program. A local file is opened once, and the check, the type and the path
// handed over all come from that descriptor.
struct Checked {
  std::string uri;
  std::string type;
  int fd = -1;
  Checked() = default;
  Checked(Checked&& o) noexcept : uri(std::move(o.uri)), type(std::move(o.type)), fd(std::exchange(o.fd, -1)) {}
  Checked& operator=(Checked&&) = delete;
  ~Checked() {
    if (fd >= 0) ::close(fd);
  }
};
using CheckResult = std::variant<Checked, OpenFailure>;

// A local file or folder, or an address another program takes by its scheme (a share's
// file is checked by checkShare). Folders go (a file manager shows them), files only
// when they are documents.
CheckResult check(const std::string& uri) {
  GCharPtr scheme(g_uri_parse_scheme(uri.c_str()));
  if (!scheme) return refusal(uri, "这不是一个可以打开的地址");
  Checked out;
  out.uri = uri;
  if (g_ascii_strcasecmp(scheme.get(), "file") != 0) {
    out.type = schemeType(uri);
    return out;
  }
  GCharPtr path(g_filename_from_uri(uri.c_str(), nullptr, nullptr));
  if (!path) return refusal(uri, "这个地址不是本机上的文件");
  // A file that is gone: said plainly rather than in the library's words.
  if (!g_file_test(path.get(), G_FILE_TEST_EXISTS) && !g_file_test(path.get(), G_FILE_TEST_IS_SYMLINK)) {
    OpenFailure failure{path.get(), "这个位置不存在，可能已被移动或删除", {}};
    logLine(tags::kOpen, "无法打开 " + uri + "：" + failure.reason, LogLevel::warning);
    return failure;
  }
  if (g_file_test(path.get(), G_FILE_TEST_IS_DIR)) {
    out.type = "inode/directory";
    return out;
  }
  out.fd = ::open(path.get(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  const std::string name = std::filesystem::path(path.get()).filename().string();
  const FileTypeFacts facts = fileTypeFactsOf(out.fd, name);
  if (auto why = notDocument(name, facts)) return refusal(uri, *why);
  out.type = facts.contentType.empty() ? "application/octet-stream" : facts.contentType;
  return out;
}

// A share's file, from one query made off the main loop (GIO's own threads); `done`
// gets the outcome on the main loop.
void checkShare(const std::string& uri, std::function<void(CheckResult)> done) {
  auto file = GObjectPtr<GFile>::adopt(g_file_new_for_uri(uri.c_str()));
  struct Asked {
    std::string uri;
    std::function<void(CheckResult)> done;
  };
  g_file_query_info_async(
      file,
      G_FILE_ATTRIBUTE_STANDARD_TYPE "," G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE "," G_FILE_ATTRIBUTE_UNIX_MODE,
      G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS, G_PRIORITY_DEFAULT, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Asked> asked(static_cast<Asked*>(data));
        auto info = GObjectPtr<GFileInfo>::adopt(g_file_query_info_finish(G_FILE(source), result, nullptr));
        if (!info) return asked->done(refusal(asked->uri, "读不到这个文件的类型"));
        bool folder = false;
        const FileTypeFacts facts = shareFacts(info, folder);
        Checked out;
        out.uri = asked->uri;
        if (!folder) {
          GCharPtr name(g_path_get_basename(openTargetText(asked->uri).c_str()));
          if (auto why = notDocument(name.get(), facts)) return asked->done(refusal(asked->uri, *why));
        }
        // A program that takes the share's addresses by their scheme is given the address.
        out.type = handledByScheme(asked->uri) ? schemeType(asked->uri)
                   : folder                    ? std::string("inode/directory")
                   : facts.contentType.empty() ? std::string("application/octet-stream")
                                               : facts.contentType;
        asked->done(std::move(out));
      },
      new Asked{uri, std::move(done)});
}

bool isShareAddress(const std::string& uri) {
  GCharPtr scheme(g_uri_parse_scheme(uri.c_str()));
  return scheme && g_ascii_strcasecmp(scheme.get(), "file") != 0 && isShareScheme(scheme.get());
}

// A local file goes by the path where the checked descriptor really is, and only while
// that place still holds the very file that was checked.
std::optional<OpenFailure> pinToChecked(Checked& c) {
  if (c.fd < 0) return std::nullopt;
  struct stat opened {}, there {};
  GErrorPtr err;
  GCharPtr real(g_file_read_link(("/proc/self/fd/" + std::to_string(c.fd)).c_str(), err.out()));
  if (!real || ::fstat(c.fd, &opened) != 0 || ::lstat(real.get(), &there) != 0 || opened.st_dev != there.st_dev ||
      opened.st_ino != there.st_ino)
    return refusal(c.uri, "这个文件在检查之后被移动或替换了，没有交给其他程序，请再打开一次");
  const std::string pinned = fileURI(real.get());
  if (pinned.empty()) return refusal(c.uri, "这个文件的位置无法交给其他程序");
  c.uri = pinned;
  return std::nullopt;
}

std::optional<OpenFailure> launch(GAppInfo* app, Checked& checked, SystemDesktop::State& state) {
  const std::string asked = checked.uri;
  if (auto moved = pinToChecked(checked)) return moved;
  const std::string& uri = checked.uri;
  auto context = childLaunchContext(state.environment);
  GList uris{const_cast<char*>(uri.c_str()), nullptr, nullptr};
  GErrorPtr err;
  const std::string name = g_app_info_get_name(app) ? g_app_info_get_name(app) : "";
  if (!g_app_info_launch_uris(app, &uris, context.get(), err.out())) {
    logLine(tags::kOpen, "无法用 " + name + " 打开 " + uri + "：" + err.message(), LogLevel::warning);
    return OpenFailure{openTargetText(asked), "系统未能打开它（" + failure::shownText(toAppError(err.get()), "打开") + "）"};
  }
  logLine(tags::kOpen, "已用 " + name + " 打开 " + uri);
  struct stat st {};
  if (checked.fd >= 0 && ::fstat(checked.fd, &st) == 0) {
    const std::pair<dev_t, ino_t> id{st.st_dev, st.st_ino};
    const auto now = std::chrono::steady_clock::now();
    std::erase_if(state.handed, [&](const auto& h) {
      return h.id == id || now - h.at > std::chrono::duration<double>(SystemDesktop::kHandBackSeconds);
    });
    state.handed.push_back({id, uri, checked.type, now});
  }
  return std::nullopt;
}

}  // namespace

namespace {
using State = SystemDesktop::State;

void say(const State& state, const std::optional<OpenFailure>& failure) {
  if (failure && state.presenters.say) state.presenters.say(*failure);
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

std::optional<OpenFailure> proceed(const std::shared_ptr<State>& state, const std::string& uri,
                                   GObjectPtr<GAppInfo> chosen);
std::optional<OpenFailure> openWithChosen(const std::shared_ptr<State>& state, const std::string& uri,
                                          const std::string& appId);

// The desktop's "open with" chooser for `uri`; nothing until the windows offer one.
std::function<void()> chooser(const std::shared_ptr<State>& state, const std::string& uri, const std::string& type) {
  if (!state->presenters.choose) return {};
  std::weak_ptr<State> weak = state;
  return [weak, uri, type] {
    auto s = weak.lock();
    if (!s || !s->presenters.choose) return;
    s->presenters.choose(type, programsFor(type, s->ownId), [weak, uri](const std::string& appId) {
      if (auto st = weak.lock()) say(*st, openWithChosen(st, uri, appId));
    });
  };
}

// Hands a checked address to `chosen` (the chooser's answer), else to the program the
// desktop has for its type; never to the client.
std::optional<OpenFailure> handOver(const std::shared_ptr<State>& state, Checked& checked, GAppInfo* chosen) {
  if (chosen) {
    if (isOwnProgram(chosen, state->ownId)) {
      logLine(tags::kOpen, "没有用墨衡台自己打开 " + checked.uri, LogLevel::warning);
      return OpenFailure{openTargetText(checked.uri), "墨衡台只能归档文件，不能打开它：请选择其他程序", {}};
    }
    return launch(chosen, checked, *state);
  }
  if (auto app = otherProgramFor(checked.type, state->ownId)) return launch(app, checked, *state);
  OpenFailure failure{openTargetText(checked.uri), noProgramText(checked.uri, checked.type), {}};
  logLine(tags::kOpen, "无法打开 " + checked.uri + "：" + failure.reason + "（" + checked.type + "；不交给墨衡台自己）",
          LogLevel::warning);
  failure.chooseProgram = chooser(state, checked.uri, checked.type);
  return failure;
}

// The one routine that hands an address to another program: checked once, then handed
// over. A share's file is asked about off the main loop, and the outcome is said through
// the presenters.
std::optional<OpenFailure> proceed(const std::shared_ptr<State>& state, const std::string& uri,
                                   GObjectPtr<GAppInfo> chosen) {
  if (isShareAddress(uri)) {
    std::weak_ptr<State> weak = state;
    checkShare(uri, [weak, chosen](CheckResult checked) {
      auto st = weak.lock();
      if (!st) return;
      if (auto* failure = std::get_if<OpenFailure>(&checked)) return say(*st, *failure);
      say(*st, handOver(st, std::get<Checked>(checked), chosen.get()));
    });
    return std::nullopt;
  }
  CheckResult checked = check(uri);
  if (auto* failure = std::get_if<OpenFailure>(&checked)) return *failure;
  return handOver(state, std::get<Checked>(checked), chosen.get());
}

std::optional<OpenFailure> openWithOtherProgram(const std::shared_ptr<State>& state, const std::string& uri) {
  return proceed(state, uri, {});
}

std::optional<OpenFailure> openWithChosen(const std::shared_ptr<State>& state, const std::string& uri,
                                          const std::string& appId) {
  GObjectPtr<GAppInfo> app;
  GList* all = g_app_info_get_all();
  for (GList* l = all; l; l = l->next) {
    const char* id = g_app_info_get_id(G_APP_INFO(l->data));
    if (!app && id && appId == id) app = GObjectPtr<GAppInfo>::retain(G_APP_INFO(l->data));
  }
  g_list_free_full(all, g_object_unref);
  if (!app) return OpenFailure{openTargetText(uri), "找不到所选的程序", {}};
  return proceed(state, uri, std::move(app));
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
  return openWithChosen(state_, uri, appId);
}

void SystemDesktop::revealFile(const std::filesystem::path& file) { scope_.spawn(revealAndSay(file, state_)); }

Task<std::optional<OpenFailure>> SystemDesktop::tryReveal(std::filesystem::path file) {
  auto revealing = reveal(std::move(file), state_);
  co_return co_await revealing;
}

std::vector<ProgramChoice> SystemDesktop::programsToChoose(const std::string& contentType) const {
  return programsFor(contentType, state_->ownId);
}

std::optional<OpenFailure> SystemDesktop::handedBack(const std::filesystem::path& file) {
  const auto id = fileId(file.c_str());
  if (!id) return std::nullopt;
  const auto now = std::chrono::steady_clock::now();
  auto& handed = state_->handed;
  std::erase_if(handed, [&](const auto& h) { return now - h.at > std::chrono::duration<double>(kHandBackSeconds); });
  auto it = std::find_if(handed.begin(), handed.end(), [&](const auto& h) { return h.id == *id; });
  if (it == handed.end()) return std::nullopt;
  const State::Handed back = *it;
  handed.erase(it);
  logLine(tags::kOpen, "打开它的程序把 " + back.uri + " 交回给了墨衡台，没有接收", LogLevel::warning);
  return OpenFailure{file.string(), "打开它的默认程序把它交回给了墨衡台，墨衡台不能打开它",
                     chooser(state_, back.uri, back.contentType)};
}

bool LoggingDesktop::openURI(const std::string& uri) {
  logLine(tags::kOpen, "（测试）未打开外部链接 " + uri);
  return true;
}

void LoggingDesktop::revealFile(const std::filesystem::path& file) {
  logLine(tags::kOpen, "（测试）未在文件管理器中显示 " + file.string());
}

}  // namespace quorvel
