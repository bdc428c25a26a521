#include "features/calendar/CalendarFailureText.h"

#include <array>
#include <string_view>

#include "base/ErrorDomains.h"

namespace quorvel {
namespace {

constexpr std::string_view kWhatToDo = "请确认本机日历服务（Evolution 数据服务）正在运行，稍后点「立即同步」重试";

// Domains whose messages we write ourselves, in Chinese.
bool ownDomain(const std::string& domain) {
  static constexpr std::array<const char*, 19> kOwn = {
      errors::kQuorvel, errors::kQuickArchive, errors::kAppleCal, errors::kUpdate,   errors::kForm,
      errors::kHttp,    errors::kSearchIndex,  errors::kFile,     errors::kRender,   errors::kMirror,
      errors::kUpload,  errors::kAuth,         errors::kHotKeys,  errors::kScan,     errors::kScreenCapture,
      errors::kOcr,     errors::kPdf,          errors::kEngines,  errors::kCalendarService};
  for (const char* own : kOwn)
    if (domain == own) return true;
  return false;
}

// A message not of our writing: a library's GError, or an exception's own text (ours
// are AppErrors with a domain of our own).
bool foreign(const AppError& error) { return !ownDomain(error.domain); }

}  // namespace

std::string calendarFailureText(const AppError& error) {
  if (error.domain == errors::kCalendarService) return describe(error) + "。" + std::string(kWhatToDo);
  if (foreign(error)) return "本机日历服务出错，操作未完成。" + std::string(kWhatToDo);
  return describe(error);
}

std::string calendarFailureText(std::exception_ptr error) { return calendarFailureText(asAppError(error)); }

std::string calendarFailureLog(const AppError& error) {
  std::string line = calendarFailureText(error);
  if (foreign(error))
    line += "（" + error.domain + " " + std::to_string(error.code) + "：" + describe(error) + "）";
  return line;
}

}  // namespace quorvel
