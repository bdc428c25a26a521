/*
 * Decides the quick-archive window's targets and texts, using GLib only for UTF-8 case folding and
 * trimming. buildTargets merges the current page, a hand-chosen target, recents and deadlines into
 * one list keyed by id. filteredTargets narrows that list by a typed query, and effectiveProcID
 * and destinationText settle where an upload goes, with a positive typed id overriding the
 * selection. After an upload, judgeUpload uses the reply's count and the changed files to decide
 * which files count as filed. The remaining functions format progress, lookup, refusal and source
 * texts.
 */
#include "ui/model/QuickArchiveRules.h"

#include <glib.h>

#include <algorithm>
#include <charconv>
#include <map>

#include "base/ByteCount.h"
#include "base/ShownText.h"
#include "base/Text.h"

namespace quorvel::QuickArchiveRules {
namespace {

constexpr std::string_view kProceedingPrefix = "/proceeding/";

// g_utf8_strdown lower-cases UTF-8 text as a whole, so non-ASCII titles compare alike; if it
// returns null the input is used as it is, and its buffer is released with g_free.
std::string lowered(const std::string& s) {
  gchar* l = g_utf8_strdown(s.c_str(), static_cast<gssize>(s.size()));
  std::string out = l ? l : s;
  g_free(l);
  return out;
}

// Trims Unicode white space and line breaks (the full-width space too).
std::string trimmedUnicode(const std::string& s) {
  const char* begin = s.c_str();
  const char* end = begin + s.size();
  // Invalid UTF-8 falls back to the byte-wise trimmed, since stepping by UTF-8 characters needs a
  // valid string.
  if (!g_utf8_validate(begin, static_cast<gssize>(s.size()), nullptr)) return trimmed(s);
  while (begin < end && g_unichar_isspace(g_utf8_get_char(begin))) begin = g_utf8_next_char(begin);
  // Steps back one character at a time from the end; a null from g_utf8_find_prev_char at the
  // start stops the loop.
  while (end > begin) {
    const char* prev = g_utf8_find_prev_char(begin, end);
    if (!prev || !g_unichar_isspace(g_utf8_get_char(prev))) break;
    end = prev;
  }
  return std::string(begin, end);
}

}  // namespace

std::optional<long long> parseDecimal(const std::string& text) {
  if (text.empty()) return std::nullopt;
  std::string_view s = text;
  bool negative = false;
  if (s.front() == '+' || s.front() == '-') {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  // Only digits may follow the optional sign, so " 12", "1.0" and a lone "+" are rejected before
  // from_chars runs.
  if (s.empty() || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  // Parsed with its sign so the most negative value still fits.
  std::string signedDigits = (negative ? "-" : "") + std::string(s);
  long long v = 0;
  auto [ptr, ec] = std::from_chars(signedDigits.data(), signedDigits.data() + signedDigits.size(), v);
  // An overflow makes from_chars report an error, so "9223372036854775808" gives nullopt while
  // "-9223372036854775808" parses.
  if (ec != std::errc() || ptr != signedDigits.data() + signedDigits.size()) return std::nullopt;
  return v;
}

std::optional<long long> currentProceedingID(const std::string& activePath) {
  if (activePath.rfind(kProceedingPrefix, 0) != 0) return std::nullopt;
  std::string rest = activePath;
  // Every occurrence of the prefix is removed, not only the leading one, and then the first
  // non-empty segment between slashes is taken; e.g. "/proceeding/123/detail" becomes "123/detail"
  // and gives 123, while "/proceeding//45" gives 45.
  for (size_t at; (at = rest.find(kProceedingPrefix)) != std::string::npos;) rest.erase(at, kProceedingPrefix.size());
  std::string first;
  size_t i = 0;
  while (i < rest.size() && first.empty()) {
    size_t slash = rest.find('/', i);
    if (slash == std::string::npos) slash = rest.size();
    first = rest.substr(i, slash - i);
    i = slash + 1;
  }
  return parseDecimal(first);
}

TargetList buildTargets(const std::string& activePath, const std::optional<std::string>& activeTabTitle,
                        const std::vector<RecentItem>& recents, const Deadlines& deadlines,
                        const std::optional<QuickArchiveTarget>& byHand) {
  TargetList out;
  std::map<long long, QuickArchiveTarget> byID;
  // try_emplace keeps the first target offered for an id, so the sources offered earlier here win
  // the title and subtitle.
  auto offer = [&](QuickArchiveTarget t) { byID.try_emplace(t.id, std::move(t)); };

  if (auto id = currentProceedingID(activePath)) {
    // Without an active tab title, the current page is named by its id.
    offer({*id, activeTabTitle ? *activeTabTitle : "当前程序 " + std::to_string(*id), kCurrentSubtitle});
    out.selectedProcID = *id;
  }
  // A hand-chosen target overrides the current page's selection. If it still carries the
  // current-page subtitle, it is relabelled as chosen. If its id equals the current page's, the
  // current page's entry stays in the map.
  if (byHand && byHand->id > 0) {
    QuickArchiveTarget kept = *byHand;
    if (kept.subtitle == kCurrentSubtitle) kept.subtitle = kChosenSubtitle;
    offer(std::move(kept));
    out.selectedProcID = byHand->id;
  }
  for (const RecentItem& r : recents) offer({r.procID, r.title, "最近访问卷宗"});
  for (TodoKind kind : TodoKinds::allCases)
    for (const TodoItem& item : deadlines.list(kind)) {
      // Deadline items without a proceeding id are skipped; an item without a proceeding name is
      // titled by its id, and one without a client gets an empty subtitle.
      if (!item.procId) continue;
      offer({*item.procId, item.proc ? *item.proc : "程序 " + std::to_string(*item.procId), item.client.value_or("")});
    }

  // Walking the map backwards lists targets by descending id; e.g. ids 7, 42 and 15 become 42, 15,
  // 7.
  for (auto it = byID.rbegin(); it != byID.rend(); ++it) out.targets.push_back(it->second);
  // With neither a current page nor a hand choice, the highest id is selected.
  if (out.selectedProcID == 0 && !out.targets.empty()) out.selectedProcID = out.targets.front().id;
  auto chosen = std::find_if(out.targets.begin(), out.targets.end(),
                             [&](const QuickArchiveTarget& t) { return t.id == out.selectedProcID; });
  // rotate moves only the selected target to the front and keeps the rest in descending order;
  // e.g. 42, 15, 7 with 7 selected becomes 7, 42, 15.
  if (chosen != out.targets.end()) std::rotate(out.targets.begin(), chosen, chosen + 1);
  return out;
}

std::vector<QuickArchiveTarget> filteredTargets(const std::vector<QuickArchiveTarget>& targets,
                                                const std::string& filterText) {
  // The query and each field are lower-cased, and the id is matched as decimal text, so "12"
  // matches id 3120; an empty or all-space filter returns the list unchanged.
  std::string q = lowered(trimmedUnicode(filterText));
  if (q.empty()) return targets;
  std::vector<QuickArchiveTarget> out;
  for (const auto& t : targets)
    if (lowered(t.title).find(q) != std::string::npos || lowered(t.subtitle).find(q) != std::string::npos ||
        std::to_string(t.id).find(q) != std::string::npos)
      out.push_back(t);
  return out;
}

long long effectiveProcID(const std::string& manualProcID, long long selectedProcID) {
  // Only spaces and tabs are trimmed here; a typed "0", a negative number or non-numeric text
  // falls back to the selection.
  std::string m = trimmed(manualProcID, kSpacesAndTabs);
  if (auto v = parseDecimal(m); v && *v > 0) return *v;
  return selectedProcID;
}

std::string destinationText(const std::vector<QuickArchiveTarget>& targets, long long selectedProcID,
                            const std::string& manualProcID) {
  const long long id = effectiveProcID(manualProcID, selectedProcID);
  // An id below 1 means there is neither a usable typed id nor a selection.
  if (id < 1) return kIdleStatus;
  std::string where = "程序 #" + std::to_string(id) + " ";
  // Only the selected target is named by its title; a typed id that differs from the selection is
  // shown by its number.
  if (id == selectedProcID) {
    auto t = std::find_if(targets.begin(), targets.end(), [id](const QuickArchiveTarget& t) { return t.id == id; });
    if (t != targets.end() && !t->title.empty()) where = "「" + t->title + "」";
  }
  return "文件将上传到" + where + "的「00_手头材料」目录";
}

std::string uploadingText(size_t fileCount, long long id) {
  return "正在上传 " + std::to_string(fileCount) + " 个文件到程序 #" + std::to_string(id) + "…";
}

std::string awaitingReplyText(size_t fileCount, long long id) {
  return std::to_string(fileCount) + " 个文件已全部发出，等待程序 #" + std::to_string(id) + " 的服务器确认…";
}

std::string successText(long long count, long long id) {
  return "归档成功：已上传 " + std::to_string(count) + " 个文件到程序 #" + std::to_string(id);
}

std::string failureText(const std::string& description) { return "上传失败：" + description; }

namespace {
std::string quotedName(const std::filesystem::path& p) { return "“" + escapeControls(p.filename().string()) + "”"; }
}  // namespace

UploadOutcome judgeUpload(const std::vector<std::filesystem::path>& sent, std::optional<long long> filedCount,
                          const std::vector<std::filesystem::path>& changedAfterReading, long long id) {
  UploadOutcome out;
  const auto total = static_cast<long long>(sent.size());
  const std::string proc = "程序 #" + std::to_string(id);
  // An unreadable count keeps every file, since nothing says which ones were filed.
  if (!filedCount) {
    out.kept = sent;
    out.status = "服务器收下了上传，但回复里的归档数量无法识别，不能确认归档了哪些文件；文件都没有移动，请到" + proc +
                 " 核对后再决定是否重传";
    return out;
  }
  const long long count = *filedCount;
  // A count below the number sent also keeps every file, and a negative count is shown as 0; a
  // count equal to or above the total moves on to the per-file check.
  if (count < total) {
    out.kept = sent;
    out.status = "部分归档：服务器只确认了 " + std::to_string(std::max(count, 0LL)) + "/" + std::to_string(total) +
                 " 个文件，未说明是哪些；文件都没有移动，请到" + proc + " 核对后再决定是否重传";
    return out;
  }
  for (const auto& f : sent) {
    // Each file is filed unless its path exactly equals one of the changed paths.
    bool changed = std::find(changedAfterReading.begin(), changedAfterReading.end(), f) != changedAfterReading.end();
    (changed ? out.kept : out.filed).push_back(f);
  }
  if (out.kept.empty()) {
    out.complete = true;
    out.status = successText(count, id);
    return out;
  }
  // The message names the first kept file and, when more than one was kept, adds the total; e.g.
  // three kept files give "“a.pdf”等 3 个文件".
  std::string who = quotedName(out.kept.front());
  if (out.kept.size() > 1) who += "等 " + std::to_string(out.kept.size()) + " 个文件";
  out.status = who + "在上传过程中有改动：" + proc + " 收到的是改动前的版本，它没有移动；点「重新上传」再传一次";
  return out;
}

std::string progressText(const UploadProgress::Snapshot& p) {
  return "已传 " + std::to_string(p.filesDone) + "/" + std::to_string(p.filesTotal) + " 个文件 · " +
         byteCountText(static_cast<long long>(p.bytesSent)) + " / " + byteCountText(static_cast<long long>(p.bytesTotal));
}

double progressFraction(const UploadProgress::Snapshot& p) {
  double f = 0;
  // Bytes come first; the file count is used only when there is no byte total, and with neither
  // the share stays 0. The clamp keeps it within 0 to 1; e.g. 3 MB sent of 12 MB gives 0.25.
  if (p.bytesTotal > 0) f = static_cast<double>(p.bytesSent) / static_cast<double>(p.bytesTotal);
  else if (p.filesTotal > 0) f = static_cast<double>(p.filesDone) / static_cast<double>(p.filesTotal);
  return std::clamp(f, 0.0, 1.0);
}

std::string lookingUpText(long long id) { return "正在查询程序 #" + std::to_string(id) + "…"; }

std::string lookupText(long long id, const ProceedingLookup& found) {
  const std::string proc = "程序 #" + std::to_string(id);
  switch (found.kind) {
    case ProceedingLookup::Kind::known: {
      if (found.name.empty() && found.client.empty()) return proc + "：服务器上有此程序（未给出名称）";
      // A known proceeding shows its name, or its client when there is no name, and appends the
      // client after the name when it has both.
      std::string text = proc + "：" + (found.name.empty() ? found.client : found.name);
      if (!found.name.empty() && !found.client.empty()) text += " · " + found.client;
      return text;
    }
    case ProceedingLookup::Kind::unknown:
      return "未找到" + proc + "，请核对程序 ID";
    // unchecked leaves the switch and falls through to the reason text below, which any other kind
    // value also reaches.
    case ProceedingLookup::Kind::unchecked:
      break;
  }
  return "无法确认" + proc + "：" + found.reason;
}

std::string refusedText(const std::vector<std::pair<std::filesystem::path, std::string>>& refused) {
  if (refused.empty()) return {};
  if (refused.size() == 1) return "未加入" + quotedName(refused[0].first) + "：" + refused[0].second;
  // At most three names are listed, joined by the enumeration comma, with 等 appended when more
  // were refused; a single refusal instead gets its own reason.
  constexpr size_t kNamed = 3;
  std::string names;
  for (size_t i = 0; i < refused.size() && i < kNamed; ++i) names += (i ? "、" : "") + quotedName(refused[i].first);
  if (refused.size() > kNamed) names += "等";
  return "未加入 " + std::to_string(refused.size()) + " 项（符号链接、文件夹等不是普通文件的，或无法读取的）：" + names;
}

std::string sourceSubtitle(const std::vector<FileSource>& listed, const std::string& inboxLabel) {
  if (listed.empty()) return kIdleSubtitle;
  // A small vector keeps the sources in the order first seen; e.g. opened, dropped, opened gives
  // opened 2, then dropped 1.
  std::vector<std::pair<FileSource, size_t>> counts;
  for (FileSource s : listed) {
    auto it = std::find_if(counts.begin(), counts.end(), [s](const auto& c) { return c.first == s; });
    if (it == counts.end()) counts.emplace_back(s, 1);
    else ++it->second;
  }
  std::string text;
  for (const auto& [source, n] : counts) {
    std::string from;
    switch (source) {
      case FileSource::opened: from = "用墨衡台打开的"; break;
      // An empty inbox label falls back to the generic hot-folder wording.
      case FileSource::inbox: from = (inboxLabel.empty() ? std::string("来自热文件夹") : inboxLabel) + "的"; break;
      case FileSource::dropped: from = "拖入本窗口的"; break;
      case FileSource::picked: from = "选择添加的"; break;
      case FileSource::scanned: from = "从扫描仪扫描的"; break;
      case FileSource::pasted: from = "从剪贴板粘贴的"; break;
    }
    text += (text.empty() ? "" : "，") + from + " " + std::to_string(n) + " 个文件";
  }
  return text;
}

}  // namespace quorvel::QuickArchiveRules
