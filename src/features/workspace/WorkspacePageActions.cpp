/*
 * Carries out the workspace page's requests by passing each to the OCR engine, tracking query,
 * local volume or edit session that it holds. Only waybill recognition does its own work, on the
 * worker pool; the download steps return the volume's tasks unchanged, so the page prepares a
 * destination and then either finishes or discards that same shared place.
 */
#include "features/workspace/WorkspacePageActions.h"

#include "features/editing/EditSession.h"
#include "features/recognition/OcrEngine.h"
#include "features/tracking/TrackingQuery.h"
#include "features/volume/LocalVolume.h"
#include "features/volume/PreviewCache.h"

namespace quorvel {

Task<nlohmann::json> WorkspacePageActions::recogniseWaybill(std::string imageDataURL) {
  // A named awaiter: GCC 12 destroys a capturing lambda temporary inside a co_await
  // operand twice.
  auto work = onWorker(workers_, [&pools = pools_, image = std::move(imageDataURL)] {
    // pools_ is captured by reference, so it must outlive the worker job; the image string is
    // moved into the job.
    return OcrEngine::analyze(pools, image);
  });
  nlohmann::json result = co_await work;
  co_return result;
}

void WorkspacePageActions::queryTracking(const std::string& number, std::function<void(nlohmann::json)> done) {
  tracking_.query(number, std::move(done));
}

void WorkspacePageActions::reveal(const std::string& rel) { volume_.reveal(rel); }
void WorkspacePageActions::edit(const std::string& rel) { editing_.openForEdit(rel); }
void WorkspacePageActions::preview(const std::string& rel) { volume_.preview(rel); }

void WorkspacePageActions::openProceedingFolder(const std::optional<std::string>& value,
                                                const std::optional<std::string>& error) {
  volume_.openCurrentProceedingFolder(value, error);
}

// No co_await or co_return appears here, so this is a plain function that returns the volume's
// task as it is.
Task<DownloadPlace> WorkspacePageActions::downloadDestination(std::optional<std::string> rel, std::string name) {
  return volume_.prepareDownload(std::move(rel), std::move(name));
}

Task<Result<std::filesystem::path>> WorkspacePageActions::finishDownload(std::shared_ptr<DownloadPlace> place) {
  return volume_.finishDownload(std::move(place));
}

// The alternative to finishDownload for a place that will not be completed.
void WorkspacePageActions::discardDownload(std::shared_ptr<DownloadPlace> place) {
  volume_.discardDownload(std::move(place));
}

}  // namespace quorvel
