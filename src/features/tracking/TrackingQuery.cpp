/*
 * Looks a courier number up by capturing the search page off screen, with kPreScript pressing the
 * page's query control, and then judging the page text. An outcome judged "ok" gains evidence and
 * completes directly: the PNG is embedded as base64 and saved with a JSON record in the download
 * folder, with the saving done on the worker pool when one was given. Every other outcome goes
 * through handOver. Diagnostic runs without the drill answer at once; otherwise a later main-loop
 * turn passes the outcome to the manual confirmer, or answers as judged when no confirmer is set.
 * scope_ ties the later steps to this object's lifetime.
 */
#include "features/tracking/TrackingQuery.h"

#include <glib.h>

#include <chrono>
#include <memory>

#include "base/ErrorDomains.h"
#include "base/Log.h"
#include "base/Result.h"
#include "base/WorkerPool.h"
#include "base/LogTags.h"
#include "base/MainQueue.h"
#include "core/AppConfig.h"
#include "platform/NewFile.h"
#include "platform/UserDefaults.h"
#include "web/OffscreenCapture.h"

namespace quorvel {
namespace fs = std::filesystem;
namespace {

// Presses the page's own "查询" control when it shows one near the top.
constexpr const char* kPreScript =
    "(function(){\n"
    "  try {\n"
    "    var nodes = Array.prototype.slice.call(document.querySelectorAll('a,button,div,span'));\n"
    "    for (var i = 0; i < nodes.length; i++) {\n"
    "      var e = nodes[i];\n"
    "      if (!e.offsetParent) continue;\n"
    "      var t = (e.textContent || '').trim();\n"
    "      if (t === '查询' && e.getBoundingClientRect().top < 600) {\n"
    "        e.click();\n"
    "        return 'clicked:' + t;\n"
    "      }\n"
    "    }\n"
    "    return 'no-button';\n"
    "  } catch(e) { return 'err:' + e.message; }\n"
    "})();";

}  // namespace

// A null `workers` makes withEvidence write the evidence on the calling thread.
TrackingQuery::TrackingQuery(const UserDefaults& defaults, bool diagnostic, bool drill, WorkerPool* workers)
    : defaults_(defaults), diagnostic_(diagnostic), drill_(drill), workers_(workers) {}

TrackingQuery::~TrackingQuery() = default;

void TrackingQuery::handOver(const std::string& number, const std::string& url, nlohmann::json outcome,
                             Completion done) {
  // Answers synchronously, inside the capture callback, without any main-loop turn.
  if (diagnostic_ && !drill_) {
    done(std::move(outcome));
    return;
  }
  postToMain(scope_.guard([this, number, url, outcome = std::move(outcome), done = std::move(done)] {
    // The confirmer is read when the posted step runs, so one set after the query still gets this
    // page.
    if (!confirmer_) {
      logLine(tags::kTrack, "人工核对窗口暂不可用，按自动判断回复 " + number);
      done(outcome);
      return;
    }
    confirmer_(number, url, outcome, done);
  }));
}

std::string TrackingQuery::searchBase() const {
  // An absent or empty setting both fall back to the public search host.
  if (auto v = defaults_.string(kSearchBaseKey); v && !v->empty()) return *v;
  return TrackingJudge::kDefaultSearchBase;
}

// The file name is built from the number and the current time. The JSON record takes the PNG's
// name with a .json extension, e.g. X.png and X.json.
std::optional<fs::path> TrackingQuery::saveLocal(const std::string& png, const std::string& number,
                                                 const std::string& source) {
  auto now = std::chrono::system_clock::now();
  // Two lookups in one second, or a file planted under the name, keep what is there:
  // the new evidence takes a name of its own and is never written through a link.
  auto image = NewFile::write(AppConfig::downloadDir() / TrackingJudge::evidenceFileName(number, now), png);
  // Without the PNG no record is written, and the outcome gets no "shotPath".
  if (!image.ok()) {
    logLine(tags::kTrack, "本地留存失败 " + describe(image.error()), LogLevel::warning);
    return std::nullopt;  // no path for a file that is not there
  }
  fs::path file = image.value();
  fs::path record = file;
  record.replace_extension("json");
  // The record names the image by its file name only, not its full path.
  auto json = NewFile::write(record, TrackingJudge::recordJson(number, source, file.filename().string(), now));
  if (!json.ok()) {
    logLine(tags::kTrack, "本地留存失败 " + describe(json.error()), LogLevel::warning);
    // The PNG exists, so its path is still returned even though the record failed.
    return file;
  }
  logLine(tags::kTrack, "截图已存 " + file.string());
  return file;
}

void TrackingQuery::attachEvidence(nlohmann::json& outcome, GdkTexture* image, const std::string& number,
                                   const std::string& source) {
  auto png = OffscreenCapture::pngData(image);
  // With no PNG data the outcome is left exactly as it was.
  if (!png) return;
  // g_base64_encode returns a newly allocated string, freed once it has been copied into the JSON.
  gchar* b64 = g_base64_encode(reinterpret_cast<const guchar*>(png->data()), png->size());
  outcome["shotBase64"] = std::string("data:image/png;base64,") + b64;
  g_free(b64);
  if (auto path = saveLocal(*png, number, source)) outcome["shotPath"] = path->string();
}

// With workers, only the disk write moves off this thread; the base64 encoding happens here,
// before the await.
Task<nlohmann::json> TrackingQuery::withEvidence(WorkerPool* workers, nlohmann::json outcome,
                                                 GObjectPtr<GdkTexture> image, std::string number,
                                                 std::string source) {
  if (!workers) {
    attachEvidence(outcome, image.get(), number, source);
    co_return outcome;
  }
  auto png = OffscreenCapture::pngData(image.get());
  if (!png) co_return outcome;
  gchar* b64 = g_base64_encode(reinterpret_cast<const guchar*>(png->data()), png->size());
  outcome["shotBase64"] = std::string("data:image/png;base64,") + b64;
  g_free(b64);
  // The PNG bytes are moved into the task and the strings copied, so nothing on this frame is
  // referenced from the worker.
  auto saving = onWorker(*workers, [png = std::move(*png), number, source] { return saveLocal(png, number, source); });
  std::optional<fs::path> path = co_await saving;
  if (path) outcome["shotPath"] = path->string();
  co_return outcome;
}

void TrackingQuery::query(const std::string& rawNumber, Completion completion) {
  // A null completion is dropped at once, with no capture started.
  if (!completion) return;
  std::string number = TrackingJudge::trimmedNumber(rawNumber);
  // A number that is empty after trimming, or that cannot be put into an address, is answered
  // "unknown" at once, before any page is loaded.
  if (number.empty()) {
    completion(nlohmann::json{{"status", "unknown"}, {"msg", "单号为空"}});
    return;
  }
  auto url = TrackingJudge::searchAddress(searchBase(), number);
  if (!url) {
    completion(nlohmann::json{{"status", "unknown"}, {"msg", "单号无法编码"}});
    return;
  }
  captures_.capture(
      *url, TrackingJudge::kSettleSeconds, TrackingJudge::kTimeoutSeconds, std::string(kPreScript),
      [this, number, url = *url, completion = std::move(completion)](GObjectPtr<GdkTexture> image, std::string text) {
        // These fields are set after judging, so they replace any keys of the same name that the
        // judge produced.
        nlohmann::json outcome = TrackingJudge::judge(text, number);
        outcome["tracking_no"] = number;
        outcome["source"] = TrackingJudge::kSourceName;
        outcome["sourceUrl"] = url;
        // Only an "ok" outcome skips the manual confirmer and gains evidence.
        if (outcome["status"] == "ok") {
          logLine(tags::kTrack, "自动查到签收 " + number);
          // The coroutine lambda captures nothing and takes its arguments by value, so they live
          // in the coroutine frame. A capturing lambda's state would die with the temporary lambda
          // while the coroutine was still suspended.
          scope_.spawn([](WorkerPool* workers, nlohmann::json found, GObjectPtr<GdkTexture> shot, std::string no,
                          Completion done) -> Task<void> {
            nlohmann::json full = co_await withEvidence(workers, std::move(found), std::move(shot), no,
                                                        TrackingJudge::kSourceName);
            done(std::move(full));
          }(workers_, std::move(outcome), std::move(image), number, completion));
          return;
        }
        // Every status other than "ok" is passed on with the page's address for a person to check.
        handOver(number, url, std::move(outcome), completion);
      });
}

}  // namespace quorvel
