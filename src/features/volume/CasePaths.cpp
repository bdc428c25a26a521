/*
 * Turns share addresses and server paths into the pieces the volume code uses, with no file-system
 * access of its own. A typed or stored address is normalised to a dav(s) URI (shareURIFrom over
 * splitShareURI), and a server path is cut into safe pieces (tailPieces) that relTail joins and
 * mapUnder places below a root. findMountedRoot takes its listings and its existence test from the
 * caller, so it can be tested without a real mount. The remaining functions turn facts into
 * outcomes: labels, status text, reveal and open-folder steps, fitted and backup names, and the
 * alert for a failed mount.
 */
#include "features/volume/CasePaths.h"

#include <gio/gio.h>

#include <algorithm>

#include "base/GLibPtr.h"
#include "base/ShownText.h"
#include "base/Text.h"

namespace quorvel::CasePaths {
namespace fs = std::filesystem;

namespace {
std::string lower(std::string s) {
  // Per-byte lowering through unsigned char, so UTF-8 bytes above 0x7F never reach tolower as
  // negative values.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}
bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

std::vector<std::string> splitPieces(std::string_view s) {
  std::vector<std::string> out;
  size_t i = 0;
  // Runs once past the last slash so the final piece is kept; pieces of length zero are skipped,
  // so "//a//b/" gives ["a", "b"].
  while (i <= s.size()) {
    size_t j = s.find('/', i);
    if (j == std::string_view::npos) j = s.size();
    if (j > i) out.emplace_back(s.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

std::string unescape(std::string_view s) {
  // g_uri_unescape_string returns NULL on a malformed escape; the text is then kept as written.
  char* u = g_uri_unescape_string(std::string(s).c_str(), nullptr);
  std::string r = u ? u : std::string(s);
  g_free(u);
  return r;
}
}  // namespace

std::optional<ShareParts> splitShareURI(std::string_view uri) {
  // Text without "://" is not an address at all.
  auto sep = uri.find("://");
  if (sep == std::string_view::npos) return std::nullopt;
  ShareParts p;
  p.scheme = lower(std::string(uri.substr(0, sep)));
  std::string_view rest = uri.substr(sep + 3);
  auto slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  std::string path = slash == std::string_view::npos ? "" : std::string(rest.substr(slash));
  // Addresses carrying user information are refused outright rather than having it stripped.
  if (authority.find('@') != std::string_view::npos) return std::nullopt;
  auto colon = authority.rfind(':');
  // A colon counts as the port separator only when the authority holds no ']'; the port must be
  // all digits, so "h:" and "h:8a" are refused.
  if (colon != std::string_view::npos && authority.find(']') == std::string_view::npos) {
    p.port = std::string(authority.substr(colon + 1));
    authority = authority.substr(0, colon);
    if (p.port.empty() || !std::all_of(p.port.begin(), p.port.end(), ::isdigit)) return std::nullopt;
  }
  p.host = lower(std::string(authority));
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  p.path = path == "/" ? "" : path;
  if (p.host.empty()) return std::nullopt;
  return p;
}

std::optional<std::string> shareURIFrom(std::string_view text) {
  std::string t = trimmed(std::string(text), " \t\r\n");
  auto parts = splitShareURI(t);
  if (!parts) return std::nullopt;
  if (parts->scheme == "https") parts->scheme = "davs";
  else if (parts->scheme == "http") parts->scheme = "dav";
  if (parts->scheme != "dav" && parts->scheme != "davs") return std::nullopt;
  std::string uri = parts->scheme + "://" + parts->host;
  if (!parts->port.empty()) uri += ":" + parts->port;
  return uri + parts->path;
}

std::optional<std::vector<std::string>> tailPieces(std::string_view serverPath, bool* unsafe) {
  if (unsafe) *unsafe = false;
  auto pieces = splitPieces(serverPath);
  size_t start = 0;
  // Only the first piece may be "user_data" and only the piece after it (or the first) may start
  // "FIRM_": "/user_data/FIRM_7/案件/a.pdf" gives ["案件", "a.pdf"].
  if (start < pieces.size() && pieces[start] == "user_data") ++start;
  if (start < pieces.size() && startsWith(pieces[start], "FIRM_")) ++start;
  if (start >= pieces.size()) return std::nullopt;
  std::vector<std::string> tail(pieces.begin() + static_cast<long>(start), pieces.end());
  for (const auto& p : tail) {
    // Each piece is checked after the prefix is dropped; one bad piece refuses the whole path and
    // flags it unsafe, unlike a path that merely runs out of pieces.
    if (p == "." || p == ".." || p.find('\0') != std::string::npos || p.find('\\') != std::string::npos) {
      if (unsafe) *unsafe = true;
      return std::nullopt;
    }
  }
  return tail;
}

std::optional<std::string> relTail(std::string_view serverPath, bool* unsafe) {
  auto pieces = tailPieces(serverPath, unsafe);
  if (!pieces) return std::nullopt;
  std::string out;
  // Pieces are joined with single slashes, so doubled or trailing slashes in the input never
  // appear in the result.
  for (const auto& p : *pieces) out += (out.empty() ? "" : "/") + p;
  return out;
}

std::optional<fs::path> mapUnder(const fs::path& root, std::string_view serverPath, bool* unsafe) {
  auto pieces = tailPieces(serverPath, unsafe);
  if (!pieces) return std::nullopt;
  fs::path out = root;
  for (const auto& p : *pieces) out /= p;
  // Lexically below the root, whatever the pieces held.
  fs::path rel = out.lexically_normal().lexically_relative(root.lexically_normal());
  // An empty relative path means the mapping landed on the root itself, which is refused like an
  // escape upward.
  if (rel.empty() || *rel.begin() == "..") {
    if (unsafe) *unsafe = true;
    return std::nullopt;
  }
  return out;
}

std::optional<fs::path> findMountedRoot(const RootSearch& in) {
  // A missing exists callback makes every candidate absent, so the search then finds nothing.
  auto exists = [&](const fs::path& p) { return in.exists && in.exists(p); };
  // A relative override would resolve against the working folder: not a place.
  if (in.overridePath && fs::path(*in.overridePath).is_absolute() && exists(*in.overridePath))
    return fs::path(*in.overridePath);
  // The share's own FUSE path wins over any guess from the GVfs folder listing.
  if (in.shareLocalPath && exists(*in.shareLocalPath)) return in.shareLocalPath;
  auto sharePieces = splitPieces(in.share.path);
  for (const auto& entry : in.gvfsEntries) {
    // A GVfs entry reads "scheme:key=value,key=value…" with URI-escaped values; only dav and davs
    // entries with something after the colon are parsed.
    std::string scheme = entry.substr(0, entry.find(':'));
    if ((scheme != "dav" && scheme != "davs") || entry.size() <= scheme.size() + 1) continue;
    std::string host, prefix, port, ssl;
    std::string_view rest = std::string_view(entry).substr(scheme.size() + 1);
    size_t i = 0;
    while (i <= rest.size()) {
      size_t j = rest.find(',', i);
      if (j == std::string_view::npos) j = rest.size();
      std::string_view kv = rest.substr(i, j - i);
      auto eq = kv.find('=');
      if (eq != std::string_view::npos) {
        std::string key(kv.substr(0, eq));
        std::string value = unescape(kv.substr(eq + 1));
        if (key == "host") host = lower(value);
        if (key == "prefix") prefix = value;
        if (key == "port") port = value;
        if (key == "ssl") ssl = lower(value);
      }
      i = j + 1;
    }
    if (host.empty()) continue;
    // A host matches when it equals the share's host or contains the domain word, compared in
    // lower case.
    if (host != in.share.host && host.find(lower(in.domainWord)) == std::string::npos) continue;
    // A mount of the same host on another port or protocol is another share (an
    // earlier run's, left behind): scheme and port must be the share's too.
    const bool secure = scheme == "davs" || ssl == "true";
    if (secure != (in.share.scheme == "davs")) continue;
    const std::string ownPort = secure ? "443" : "80";
    if ((port.empty() ? ownPort : port) != (in.share.port.empty() ? ownPort : in.share.port)) continue;
    // The mount shows the server from its prefix on; the share lies below it.
    auto prefixPieces = splitPieces(prefix);
    // The mount's prefix must be a leading run of the share's path pieces: prefix "/zm" fits share
    // "/zm/a", and the candidate becomes gvfsDir/entry/a.
    if (prefixPieces.size() > sharePieces.size() ||
        !std::equal(prefixPieces.begin(), prefixPieces.end(), sharePieces.begin()))
      continue;
    fs::path candidate = in.gvfsDir / entry;
    for (size_t k = prefixPieces.size(); k < sharePieces.size(); ++k) candidate /= sharePieces[k];
    if (exists(candidate)) return candidate;
  }
  return std::nullopt;
}

std::string volumeLabel(const ShareParts& share) {
  std::string server = share.host + (share.port.empty() ? "" : ":" + share.port);
  auto pieces = splitPieces(share.path);
  // A share at the server root is named by its server alone.
  if (pieces.empty()) return escapeControls(server);
  GCharPtr name(g_uri_unescape_string(pieces.back().c_str(), nullptr));
  return escapeControls(std::string(name ? name.get() : pieces.back()) + "（" + server + "）");
}

std::string statusText(const std::optional<std::string>& mounted, const std::optional<fs::path>& mirror) {
  if (mounted) return "已连接：" + *mounted;
  if (mirror) return "未连卷宗盘，使用本地镜像：" + mirror->string();
  return "未连接";
}

RevealStep revealStep(const std::optional<fs::path>& local, const std::function<bool(const fs::path&)>& exists) {
  if (!local) return RevealStep::notConnected;
  if (exists(*local)) return RevealStep::selectFile;
  // A missing file whose parent folder exists still lets the caller open that parent.
  if (exists(local->parent_path())) return RevealStep::openParent;
  return RevealStep::missing;
}

FolderStep folderStep(const std::optional<std::string>& pageValue, bool evaluationFailed,
                      const std::optional<fs::path>& local, const std::function<bool(const fs::path&)>& isDir) {
  // A failed evaluation or an empty value is reported as no folder path before connection is
  // looked at.
  if (evaluationFailed || !pageValue || pageValue->empty()) return FolderStep::noFolderPath;
  if (!local) return FolderStep::notConnected;
  return isDir(*local) ? FolderStep::open : FolderStep::missing;
}

NameParts splitName(std::string_view name) {
  std::string n(name);
  while (n.size() > 1 && n.back() == '/') n.pop_back();
  auto slash = n.rfind('/');
  if (slash != std::string::npos) n = n.substr(slash + 1);
  auto dot = n.rfind('.');
  // No dot, a leading dot or a trailing dot leaves the whole name as the stem: ".bashrc" and "a."
  // have no extension, and "a.tar.gz" splits into "a.tar" and "gz".
  if (dot == std::string::npos || dot == 0 || dot + 1 == n.size()) return {n, ""};
  return {n.substr(0, dot), n.substr(dot + 1)};
}

std::string fittedName(std::string_view fileName, std::string_view mark) {
  NameParts p = splitName(fileName);
  std::string stem = p.stem, ext = p.ext.empty() ? "" : "." + p.ext;
  if (stem.size() + mark.size() + ext.size() > kMaxNameBytes) {
    // An extension too long to keep beside the mark is shortened with the stem.
    if (mark.size() + ext.size() >= kMaxNameBytes) {
      // The extension joins the stem so that it is cut with it; the mark alone is kept whole.
      stem += ext;
      ext.clear();
    }
    std::size_t keep = kMaxNameBytes - mark.size() - ext.size();
    while (keep > 0 && (static_cast<unsigned char>(stem[keep]) & 0xC0) == 0x80) --keep;
    stem.resize(keep);
  }
  return stem + std::string(mark) + ext;
}

std::string backupName(std::string_view fileName, std::string_view stamp, int attempt) {
  std::string mark = "." + std::string(stamp);
  // Attempt 1 gives "a.STAMP.pdf", attempt 3 gives "a.STAMP-3.pdf"; there is never a "-1".
  if (attempt > 1) mark += "-" + std::to_string(attempt);
  return fittedName(fileName, mark);
}

MountFailure classifyMountError(const MountErrorInfo& e) {
  // The prompter's own flags take precedence over whatever error code came back.
  if (e.cancelledByUser) return MountFailure::cancelled;
  if (e.gaveUpAfterWrongPassword) return MountFailure::authFailed;
  if (e.gioDomain) {
    switch (e.code) {
      case G_IO_ERROR_CANCELLED:
      case G_IO_ERROR_FAILED_HANDLED:
        return MountFailure::cancelled;
      case G_IO_ERROR_ALREADY_MOUNTED:
        return MountFailure::alreadyMounted;
      case G_IO_ERROR_NOT_SUPPORTED:
        return MountFailure::noGvfs;
      default:
        break;
    }
  }
  // The GVfs daemon missing from the session bus.
  if (e.domainName == "g-dbus-error-quark" && (e.message.find("ServiceUnknown") != std::string::npos ||
                                               e.message.find("org.gtk.vfs") != std::string::npos))
    return MountFailure::noGvfs;
  return MountFailure::other;
}

ConnectOutcome connectOutcome(MountFailure kind, const std::string& message, const std::string& shareAddress) {
  const std::string manual = "\n\n也可以手动连接：文件管理器 → 其他位置 → 连接到服务器，输入：\n" + shareAddress;
  switch (kind) {
    case MountFailure::cancelled:
      // An empty title tells the caller to show no alert for a cancel.
      return {"", "", "已取消登录"};
    case MountFailure::noGvfs:
      return {"需要安装 GVfs",
              "挂载卷宗盘要用系统的 GVfs（gvfs-backends、gvfs-fuse）。请先安装：\nsudo apt install gvfs-backends "
              "gvfs-fuse\n然后重试。",
              "未安装 GVfs"};
    case MountFailure::authFailed:
      return {"没能自动连接卷宗盘", "用户名或密码不正确" + manual, "用户名或密码不正确"};
    default: {
      std::string m = message.empty() ? "未知错误" : message;
      // Every failure other than a cancel or missing GVfs ends with the manual-connect hint that
      // names the share address.
      return {"没能自动连接卷宗盘", m + manual, m};
    }
  }
}

}  // namespace quorvel::CasePaths
