#pragma once
// Which proceedings the quick-archive window offers, how its filter narrows them and
// which proceeding an upload goes to. Pure, so it is tested headless.
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/NativeRequests.h"
#include "core/Recents.h"
#include "core/Todo.h"

namespace quorvel {

struct QuickArchiveTarget {
  long long id = 0;
  std::string title;
  std::string subtitle;
  bool operator==(const QuickArchiveTarget&) const = default;
};

namespace QuickArchiveRules {

// The proceeding a page path shows ("/proceeding/123/detail" → 123), absent otherwise.
std::optional<long long> currentProceedingID(const std::string& activePath);

struct TargetList {
  std::vector<QuickArchiveTarget> targets;  // the selected one first, then largest id first
  long long selectedProcID = 0;             // 0: none
};

// The current page first, then the recent proceedings, then the deadlines; the first
// source that names an id wins. `activeTabTitle` is absent when no tab is active. The
// selected target leads the list, so it is in sight however many there are. A target
// the user chose by hand (`byHand`) stays listed and selected wherever the main window
// goes; only the page the main window shows is called the current one.
TargetList buildTargets(const std::string& activePath, const std::optional<std::string>& activeTabTitle,
                        const std::vector<RecentItem>& recents, const Deadlines& deadlines,
                        const std::optional<QuickArchiveTarget>& byHand = std::nullopt);
inline constexpr const char* kCurrentSubtitle = "当前正在查看的程序";
inline constexpr const char* kChosenSubtitle = "已选择的程序";

// Targets whose title, subtitle or id contain the trimmed filter (any case).
std::vector<QuickArchiveTarget> filteredTargets(const std::vector<QuickArchiveTarget>& targets,
                                                const std::string& filterText);

// A manual id (spaces and tabs trimmed, optional sign) above 0 wins over the selection.
long long effectiveProcID(const std::string& manualProcID, long long selectedProcID);

// A whole decimal integer with an optional sign; absent for anything else or overflow.
std::optional<long long> parseDecimal(const std::string& text);

// Status texts of an upload.
std::string uploadingText(size_t fileCount, long long id);
// Every file went out and the service has not answered yet.
std::string awaitingReplyText(size_t fileCount, long long id);
std::string successText(long long count, long long id);
std::string failureText(const std::string& description);
// What follows an upload the service accepted, from what it says it filed and the
// files that changed after they were read. A count short of the files sent is a
// partial failure: the reply does not say which were filed, so none counts as filed
// and all stay listed; so is a count the reply gave but that could not be read (absent). A file that changed after it was read stays listed too (the
// service has its earlier version); the others are filed.
struct UploadOutcome {
  std::vector<std::filesystem::path> filed;  // may leave the inbox
  std::vector<std::filesystem::path> kept;   // stay listed for another upload
  std::string status;
  bool complete = false;  // every file filed as it is: the window closes on the proceeding
};
UploadOutcome judgeUpload(const std::vector<std::filesystem::path>& sent, std::optional<long long> filedCount,
                          const std::vector<std::filesystem::path>& changedAfterReading, long long id);

// The status of files that were not listed, each with why (notRegularFileReason).
std::string refusedText(const std::vector<std::pair<std::filesystem::path, std::string>>& refused);

// How far an upload is: "已传 3/12 个文件 · 1.2 MB / 5.0 MB", and its share of the
// bytes (of the files when there are no bytes) from 0 to 1.
std::string progressText(const UploadProgress::Snapshot& progress);
double progressFraction(const UploadProgress::Snapshot& progress);

// While an upload runs, files are neither added nor removed and the target stays:
// what it sends is what the list shows.
inline constexpr const char* kBusyRefusal = "正在上传，上传结束前不能增删文件或更换目标程序";

// What the window says of a typed proceeding id: while the service is asked, and its answer.
std::string lookingUpText(long long id);
std::string lookupText(long long id, const ProceedingLookup& found);

// Where a listed file came from.
enum class FileSource { opened, inbox, dropped, picked, scanned, pasted };
// The subtitle: each source of the listed files with its count, in the order the
// sources were first listed ("用墨衡台打开的 10 个文件，拖入本窗口的 2 个文件");
// `inboxLabel` names the inbox ("来自热文件夹「收件箱」"). No files: kIdleSubtitle.
std::string sourceSubtitle(const std::vector<FileSource>& listed, const std::string& inboxLabel);
inline constexpr const char* kIdleSubtitle = "拖拽文件或扫描文稿直传卷宗";

inline constexpr const char* kIdleStatus = "文件将上传到目标程序的「00_手头材料」目录";
// The footer before an upload: where the files go, by the chosen target's whole title
// (a typed id by its number); kIdleStatus while there is none.
std::string destinationText(const std::vector<QuickArchiveTarget>& targets, long long selectedProcID,
                            const std::string& manualProcID);

}  // namespace QuickArchiveRules
}  // namespace quorvel
