/*
 * Moves case files between the service and the local mirror. A download claims its place on a
 * worker and records the local file as it stands. It then streams a GET reply into the placement's
 * temporary file and, back on a worker, replaces the local file only if it is unchanged and not
 * being edited; otherwise the server's copy is saved beside it. cacheAll and downloadDiffs run
 * many such downloads for the selected contract and its differences, then merge what they placed
 * into the folder's sync marker. uploadFile posts one file as multipart. Each coroutine first
 * takes keep_(), so the store outlives its suspensions.
 */
#include "features/mirror/MirrorTransfers.h"

#include <gio/gio.h>
#include <gio/gunixoutputstream.h>

#include <algorithm>
#include <cerrno>

#include "base/AppError.h"
#include "base/Async.h"
#include "base/ByteCount.h"
#include "base/Clock.h"
#include "base/ErrorDomains.h"
#include "base/FailureText.h"
#include "base/GLibPtr.h"
#include "base/GObjectPtr.h"
#include "base/Log.h"
#include "base/LogTags.h"
#include "core/AppConfig.h"
#include "core/Dialogs.h"
#include "core/NativeRequests.h"
#include "core/ServiceRequests.h"
#include "core/WebStore.h"
#include "features/mirror/MirrorActivity.h"
#include "features/mirror/MirrorListing.h"
#include "features/mirror/MirrorLocation.h"
#include "features/mirror/MirrorSelection.h"
#include "features/volume/CaseFileCache.h"
#include "features/volume/CasePaths.h"
#include "features/volume/LocalVolume.h"
#include "features/volume/PreviewCache.h"
#include "platform/CaseTree.h"
#include "platform/FileOps.h"
#include "platform/FilePlacement.h"
#include "platform/Http.h"
#include "platform/UserDefaults.h"

