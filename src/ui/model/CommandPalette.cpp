/*
 * Builds the command palette's entries, filters them, and runs the chosen one. The entries are the
 * side pages, six fixed actions, and the account's contracts and clients. indexEntries keeps the
 * fixed entries whole, but for contracts and clients it keeps only lowercased search keys, joined
 * into one string with end offsets. filterEntries walks those keys in order and rebuilds a
 * contract or client entry only when it is kept. entries() caches the index and the filtered list
 * in the current session's Lists; setQuery, chooseCategory, the nav signals and applyLoad drop
 * that cache before emitting entriesChanged_. load spawns readNodes in the session, and applyLoad
 * takes nodes only from a load newer than the last one applied.
 */
#include "ui/model/CommandPalette.h"

#include "base/AppError.h"
#include "base/ErrorDomains.h"
#include "base/Log.h"
#include "base/LogTags.h"
#include "base/MainQueue.h"
#include "core/BrowserModel.h"
#include "core/ShortcutText.h"
#include "ui/model/UnicodeText.h"

namespace quorvel {

namespace {

// The query's words: trimmed, lower-cased, split at the plain space only.
std::vector<std::string> queryWords(const std::string& query) {
  // Example: "  Foo  bar " trims to "foo  bar" and yields "foo" and "bar"; the empty piece between
  // the two spaces is skipped by the end > start test. A blank query yields no words, and
  // matches() then accepts every key.
  const std::string text = lowercased(trimmedWhitespace(query));
  std::vector<std::string> words;
  std::size_t start = 0;
  // Using <= rather than < lets the last piece, which ends at text.size(), be taken; start then
  // becomes size()+1 and the loop stops.
  while (start <= text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) words.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

// A plain substring test for each word, in any order: "a 合同" matches any key holding both; with no
// words every key matches.
bool matches(std::string_view folded, const std::vector<std::string>& words) {
  for (const auto& w : words)
    if (folded.find(w) == std::string::npos) return false;
  return true;
}

}  // namespace

std::string CommandPalette::rawValue(Category category) {
  switch (category) {
    case Category::all: return "全部";
    case Category::action: return "功能";
    case Category::contract: return "合同";
    case Category::client: return "客户";
  }
  // Reached only for a value outside the four named categories.
  return {};
}

std::optional<CommandPalette::Category> CommandPalette::categoryFromRawValue(std::string_view raw) {
  for (Category c : allCategories)
    if (rawValue(c) == raw) return c;
  return std::nullopt;
}

CommandPalette::Services CommandPalette::servicesOver(const std::shared_ptr<BrowserModel>& browser,
                                                      std::function<void()> showMainWindow) {
  // Each closure holds only a weak pointer and locks it per call, so the services never keep the
  // browser alive; once it is gone they return no nav items, throw from the fetch, or do nothing.
  std::weak_ptr<BrowserModel> weak = browser;
  Services s;
  s.visibleNavItems = [weak] {
    auto model = weak.lock();
    return model ? model->account().visibleNavItems() : std::vector<NavItem>{};
  };
  // With no browser, the nav signals, workers and owner are left unset.
  if (browser) {
    s.navItemsChanged = {&browser->account().navItems.changed(), &browser->account().forbiddenPaths.changed()};
    s.workers = &browser->reads().workers();
    s.owner = &browser->accountOwner();
  }
  s.fetchNodesCached = [weak](bool force) -> Task<std::string> {
    auto model = weak.lock();
    if (!model) throw AppError(errors::kQuorvel, errors::kNoPage, "没有打开的页面（请先登录）");
    co_return co_await model->reads().fetchNodesCached(force);
  };
  s.showMainWindow = std::move(showMainWindow);
  s.newTab = [weak](const std::string& path, const std::string& title) {
    if (auto model = weak.lock()) model->newTab(path, title);
  };
  s.loadInActive = [weak](const std::string& path) {
    if (auto model = weak.lock()) model->loadInActive(path);
  };
  return s;
}

CommandPalette::CommandPalette(Services services, Actions actions, std::function<void()> close)
    : services_(std::move(services)), actions_(std::move(actions)), close_(std::move(close)), lists_(services_.owner) {
  // By default an action runs later through the main queue rather than inside execute.
  if (!services_.later) services_.later = [](std::function<void()> fn) { postToMain(std::move(fn)); };
  // A change to the nav items or forbidden paths alters the fixed entries, so the whole index, not
  // only the filtered list, is dropped before listeners are told.
  for (auto* signal : services_.navItemsChanged)
    navConnections_.emplace_back(signal->connect([this] {
      invalidate(true);
      entriesChanged_.emit();
    }));
  if (services_.owner) {
    // The last account's lists and reads went with its session; the next one's are shown.
    accountChanged_ = services_.owner->changed().connect([this](const AccountChange&) {
      // lists() now answers for the new session, so the loading flag follows that session's
      // running loads rather than the last account's.
      loading.setIfChanged(lists().runningLoads > 0);
      entriesChanged_.emit();
    });
    accountNow_ = services_.owner->current.changed().connect([this] {
      // Only a shown window with a signed-in account reads the nodes again when the current
      // account changes.
      if (windowShown_ && services_.owner->signedIn()) load(false);
    });
  }
}

void CommandPalette::setShown(bool shown) {
  windowShown_ = shown;
  if (shown) load(false);
}

CommandPalette::~CommandPalette() = default;

namespace {

// Example: a contract with id 42, 3 clients and 5 procs gives id "contract:42", subtitle "合同 · 3
// 位客户 · 5 个程序" and path "/contract_detail/42"; it has no action, so execute opens the path.
CommandPalette::Entry contractEntry(const MirrorNode& c) {
  const std::string id = std::to_string(c.id);
  return {"contract:" + id,
          CommandPalette::Category::contract,
          c.no,
          "合同 · " + std::to_string(c.clients) + " 位客户 · " + std::to_string(c.procs) + " 个程序",
          "doc.text",
          "/contract_detail/" + id,
          {}};
}

CommandPalette::Entry clientEntry(const MirrorClientNode& c) {
  const std::string id = std::to_string(c.id);
  const std::string procs = std::to_string(c.procs) + " 个程序";
  // A client with no contract number gets the "客户 · " subtitle instead of naming a contract.
  return {"client:" + id,
          CommandPalette::Category::client,
          c.name,
          c.contract.empty() ? "客户 · " + procs : "合同 " + c.contract + " · " + procs,
          "person.crop.circle",
          "/client_detail/" + id,
          {}};
}

}  // namespace

std::string_view CommandPalette::Indexed::key(std::size_t i) const {
  // keyEnds holds running end offsets into keys: for keys "ab" then "cde", keys is "abcde" and
  // keyEnds is {2, 5}, so key(1) starts at 2 and is 3 bytes long.
  const std::size_t start = i == 0 ? 0 : keyEnds[i - 1];
  return std::string_view(keys).substr(start, keyEnds[i] - start);
}

CommandPalette::Indexed CommandPalette::indexEntries(const std::vector<NavItem>& navItems, const Actions& actions,
                                                    const std::vector<MirrorNode>& contracts,
                                                    const std::vector<MirrorClientNode>& clients) {
  Indexed index;
  auto& fixed = index.fixed;
  // With an empty nav list the default side items are indexed instead; the 6 extra reserved slots
  // are for the actions added below.
  const auto& pages = navItems.empty() ? defaultSideItems() : navItems;
  fixed.reserve(6 + pages.size());
  for (const auto& item : pages)
    fixed.push_back(Entry{"nav:" + item.path, Category::action, item.title, item.path, item.symbol, item.path, {}});

  auto action = [&](const char* id, const char* title, const char* subtitle, const char* symbol,
                    const std::function<void()>& run) {
    fixed.push_back(Entry{id, Category::action, title, linuxShortcutText(subtitle), symbol, std::nullopt,
                          run ? run : std::function<void()>([] {})});
  };
  action("act:todo", "打开我的待办", "快捷键 ⌘⇧D", "checklist", actions.showTodo);
  action("act:desktop_cal", "打开桌面交互日历", "快捷键 ⌘⇧C · 可贴桌面 / 置顶", "calendar",
         actions.toggleDesktopCalendar);
  action("act:mirror", "打开本地卷宗镜像", "快捷键 ⌘⇧M", "externaldrive.connected.to.line.below", actions.showMirror);
  action("act:ocr", "扫描件识别（生成可搜索 PDF）", "快捷键 ⌘⇧S", "doc.viewfinder", actions.recogniseScans);
  action("act:settings", "打开客户端设置", "账号、字号、卷宗盘与缓存", "gearshape", actions.showSettings);
  action("act:volume", "在文件管理器中打开卷宗目录", "快捷键 ⌘⇧O", "folder", actions.openVolumeFolder);

  // Only the counts of contracts and clients are stored. Their entries are rebuilt from the
  // caller's vectors by position, so the index fits only the vectors it was built from.
  index.contracts = contracts.size();
  index.clients = clients.size();
  index.keyEnds.reserve(fixed.size() + contracts.size() + clients.size());
  auto addKey = [&index](const Entry& e) {
    index.keys += lowercased(e.title + " " + e.subtitle);
    index.keyEnds.push_back(static_cast<std::uint32_t>(index.keys.size()));
  };
  // Keys are appended as fixed entries, then contracts, then clients; filterEntries relies on this
  // order to map a position back to its source.
  for (const auto& e : fixed) addKey(e);
  for (const auto& c : contracts) addKey(contractEntry(c));
  for (const auto& c : clients) addKey(clientEntry(c));
  index.keys.shrink_to_fit();
  return index;
}

std::vector<CommandPalette::Entry> CommandPalette::filterEntries(const Indexed& index,
                                                                 const std::vector<MirrorNode>& contracts,
                                                                 const std::vector<MirrorClientNode>& clients,
                                                                 Category category, const std::string& query,
                                                                 std::size_t* matched) {
  const auto words = queryWords(query);
  const std::size_t firstContract = index.fixed.size();
  const std::size_t firstClient = firstContract + index.contracts;
  // Example: 12 fixed entries and 30 contracts put contracts at positions 12 to 41 and clients
  // from 42 on.
  auto categoryAt = [&](std::size_t i) {
    return i < firstContract ? index.fixed[i].category : i < firstClient ? Category::contract : Category::client;
  };
  std::vector<Entry> kept;
  std::size_t count = 0;
  for (std::size_t i = 0; i < index.size(); ++i) {
    if (category != Category::all && categoryAt(i) != category) continue;
    if (!matches(index.key(i), words)) continue;
    ++count;
    // Matches past kMaxEntries are still counted when the caller asks for the total; with no count
    // pointer, the loop stops at the first match over the cap.
    if (kept.size() < kMaxEntries) {
      if (i < firstContract) kept.push_back(index.fixed[i]);
      else if (i < firstClient) kept.push_back(contractEntry(contracts[i - firstContract]));
      else kept.push_back(clientEntry(clients[i - firstClient]));
    } else if (!matched) {
      break;
    }
  }
  if (matched) *matched = count;
  return kept;
}

std::vector<CommandPalette::Entry> CommandPalette::buildEntries(const std::vector<NavItem>& navItems,
                                                                const Actions& actions,
                                                                const std::vector<MirrorNode>& contracts,
                                                                const std::vector<MirrorClientNode>& clients,
                                                                Category category, const std::string& query) {
  // Builds a fresh index on each call and keeps no match count, unlike the cached path through
  // entries().
  return filterEntries(indexEntries(navItems, actions, contracts, clients), contracts, clients, category, query,
                       nullptr);
}

const std::vector<CommandPalette::Entry>& CommandPalette::entries() const {
  Lists& l = lists();
  // The index reads the nodes where they are: it is made again whenever they change.
  if (!l.index || l.index->contracts != l.contracts.size() || l.index->clients != l.clients.size()) {
    l.index = indexEntries(services_.visibleNavItems ? services_.visibleNavItems() : std::vector<NavItem>{}, actions_,
                           l.contracts, l.clients);
    // The filtered list came from the old index, so it is dropped too.
    l.shown.reset();
  }
  // Filtering also stores the total number of matches in l.matched, which matchCount reads.
  if (!l.shown) l.shown = filterEntries(*l.index, l.contracts, l.clients, category.get(), query.get(), &l.matched);
  return *l.shown;
}

std::size_t CommandPalette::matchCount() const {
  // Called for its side effect: it refreshes lists().matched if the filtered list was dropped.
  entries();
  return lists().matched;
}

std::string CommandPalette::countText(std::size_t shown, std::size_t matched) {
  // Example: 50 shown of 50 matched gives "共 50 项"; 50 shown of 120 matched also asks for a
  // narrower keyword.
  if (matched <= shown) return "共 " + std::to_string(shown) + " 项";
  return "显示前 " + std::to_string(shown) + " 项（共 " + std::to_string(matched) + " 项，输入关键词缩小范围）";
}

void CommandPalette::invalidate(bool base) {
  Lists& l = lists();
  // With base set, the index is dropped too, for changes to what is indexed; otherwise only the
  // filtered list is redone, for a new query or category.
  if (base) l.index.reset();
  l.shown.reset();
}

void CommandPalette::resetForOpening() {
  invalidate(true);
  // The pill before the query: an observer of the query may read the entries at once,
  // and must find the whole list, not the last pill's.
  category.setIfChanged(Category::all);
  selectedIndex.set(0);
  query.setIfChanged("");
  // Observers of the category or query may have read entries() under the old query and cached that
  // list, so it is dropped again now that both are final.
  invalidate(false);
  entriesChanged_.emit();
}

void CommandPalette::setQuery(const std::string& text) {
  query.set(text);
  invalidate(false);
  // The selection goes back to the first row. It is set after the cache is dropped, so an observer
  // of it reads the new list.
  selectedIndex.set(0);
  entriesChanged_.emit();
}

void CommandPalette::chooseCategory(Category c) {
  category.set(c);
  invalidate(false);
  selectedIndex.set(0);
  entriesChanged_.emit();
}

void CommandPalette::selectNext() {
  const int count = static_cast<int>(entries().size());
  if (count == 0) return;
  // Wraps around: with 3 entries, index 2 goes to 0.
  selectedIndex.set((selectedIndex.get() + 1) % count);
}

void CommandPalette::selectPrevious() {
  const int count = static_cast<int>(entries().size());
  if (count == 0) return;
  // Adding count keeps the sum non-negative before the modulo: from 0 with 3 entries, (0 + 3 - 1)
  // % 3 = 2.
  selectedIndex.set((selectedIndex.get() + count - 1) % count);
}

std::optional<std::size_t> CommandPalette::badgeCount(Category c) const {
  std::size_t n = 0;
  if (c == Category::contract) n = lists().contracts.size();
  else if (c == Category::client) n = lists().clients.size();
  // Only the contract and client pills get a badge, and neither gets one while its list is empty.
  return n > 0 ? std::optional<std::size_t>(n) : std::nullopt;
}

void CommandPalette::openSelected(bool newTab) {
  const auto& list = entries();
  const int index = selectedIndex.get();
  // selectedIndex may not fit the current list; an index out of range does nothing.
  if (index < 0 || index >= static_cast<int>(list.size())) return;
  execute(list[static_cast<std::size_t>(index)], newTab);
}

void CommandPalette::execute(const Entry& chosen, bool newTab) {
  // A copy: the rows it may come from are rebuilt when the window closes or reopens.
  const Entry entry = chosen;
  // Closed first, so an action's own window or panel comes up over the workspace.
  closeWindow();
  // An action is handed to services_.later (by default the main queue) rather than run here.
  if (entry.action) return services_.later(entry.action);
  // An entry with neither an action nor a path does nothing beyond closing the window.
  if (!entry.path) return;
  if (services_.showMainWindow) services_.showMainWindow();
  if (newTab) {
    if (services_.newTab) services_.newTab(*entry.path, entry.title);
  } else if (services_.loadInActive) {
    services_.loadInActive(*entry.path);
  }
}

void CommandPalette::closeWindow() {
  if (close_) close_();
}

std::string CommandPalette::loadFailureText(const std::optional<AppError>& failure) {
  // When there is no failure, the text is empty.
  return failure ? kLoadFailurePrefix + describe(*failure) : std::string();
}

namespace {

// One read of the nodes; it keeps nothing of the palette, and hands what it found to
// `done`.
Task<void> readNodes(std::function<Task<std::string>(bool force)> fetchNodes, WorkerPool* workers, bool force,
                     std::function<void(std::optional<MirrorNodes>, std::optional<AppError>)> done) {
  std::optional<MirrorNodes> nodes;
  std::optional<AppError> failure;
  try {
    auto fetch = fetchNodes(force);
    std::string bytes = co_await fetch;
    if (workers) {
      auto decoding = decodeOffMain(*workers, std::move(bytes), decodeMirrorNodes);
      nodes = co_await decoding;
    } else {
      nodes = decodeMirrorNodes(bytes);
    }
    // Bytes that do not decode as nodes count as a failure, so done receives exactly one of nodes
    // or failure.
    if (!nodes) failure = AppError(errors::kQuorvel, errors::kPageReadFailed, "服务器回复不是合同与客户列表");
  } catch (...) {
    // Any exception, whether from the fetch or the decode, becomes an AppError for done.
    failure = asAppError(std::current_exception());
  }
  done(std::move(nodes), std::move(failure));
}

}  // namespace

void CommandPalette::load(bool force) {
  Lists& l = lists();
  // Loads are numbered per session, so applyLoad can tell a late, older reply from a newer one.
  const unsigned long load = ++l.loadsStarted;
  ++l.runningLoads;
  loading.setIfChanged(true);
  // In the session it was started for: it ends with it, so its reply reaches that
  // session's lists or none.
  lists_.session().spawn(readNodes(services_.fetchNodesCached, services_.workers, force,
                                   scope_.guard([this, load](std::optional<MirrorNodes> nodes,
                                                             std::optional<AppError> failure) {
                                     // The number captured here is what applyLoad compares with
                                     // the last applied load.
                                     applyLoad(load, std::move(nodes), std::move(failure));
                                   })));
}

void CommandPalette::applyLoad(unsigned long load, std::optional<MirrorNodes> nodes, std::optional<AppError> failure) {
  Lists& l = lists();
  // Example: loads 1 and 2 run and 2 returns first, so appliedLoad becomes 2 and the late reply of
  // 1 is ignored. A failure does not advance appliedLoad, so a later success from an older load
  // can still apply.
  if (load > l.appliedLoad) {
    if (nodes) {
      l.appliedLoad = load;
      l.contracts = std::move(nodes->contracts);
      l.clients = std::move(nodes->clients);
      l.loadFailure.reset();
      // New nodes change what is indexed even when the counts stay the same, so the full index is
      // dropped.
      invalidate(true);
    } else {
      // Said in the window and the log: an empty list is never passed off as a firm
      // without contracts.
      logLine(tags::kPalette, loadFailureText(failure), LogLevel::warning);
      // The previous contracts and clients stay; only the failure is recorded beside them.
      l.loadFailure = std::move(failure);
    }
    entriesChanged_.emit();
  }
  // Every reply, applied or not, ends one running load; loading turns false only when none remain.
  if (--l.runningLoads == 0) loading.set(false);
}

}  // namespace quorvel
