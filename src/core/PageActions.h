#pragma once
// What the page bridge and the downloads of a tab ask of the features (recognition,
// courier lookup, the case volume, editing). The web layer calls it; the features
// implement it.
#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/Result.h"
#include "base/Task.h"
#include "platform/FilePlacement.h"

namespace quorvel {

// Where a tab's download goes: the engine writes into a folder of ours alone, and the
// finished file is placed from there through the one placement routine.
struct DownloadPlace {
  enum class Kind { downloadFolder, caseCopy, refused };
  Kind kind = Kind::downloadFolder;
  std::filesystem::path path;  // where it is to land (for logs and the user)
  // The destination, claimed: no other writer reaches it until this is released.
  std::shared_ptr<FilePlacement> placement;
  // caseCopy: how the file standing there is kept once the download is whole.
  FilePlacement::Backup keepOld;
  // downloadFolder: the n-th name to try (1: the name itself); nothing is replaced.
  std::function<std::string(int)> nameAt;
  // Where the engine writes: a short name in a folder of ours alone.
  std::filesystem::path engineFile;
  std::string reason;  // refused: why, as the user was told
};

class PageActions {
 public:
  virtual ~PageActions() = default;
  // "ocrimage": recognises a waybill photo given as a "data:" address.
  virtual Task<nlohmann::json> recogniseWaybill(std::string imageDataURL) = 0;
  // "querytracking": `done` runs once on the main thread.
  virtual void queryTracking(const std::string& number, std::function<void(nlohmann::json)> done) = 0;
  virtual void reveal(const std::string& rel) = 0;
  virtual void edit(const std::string& rel) = 0;
  virtual void preview(const std::string& rel) = 0;
  // The page's folderRelPath when it was text, or the evaluation error.
  virtual void openProceedingFolder(const std::optional<std::string>& value,
                                    const std::optional<std::string>& error) = 0;
  // Where a tab's download named `name` goes: the case file `rel` ("?path=rel") at its
  // place in the local case-file copy, else the download folder. Decided off the main
  // thread; a refusal has been told to the user.
  virtual Task<DownloadPlace> downloadDestination(std::optional<std::string> rel, std::string name) = 0;
  // Puts the engine's finished file at its place (off the main thread): the path it
  // took, or why not (told to the user). Only after this is the download done.
  virtual Task<Result<std::filesystem::path>> finishDownload(std::shared_ptr<DownloadPlace> place) = 0;
  // A failed or cancelled download: only our own partial file goes.
  virtual void discardDownload(std::shared_ptr<DownloadPlace> place) = 0;
};

}  // namespace quorvel