namespace quorvel {

namespace fs = std::filesystem;

namespace {

// What streamInto reports, so that fetchInto can judge the reply with downloadRefusal. A status of
// -1 means no reply was read.
struct Fetched {
  int status = -1;
  std::string contentType;
};

// GETs `url` and streams a 200 answer that is not a web page into the placement's
// temporary file, made only then. The answer is judged before anything is written.
// `session` is a copy: the session stays while the body is read.
Task<Fetched> streamInto(http::DownloadSession session, std::string url,
                         std::vector<std::pair<std::string, std::string>> headers,
                         std::shared_ptr<FilePlacement> placement) {
  // An empty result means no request could be made from `url`. It is reported with the same
  // no-address code fetchInto uses for an empty host.
  std::optional<http::HttpDownload> reply = co_await session.open(url, std::move(headers));
  if (!reply) throw AppError(errors::kMirror, errors::kMirrorNoAddress, "URL 拼装失败");
  Fetched out;
  out.status = reply->status;
  out.contentType = reply->contentType;
  int code = 0;
  // A refused reply returns before createTemporary, so no temporary file exists for it. The code
  // filled here is dropped, because fetchInto judges the same status and content type again and
  // throws with its own code.
  if (MirrorRules::downloadRefusal(out.status, out.contentType, &code)) co_return out;

  // Written through the descriptor of the folder the placement opened, never by a path.
  const int fd = placement->createTemporary();
  // A negative descriptor signals failure through errno, which is copied at once so the later
  // calls cannot overwrite it.
  if (fd < 0) {
    const int err = errno;
    throw AppError(errors::kFile, err, "无法写入 " + placement->destination().string() + "：" + FileOps::errorText(err));
  }
  // TRUE hands the descriptor to the stream, which closes it; the splice flags also close both
  // streams when the copy ends.
  GObjectPtr<GOutputStream> sink = GObjectPtr<GOutputStream>::adopt(g_unix_output_stream_new(fd, TRUE));
  GOutputStream* o = sink.get();
  GInputStream* i = reply->body.get();
  // asyncCall turns GIO's start/finish pair into an awaitable, with the start lambda and the
  // finish lambda given separately.
  auto splicing = asyncCall<gssize>(
      [o, i](GCancellable* c, GAsyncReadyCallback cb, gpointer d) {
        g_output_stream_splice_async(
            o, i, GOutputStreamSpliceFlags(G_OUTPUT_STREAM_SPLICE_CLOSE_SOURCE | G_OUTPUT_STREAM_SPLICE_CLOSE_TARGET),
            G_PRIORITY_DEFAULT, c, cb, d);
      },
      [](GObject* src, GAsyncResult* res, GError** e) {
        return g_output_stream_splice_finish(G_OUTPUT_STREAM(src), res, e);
      });
  gssize written = co_await splicing;
  // A reply that breaks off short of its declared length is no file.
  if (reply->contentLength > 0 && written != reply->contentLength) throw AppError(errors::kMirror, -1, "下载中断");
  co_return out;
}

}  // namespace

// Only stores its collaborators. In MirrorStore the activity, listing, location and selection are
// declared before transfers_, so they are built before this constructor runs.
MirrorTransfers::MirrorTransfers(const MirrorServices& services, std::shared_ptr<const MirrorWorkspace> workspace,
                                 MirrorListing& listing, MirrorLocation& location, MirrorSelection& selection,
                                 MirrorActivity& activity, MirrorKeepAlive keep)
    : services_(services),
      workspace_(std::move(workspace)),
      listing_(listing),
      location_(location),
      selection_(selection),
      activity_(activity),
      keep_(std::move(keep)) {}

// ---- native requests

Task<std::string> MirrorTransfers::siteCookieHeader() {
  // Held across the await, so the store and its workspace stay while the cookies are read.
  auto self = keep_();
  std::vector<NativeCookie> cookies;
  // Without a workspace or a web store the cookie list stays empty, and the header is built from
  // nothing.
  if (WebStore* store = workspace_ ? workspace_->webStore : nullptr) cookies = co_await store->cookies();
  co_return selectCookieHeader(cookies, AppConfig::homeURL(services_.defaults));
}

// True only when `local` lies under the mirror root, its relative path is in the editing set, and
// the same relative path under the cache root resolves to this very file, which happens when both
// roots point to one place.
bool MirrorTransfers::heldByEditSession(const fs::path& local) const {
  // The editing set names server paths; the mirror and the edit copies share one
  // place when the two roots coincide.
  std::error_code ec;
  fs::path canon = fs::weakly_canonical(local, ec);
  fs::path cacheRoot = fs::weakly_canonical(services_.volume.cache().cacheRoot(), ec);
  fs::path ourRoot = fs::weakly_canonical(location_.root(), ec);
  auto rel = canon.lexically_relative(ourRoot);
  // Example: with root /m, the path /m/a/b.doc gives "a/b.doc" and goes on, while /x/b.doc gives
  // "../x/b.doc" and returns false.
  if (rel.empty() || rel.native().rfind("..", 0) == 0) return false;
  if (!services_.volume.cache().editing().contains(rel.generic_string())) return false;
  // Example: with cache root /c and rel "a/b.doc", /c/a/b.doc must resolve to the same path as
  // `local`. If the cache lives elsewhere, the mirror file is not the edited copy.
  return fs::weakly_canonical(cacheRoot / rel, ec) == canon;
}

// Sorts a failed download. Kept-both errors go to `keptBoth` with their own message, which already
// names the file. Every other error goes to `refused` once.
void MirrorTransfers::noteUnplaced(const AppError& e, const std::string& rel, std::vector<std::string>& keptBoth,
                                   std::vector<std::string>& refused) {
  if (e.domain == errors::kMirror && e.code == errors::kMirrorKeptBoth) {
    keptBoth.push_back(e.message);
    return;
  }
  // A link or file on the way, or another writer at the file: said once for all files.
  const bool onTheWay = e.domain == errors::kFile && (e.code == ELOOP || e.code == ENOTDIR || e.code == EBUSY);
  // Any other failure is said with its file: the same one would fail again on a retry.
  const std::string text = onTheWay ? e.message : "「" + rel + "」：" + failure::shownText(e, "下载");
  // Duplicates are dropped, so ten files blocked by the same link give one line in the dialog.
  if (std::find(refused.begin(), refused.end(), text) == refused.end()) refused.push_back(text);
}

// Shows at most kShown reasons, separated by blank lines. Example: 11 reasons show the first 8 and
// then a line counting 3 more.
void MirrorTransfers::sayRefused(const std::vector<std::string>& reasons) {
  if (reasons.empty()) return;
  constexpr std::size_t kShown = 8;
  std::string text;
  for (std::size_t i = 0; i < reasons.size() && i < kShown; ++i) text += (text.empty() ? "" : "\n\n") + reasons[i];
  if (reasons.size() > kShown) text += "\n\n… 还有 " + std::to_string(reasons.size() - kShown) + " 个";
  services_.dialogs.alert("有文件没有下载到本地镜像", text + "\n\n那里原有的内容没有任何改动。", {"好"});
}

// Each note gets its own line and a full stop. There is no limit here, unlike sayRefused.
void MirrorTransfers::sayKeptBoth(const std::vector<std::string>& notes) {
  if (notes.empty()) return;
  std::string text;
  for (const auto& n : notes) text += (text.empty() ? "" : "\n") + n + "。";
  services_.dialogs.alert("本地文件已保留，两个版本都在", text + "\n\n请比对后决定保留哪一份。", {"好"});
}

// Drops the placed file's details; any error from fetchInto reaches the caller unchanged.
Task<void> MirrorTransfers::download(const std::string& serverPath, const fs::path& local) {
  Task<MirrorLocalFile> fetching = fetchInto(serverPath, local);
  co_await fetching;
}

// Returns the size and modification time of the file now in place. It throws kMirrorKeptBoth when
// the local file was edited or changed while downloading.
Task<MirrorLocalFile> MirrorTransfers::fetchInto(const std::string& serverPathArg, const fs::path& localArg) {
  auto self = keep_();
  // Copied, because the caller's references may not outlive the first suspension.
  const std::string serverPath = serverPathArg;
  const fs::path local = localArg;
  const std::string name = local.filename().string();
  // This first check refuses before any claim or network traffic.
  if (heldByEditSession(local)) {
    logLine(tags::kMirror, "正在编辑，不覆盖 " + name);
    throw AppError(errors::kMirror, 0, "文件正在编辑，没有覆盖");
  }
  // The place is reached through real folders only and claimed, off the main thread;
  // the local file as it is now: one changed by the time the download lands stays.
  struct Begun {
    std::shared_ptr<FilePlacement> placement;
    std::optional<FileStat> atStart;
    std::optional<AppError> error;
  };
  // The claims, root and path are captured by value or pointer, since the lambda runs on a worker.
  auto beginning = onWorker(services_.workers, [claims = &services_.volume.cache().claims(), root = location_.root(),
                                                local]() -> Begun {
    auto begun = FilePlacement::begin(claims, root, local, true);
    if (!begun.ok()) return {nullptr, std::nullopt, begun.error()};
    std::shared_ptr<FilePlacement> placement = std::move(begun).value();
    // atStart is the local file as found before downloading. mayReplaceLocal later compares it
    // with the file found at the moment of replacing.
    auto atStart = regularFileStat(placement->standing());
    return {std::move(placement), atStart, std::nullopt};
  });
  Begun begun = co_await beginning;
  // A failed claim ends the call before any cookie or network work.
  if (begun.error) throw *begun.error;
  // Our temporary file, if any, goes with the placement, on a worker.
  struct Drop {
    WorkerPool& workers;
    std::shared_ptr<FilePlacement>& placement;
    ~Drop() { releaseOnWorker(&workers, std::move(placement)); }
  } drop{services_.workers, begun.placement};

  // Cookies are read only after the place is claimed, so a refused place costs no request.
  std::string cookies = co_await siteCookieHeader();
  const Url home = AppConfig::homeURL(services_.defaults);
  // An empty host means no service address is configured, which gets the same code as a URL that
  // could not be opened.
  if (home.host.empty()) throw AppError(errors::kMirror, errors::kMirrorNoAddress, "URL 拼装失败");
  std::string url = MirrorRules::downloadAddress(home, serverPath);
  std::vector<std::pair<std::string, std::string>> headers{{"Cookie", cookies}, {"User-Agent", AppConfig::userAgent()}};
  Task<Fetched> transfer = streamInto(services_.downloads, url, headers, begun.placement);
  Fetched got = co_await transfer;
  int code = 0;
  // The refusal code comes from downloadRefusal; in this case streamInto wrote nothing.
  if (auto refusal = MirrorRules::downloadRefusal(got.status, got.contentType, &code))
    throw AppError(errors::kMirror, code, *refusal);
  // Checked again at the moment of replacing: a file opened for editing or changed
  // meanwhile stays, and the server's copy is kept beside it.
  const bool editing = heldByEditSession(local);
  // Taken once, so every name tried by placeNew below carries the same stamp.
  const std::string stamp = FileOps::localStamp();
  struct Placed {
    std::optional<AppError> error;
    std::optional<fs::path> keptBeside;
    bool replaced = false;
    MirrorLocalFile standing;
  };
  auto placing = onWorker(services_.workers, [p = begun.placement, atStart = begun.atStart, editing, stamp, name,
                                              keepOld = CaseFileCache(location_.root(), nullptr, {}).keepOld(name)]() {
    Placed out;
    // Replacing needs mayReplaceLocal to accept both the state at start and the state now,
    // together with the editing flag computed above.
    if (MirrorRules::mayReplaceLocal(atStart, regularFileStat(p->standing()), editing)) {
      auto kept = p->replace(keepOld);
      if (kept.ok()) {
        out.replaced = true;
        // A size is filled in only when a regular file stands there. Otherwise the returned file
        // has none, and the callers record nothing for it in their marker.
        if (auto st = p->standing(); st && S_ISREG(st->st_mode))
          out.standing = MirrorLocalFile(static_cast<long long>(st->st_size), {}, MirrorRules::mtimeNs(*st));
      } else {
        out.error = kept.error();
      }
      return out;
    }
    // The candidate names come from serverCopyName, with the shared stamp and the counter `n`.
    auto beside = p->placeNew([&](int n) { return MirrorRules::serverCopyName(name, stamp, n); }, 100);
    // A failed save beside is only logged; the text thrown below then says the server copy stayed
    // on the server.
    if (beside.ok()) out.keptBeside = beside.value();
    else logLine(tags::kMirror, "服务器版本另存失败：" + beside.error().message, LogLevel::warning);
    return out;
  });
  Placed placed = co_await placing;
  if (placed.replaced) co_return placed.standing;
  // Replacement was allowed but failed: that error goes out unchanged.
  if (placed.error) throw *placed.error;
  std::string text = "「" + name + "」在下载期间被打开编辑或改动过，本地文件没有覆盖；";
  if (placed.keptBeside) text += "服务器版本另存为「" + placed.keptBeside->filename().string() + "」";
  else text += "服务器版本没能另存，仍在服务器上";
  logLine(tags::kMirror, text, LogLevel::warning);
  // kMirrorKeptBoth sends this text to the kept-both dialog through noteUnplaced, not to the
  // refused list.
  throw AppError(errors::kMirror, errors::kMirrorKeptBoth, text);
}

// ---- caching

Task<void> MirrorTransfers::cacheAll() {
  // Downloads every ticked folder of the selected contract. It reads the manifest and asks about
  // large sizes, a mounted volume and local changes. It then fetches each file, tallies the
  // outcomes, shows the summary and writes the sync marker.
  auto self = keep_();
  auto contract = selection_.selectedContract.get();
  // Returns with nothing done when no contract is selected, the mirror is disabled, or
  // refuseSecondTransfer reports another transfer.
  if (!contract || !location_.config->enabled || activity_.refuseSecondTransfer()) co_return;
  // Marks the activity busy until the coroutine ends, on every exit.
  MirrorActivity::Running running(activity_, true);
  // Clears an earlier contract failure, so a retry does not show the old one.
  activity_.failContract(std::nullopt);
  location_.ensureRoot();
  std::optional<MirrorManifest> m;
  std::string why;
  try {
    m = co_await listing_.manifest(*contract);
  } catch (const AppError& e) {
    logLine(tags::kMirror, "缓存前读取清单失败：" + failure::logDetail(e), LogLevel::warning);
    why = failure::shownText(e, "读取清单");
  }
  // Retry::cache lets the failure shown offer this same cache run again.
  if (!m) {
    activity_.failContract(MirrorActivity::ContractFailure{"缓存失败：读取清单失败（" + why + "）",
                                                           MirrorActivity::ContractFailure::Retry::cache});
    co_return;
  }
  std::vector<MirrorFile> files;
  MirrorRules::CacheTally tally;
  // Entries the manifest names outside the contract's folder have no place here.
  tally.unplaced = static_cast<long long>(m->outside.size());
  for (const auto& f : m->files)
    if (selection_.selectedFolders->count(MirrorRules::folderKey(f.rel))) files.push_back(f);
  // With nothing ticked, no download is made and no marker is written.
  if (files.empty()) {
    activity_.say("没有勾选任何子目录");
    co_return;
  }
  long long bytes = 0;
  for (const auto& f : files) bytes += f.size;
  long long freeBytes = MirrorLocation::freeSpace(location_.root());
  if (MirrorRules::needsSizeQuestion(bytes, freeBytes)) {
    std::string title = "这次缓存比较大";
    std::string text = MirrorRules::sizeQuestion(m->proc.name, selection_.selectedFolders->size(), selection_.folders->size(), files.size(),
                                                 bytes, freeBytes);
    std::vector<std::string> buttons{"继续缓存", "取消"};
    Task<int> question = ask(services_.dialogs, title, text, buttons);
    int a = co_await question;
    // Any answer but the first button (continue) cancels.
    if (a != 0) {
      activity_.say("已取消（没有下载）");
      co_return;
    }
  }
  auto mode = location_.accessMode();
  // When the volume is mounted, only the second button goes on.
  if (mode.mounted) {
    std::string title = "卷宗盘已挂载，不需要缓存";
    std::string text = "你已经能直接在文件管理器里访问卷宗盘（" + mode.root.string() +
                       "）。\n缓存只在没网、或要带走卷宗时才有意义。\n\n还是要复制一份到本地镜像目录（" +
                       location_.root().string() + "）吗？";
    std::vector<std::string> buttons{"不用了", "仍要缓存一份"};
    Task<int> question = ask(services_.dialogs, title, text, buttons);
    int a = co_await question;
    if (a != 1) {
      activity_.say("卷宗盘已挂载，直接打开即可");
      co_return;
    }
  }
  // Local copies changed since the mirror placed them are replaced only when the user says so.
  struct Found {
    MirrorPlacedFiles placed;
    std::vector<std::string> changed;
  };
  // On a worker, files are marked changed only when the mirror had placed them before, a local
  // copy exists, it no longer matches the server, and changedKind calls the change local.
  auto finding = onWorker(services_.workers, [root = location_.root(), files, folder = m->folder] {
    Found out{MirrorLocation::placedFiles(root, folder), {}};
    for (const auto& f : files) {
      auto place = CasePaths::mapUnder(root, f.path);
      if (!place || !out.placed.count(f.rel)) continue;
      const MirrorLocalFile there = MirrorLocation::localFile(root, *place);
      if (there.size && !MirrorRules::matchesServer(f, there, out.placed) &&
          MirrorRules::isLocalChange(MirrorRules::changedKind(f, there, out.placed)))
        out.changed.push_back(f.rel);
    }
    return out;
  });
  const Found found = co_await finding;
  std::set<std::string> keepLocal;
  if (!found.changed.empty()) {
    Task<bool> asking = mayReplaceLocalChanges(found.changed);
    // Answering "keep" puts every changed file in keepLocal; the loop then skips them.
    if (!co_await asking) keepLocal.insert(found.changed.begin(), found.changed.end());
  }
  activity_.startCount(static_cast<int>(files.size()));
  int downloaded = 0;
  std::vector<std::string> keptBoth, refused;
  MirrorPlacedFiles placedNow;
  // Each file ends in one outcome, checked in this order: unmappable, already matching, kept
  // local, reached through a link, being edited, then downloaded or failed.
  for (const auto& f : files) {
    int n = activity_.countOne();
    activity_.say("下载 " + std::to_string(n) + "/" + std::to_string(files.size()) + "：" + f.rel);
    auto local = location_.localURL(f);
    if (!local) {
      ++tally.unplaced;
      logLine(tags::kMirror, "路径无法放到本地，跳过 " + f.rel, LogLevel::warning);
      continue;
    }
    auto placed = [&] {
      ++tally.placed;
      tally.placedBytes += f.size;
    };
    const MirrorLocalFile there = MirrorLocation::localFile(location_.root(), *local);
    // A matching file is not downloaded again. It enters placedNow only if the marker lacks it, so
    // files that already matched get recorded too.
    if (MirrorRules::matchesServer(f, there, found.placed)) {
      if (!found.placed.count(f.rel)) placedNow[f.rel] = MirrorPlaced{f.size, f.mtime, *there.size, there.mtimeNs};
      placed();
      continue;
    }
    if (keepLocal.count(f.rel)) {
      ++tally.localKept;
      logLine(tags::kMirror, "本地有改动，保留本地文件 " + f.rel);
      continue;
    }
    // A file reached through a link is not the case file: nothing is written there.
    if (!there.refusal.empty()) {
      ++tally.blocked;
      if (std::find(refused.begin(), refused.end(), there.refusal) == refused.end()) refused.push_back(there.refusal);
      logLine(tags::kMirror, "经过链接，不算本地文件 " + f.rel + "：" + there.refusal, LogLevel::warning);
      continue;
    }
    if (heldByEditSession(*local)) {
      ++tally.editing;
      logLine(tags::kMirror, "正在编辑，跳过 " + f.rel);
      continue;
    }
    try {
      Task<MirrorLocalFile> fetching = fetchInto(f.path, *local);
      const MirrorLocalFile now = co_await fetching;
      if (now.size) placedNow[f.rel] = MirrorPlaced{f.size, f.mtime, *now.size, now.mtimeNs};
      ++downloaded;
      placed();
    } catch (const AppError& e) {
      // unretryable names the tally field for a lasting failure; anything else counts as failed.
      // Example: a lasting code adds to that field and not to `failed`.
      const auto lasting = MirrorRules::unretryable(e.domain, e.code);
      ++(lasting ? tally.*lasting : tally.failed);
      noteUnplaced(e, f.rel, keptBoth, refused);
      logLine(tags::kMirror, "下载失败 " + f.rel + " : " + e.domain + " " + std::to_string(e.code) + " " + e.message,
              LogLevel::warning);
    }
  }
  sayKeptBoth(keptBoth);
  sayRefused(refused);
  activity_.say(MirrorRules::cacheSummary(tally));
  // Only the failed and blocked tallies count here.
  const long long failures = tally.failed + tally.blocked;
  // The marker says when the folder was synced: not when every download failed.
  if (failures > 0 && downloaded == 0) {
    logLine(tags::kMirror, "全部下载失败，未写入同步标记", LogLevel::warning);
    co_return;
  }
  // A full run passes a fresh snapshot stamped with the clock, which marks the folder as synced
  // now.
  Task<void> marking =
      writeMarker(m->folder, std::move(placedNow), MirrorRules::snapshotJson(*m, services_.clock.now()));
  co_await marking;
}

Task<bool> MirrorTransfers::mayReplaceLocalChanges(const std::vector<std::string>& changed) {
  auto self = keep_();
  Task<int> question = ask(services_.dialogs, std::to_string(changed.size()) + " 个文件在本地有改动",
                           MirrorRules::localChangesQuestion(changed), {"保留本地文件", "覆盖本地改动"});
  // Only the second button replaces; any other answer keeps the local files.
  const bool replace = co_await question == 1;
  logLine(tags::kMirror, std::string(replace ? "覆盖" : "保留") + " " + std::to_string(changed.size()) + " 个本地改动");
  co_return replace;
}

// Fetches the files listed as differences from the last check, into the folder that check used. It
// asks once before replacing local changes, records what it placed in the marker, and checks
// again.
Task<void> MirrorTransfers::downloadDiffs() {
  auto self = keep_();
  auto list = selection_.diffs.get();
  if (list.empty() || activity_.refuseSecondTransfer()) co_return;
  MirrorActivity::Running running(activity_, true);
  // Read before any suspension, since a later check can change the folder the differences belong
  // to.
  const std::string folder = selection_.diffsFolder();
  std::vector<std::string> changed;
  for (const auto& d : list)
    if (MirrorRules::isLocalChange(d.kind)) changed.push_back(d.file.rel);
  // With no local changes among the differences, no question is asked.
  bool replaceLocal = changed.empty();
  if (!replaceLocal) {
    Task<bool> asking = mayReplaceLocalChanges(changed);
    replaceLocal = co_await asking;
  }
  activity_.startCount(static_cast<int>(list.size()));
  std::vector<std::string> keptBoth, refused;
  MirrorPlacedFiles placedNow;
  for (const auto& d : list) {
    int n = activity_.countOne();
    activity_.say("补下 " + std::to_string(n) + "/" + std::to_string(list.size()) + "：" + d.file.rel);
    if (!replaceLocal && MirrorRules::isLocalChange(d.kind)) {
      logLine(tags::kMirror, "本地有改动，保留本地文件 " + d.file.rel);
      continue;
    }
    auto local = location_.localURL(d.file);
    // A difference that cannot be mapped to a local path is skipped without a note.
    if (!local) continue;
    try {
      Task<MirrorLocalFile> fetching = fetchInto(d.file.path, *local);
      const MirrorLocalFile now = co_await fetching;
      if (now.size) placedNow[d.file.rel] = MirrorPlaced{d.file.size, d.file.mtime, *now.size, now.mtimeNs};
    } catch (const AppError& e) {
      noteUnplaced(e, d.file.rel, keptBoth, refused);
      logLine(tags::kMirror,
              "下载失败 " + d.file.rel + " : " + e.domain + " " + std::to_string(e.code) + " " + e.message,
              LogLevel::warning);
    }
  }
  sayKeptBoth(keptBoth);
  sayRefused(refused);
  // Only placed files are merged, with no snapshot, so the sync time of the folder stays as it
  // was.
  if (!folder.empty() && !placedNow.empty()) {
    Task<void> marking = writeMarker(folder, std::move(placedNow), std::nullopt);
    co_await marking;
  }
  // The new check replaces the differences with the state after these downloads.
  co_await selection_.check();
}

// Merges `placed` into the folder's marker. With `synced`, the snapshot replaces the marker's
// content; only its placed-file records carry over.
Task<void> MirrorTransfers::writeMarker(const std::string& folder, MirrorPlacedFiles placed,
                                        std::optional<std::string> synced) {
  auto self = keep_();
  auto place = MirrorLocation::markerPlace(location_.root(), folder);
  // No marker place for this folder means nothing is written.
  if (!place) co_return;
  const fs::path file = *place;
  // Read, merged, written and flushed on a worker through the placement routine: the
  // main loop does not wait for the disk.
  auto writing = onWorker(services_.workers, [root = location_.root(), folder, file, placed = std::move(placed),
                                              synced = std::move(synced)] {
    const std::string before = MirrorLocation::readMarker(root, folder);
    std::string bytes;
    if (!synced) {
      // Without a snapshot, the new records are merged into the existing marker text.
      bytes = MirrorRules::withPlacedFiles(before, placed);
    } else {
      // The files placed by earlier runs stay recorded.
      MirrorPlacedFiles files = MirrorRules::placedFilesOf(before);
      for (const auto& [rel, p] : placed) files[rel] = p;
      // Example: earlier records {a, b} and new {b, c} give {a, b, c}, with b taken from this run.
      // With no records at all, the bare snapshot is written.
      bytes = files.empty() ? *synced : MirrorRules::withPlacedFiles(*synced, files);
    }
    // Marker files go through the same placement steps, with no claims, under the marker folder.
    auto begun = FilePlacement::begin(nullptr, MirrorLocation::markerFolder(), file, true);
    std::optional<AppError> failed = begun.failure();
    if (begun.ok()) {
      FilePlacement& p = *begun.value();
      failed = p.writeTemporary(bytes).failure();
      // The file is replaced only after the temporary write succeeds. Failures are only logged:
      // the caller never sees them.
      if (!failed) failed = p.replace({}).failure();
    }
    if (failed) logLine(tags::kMirror, "同步标记写入失败：" + file.string() + "：" + failed->message, LogLevel::warning);
  });
  co_await writing;
}

// ---- upload

Task<nlohmann::json> MirrorTransfers::uploadFile(const std::string& serverPathArg, const fs::path& localArg) {
  // Sends one local file to the service's upload endpoint as a multipart POST, carrying the site
  // cookies. It returns the JSON that judgeUploadReply makes of the reply.
  auto self = keep_();
  const std::string serverPath = serverPathArg;
  const fs::path local = localArg;
  // The file is opened and measured now (a read error ends the call before
  // anything is sent) and streamed while the request goes out.
  MultipartBody body(makeBoundary("----Quorvel"));
  body.addField("path", serverPath);
  body.addFile("file", local);
  body.finish();
  std::string cookies = co_await siteCookieHeader();

  http::HttpRequest req;
  req.method = "POST";
  // The endpoint path is appended to the configured home address.
  req.url = appendingPathComponent(AppConfig::homeURL(services_.defaults), "api/desktop/upload").toString();
  req.timeoutSeconds = kTransferTimeoutSeconds;
  // The reply body is capped at the JSON reply limit.
  req.maxBodyBytes = http::kMaxJsonReplyBytes;
  req.headers.emplace_back("Cookie", cookies);
  req.headers.emplace_back("User-Agent", AppConfig::userAgent());
  // A file still being saved fails the upload instead of going up cut.
  http::HttpResponse reply = co_await sendMultipart(std::move(req), body);
  std::string text = utf8OrEmpty(reply.body);
  logLine(tags::kUpload, "HTTP " + std::to_string(reply.status) + " " + prefixCharacters(text, 200));
  // The status and body are judged together; only the first 200 characters are logged above.
  co_return MirrorRules::judgeUploadReply(reply.status, reply.body);
}

}  // namespace quorvel
