/*
 * Turns the mirror sheet's state into plain values. mirrorDetailBar gives the header bar's summary
 * and which buttons are enabled. mirrorDetailRows flattens the folder card and, when there are
 * differences, the difference card into one row list. Each row carries the card-position flags set
 * here, so the view can draw a card's edges from a single row. mirrorDetailRowKey folds every
 * shown field into one string, so equal keys mean identical rows, and the two folder helpers give
 * a folder row its visible and spoken names.
 */
#include "ui/model/MirrorDetailRows.h"

#include <algorithm>

#include "base/ByteCount.h"

namespace quorvel {

MirrorDetailBar mirrorDetailBar(bool contractChosen, const std::vector<MirrorFolder>& folders,
                                const std::set<std::string>& ticks, long long tickedBytes, bool busy) {
  MirrorDetailBar bar;
  bar.contractChosen = contractChosen;
  // With no contract chosen, the other fields keep their defaults: the summary stays empty and
  // every button is disabled.
  if (!contractChosen) return bar;
  // The count is of the names ticked, whether or not each is one of these folders.
  bar.summary = "已选 " + std::to_string(ticks.size()) + "/" + std::to_string(folders.size()) + " 项 · 约 " +
                byteCountText(tickedBytes);
  // Select-all needs folders to tick and caching needs at least one tick; all three buttons are
  // off while busy.
  bar.selectAllEnabled = !folders.empty() && !busy;
  bar.checkEnabled = !busy;
  bar.cacheEnabled = !busy && !ticks.empty();
  return bar;
}

std::vector<MirrorDetailRow> mirrorDetailRows(const std::vector<MirrorFolder>& folders,
                                              const std::set<std::string>& ticks,
                                              const std::vector<MirrorDiff>& diffs, bool busy,
                                              const MirrorFolderList& list) {
  using Kind = MirrorDetailRow::Kind;
  std::vector<MirrorDetailRow> rows;
  const std::size_t shownDiffs = std::min(diffs.size(), kMirrorDiffRowsShown);
  // Reserves room for the folder rows (at least the one placeholder) plus, when there are
  // differences, the head, the shown differences and a possible overflow line; e.g. 3 folders and
  // 50 differences reserve 3 + 40 + 2 = 45.
  rows.reserve(std::max<std::size_t>(folders.size(), 1) + (diffs.empty() ? 0 : shownDiffs + 2));
  if (folders.empty()) {
    MirrorDetailRow r;
    r.kind = Kind::noFiles;
    // "No files" only for a list that was read.
    switch (list.state) {
      case MirrorFolderList::State::reading: r.text = "正在读取该合同的文件清单…"; break;
      case MirrorFolderList::State::unreadable: r.text = "文件清单未能读取（" + list.reason + "），无法列出子目录"; break;
      case MirrorFolderList::State::read: r.text = "该合同暂无电子卷宗文件"; break;
    }
    rows.push_back(std::move(r));
  }
  for (const auto& f : folders) {
    MirrorDetailRow r;
    r.kind = Kind::folder;
    r.id = f.name;
    r.text = mirrorFolderTitle(f.name);
    r.count = f.count;
    r.bytes = f.bytes;
    r.checked = ticks.count(f.name) > 0;
    rows.push_back(std::move(r));
  }
  // rows cannot be empty here, because either the placeholder or at least one folder row was
  // pushed, so front() and back() are valid.
  rows.front().firstInCard = true;
  rows.back().lastInCard = true;
  if (diffs.empty()) {
    // Without differences, the folder card's last row also ends the list.
    rows.back().lastInList = true;
    return rows;
  }

  MirrorDetailRow h;
  h.kind = Kind::diffHead;
  h.text = "本地与服务器差异（" + std::to_string(diffs.size()) + "）";
  // The head counts all differences, including those past the shown limit.
  h.count = static_cast<long long>(diffs.size());
  h.enabled = !busy;
  h.firstInCard = true;
  // secondCard makes the head keep the gap below the folder card.
  h.secondCard = true;
  rows.push_back(std::move(h));
  for (std::size_t i = 0; i < shownDiffs; ++i) {
    const auto& d = diffs[i];
    MirrorDetailRow r;
    r.kind = Kind::diff;
    r.id = d.file.path;
    // A difference with a non-empty refusal is labelled as reached through a link.
    r.text = d.refusal.empty() ? d.file.rel : d.file.rel + "（经过链接，不算本地文件）";
    // The server's size, never the local one.
    r.bytes = d.file.size;
    r.diffKind = d.kind;
    rows.push_back(std::move(r));
  }
  // E.g. 55 differences give 40 difference rows, then one line counting the other 15.
  if (diffs.size() > kMirrorDiffRowsShown) {
    MirrorDetailRow more;
    more.kind = Kind::diffMore;
    more.count = static_cast<long long>(diffs.size() - kMirrorDiffRowsShown);
    more.text = "还有 " + std::to_string(more.count) + " 个差异文件未展开…";
    rows.push_back(std::move(more));
  }
  // This is the overflow line when there is one, else the last difference row, and it closes both
  // the card and the list.
  rows.back().lastInCard = true;
  rows.back().lastInList = true;
  return rows;
}

std::string mirrorDetailRowKey(const MirrorDetailRow& r) {
  std::string key;
  key.reserve(r.id.size() + r.text.size() + 32);
  // Kind and diffKind are each written as one digit character of their enum value, and the fields
  // are separated by the 0x1F unit separator.
  key += static_cast<char>('0' + static_cast<int>(r.kind));
  key += r.firstInCard ? 'F' : '-';
  key += r.lastInCard ? 'L' : '-';
  key += r.secondCard ? 'S' : '-';
  key += r.lastInList ? 'E' : '-';
  key += r.checked ? 'C' : '-';
  key += r.enabled ? 'A' : '-';
  key += static_cast<char>('0' + static_cast<int>(r.diffKind));
  key += '\x1f';
  key += r.id;
  key += '\x1f';
  key += r.text;
  key += '\x1f';
  key += std::to_string(r.count);
  key += '\x1f';
  key += std::to_string(r.bytes);
  return key;
}

std::string mirrorFolderTitle(const std::string& key) {
  // Only the root-folder key gets a fixed display name; any other key is shown as it is.
  return key == MirrorRules::kRootFolder ? "合同根目录文件" : key;
}

std::string mirrorFolderAccessibleName(const MirrorDetailRow& row) {
  return row.text + (row.checked ? "，已勾选" : "，未勾选");
}

}  // namespace quorvel
