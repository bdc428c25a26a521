// Counting and cutting user-perceived characters: exact on combining marks, emoji
// sequences, flags and CJK; linear in the text's length; and what is shown or logged of
// a service's text reads only its head, whatever its length.
#include <gtest/gtest.h>
#include <glib.h>

#include <algorithm>
#include <ctime>
#include <limits>
#include <string>

#include "TestServiceOutage.h"
#include "base/MainQueue.h"
#include "base/Task.h"
#include "TestHelpers.h"
#include "core/BadgeCounts.h"
#include "ui/model/MenuBarRows.h"
#include "core/NativeRequests.h"
#include "core/Recents.h"
#include "ui/model/Sidebar.h"
#include "web/rules/TabRules.h"

using namespace quorvel;

namespace {
// This thread's processor time in microseconds: waiting for a processor on a busy
// machine does not count, which would favour the shorter of two timings.
long long threadMicros() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<long long>(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1000;
}

// The least of three timings of `work`: what is left of a busy machine (shared caches,
// interrupts) rarely slows all three. Cases compare such figures taken in the same
// run, never a bound.
template <class Work>
long long bestOfThreeUs(Work&& work) {
  long long best = std::numeric_limits<long long>::max();
  for (int i = 0; i < 3; ++i) {
    const long long start = threadMicros();
    work();
    best = std::min(best, threadMicros() - start);
  }
  return best;
}

const std::string kAcute = "e\xCC\x81";                                                  // e + U+0301
const std::string kJudge = "\xF0\x9F\x91\xA9\xE2\x80\x8D\xE2\x9A\x96\xEF\xB8\x8F";     // woman judge (ZWJ)
const std::string kFamily = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
const std::string kFlag = "\xF0\x9F\x87\xA8\xF0\x9F\x87\xB3";                         // regional indicators C N
const std::string kThumb = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD";                        // thumbs up, skin tone
}  // namespace

TEST(GraphemeMeasure, ExactOnCombiningMarksEmojiFlagsAndCjk) {
  struct Case {
    std::string text;
    size_t count;
  };
  const std::vector<Case> cases = {
      {"", 0},
      {"abc", 3},
      {"中文案号", 4},
      {kAcute, 1},
      {"e\xCC\x81\xCC\x82\xCC\x83", 1},  // a base with three marks
      {kJudge, 1},
      {kFamily, 1},
      {kFlag, 1},
      {kFlag + kFlag, 2},
      {kThumb, 1},
      {"\r\n", 1},
      {"\xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8", 1},  // Hangul jamo L V T: one syllable
      {"张" + kAcute + kJudge + "（2026）", 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(graphemeCount(c.text), c.count);
    EXPECT_EQ(graphemesExceed(c.text, c.count), false);
    if (c.count > 0) {
      EXPECT_EQ(graphemesExceed(c.text, c.count - 1), true);
    }
  }

  const std::string mixed = "张" + kAcute + kJudge + kFlag + "b";
  EXPECT_EQ(graphemePrefix(mixed, 0), "");
  EXPECT_EQ(graphemePrefix(mixed, 1), "张");
  EXPECT_EQ(graphemePrefix(mixed, 2), "张" + kAcute);
  EXPECT_EQ(graphemePrefix(mixed, 3), "张" + kAcute + kJudge);
  EXPECT_EQ(graphemePrefix(mixed, 4), "张" + kAcute + kJudge + kFlag);
  EXPECT_EQ(graphemePrefix(mixed, 5), mixed);
  EXPECT_EQ(graphemePrefix(mixed, 99), mixed);
  EXPECT_EQ(prefixCharacters(mixed, 3), graphemePrefix(mixed, 3));

  // Invalid bytes count one each and are never split from what follows.
  EXPECT_EQ(graphemeCount("a\xff\xfe" "b"), 4u);
  EXPECT_EQ(graphemePrefix("a\xff\xfe" "b", 2), "a\xff");
  // A prefix never ends inside a UTF-8 sequence.
  for (size_t n = 0; n <= graphemeCount(mixed); ++n) {
    std::string p = graphemePrefix(mixed, n);
    EXPECT_TRUE(g_utf8_validate(p.data(), static_cast<gssize>(p.size()), nullptr)) << n;
  }
}

TEST(GraphemeMeasure, TimeGrowsLinearlyAndHeadsCostTheSameForAnyLength) {
  // 1 MB of mixed text, far past the 367 KB that froze the window for 21 s when every
  // boundary converted the text before it. The best of three runs is timed, in the
  // thread's own processor time, so a busy machine does not decide the ratio.
  const std::string unit = "提交补充证据材料" + kAcute + kJudge + kFlag + " retry 42\n";
  std::string big;
  while (big.size() < (1u << 20)) big += unit;
  const size_t units = big.size() / unit.size();
  // Two counts a timing, so the figures stand well above the machine's noise.
  auto counting = [](const std::string& text, size_t expected) {
    return [&text, expected] {
      for (int i = 0; i < 2; ++i) EXPECT_EQ(graphemeCount(text), expected);
    };
  };
  const auto whole = bestOfThreeUs(counting(big, units * (8 + 1 + 1 + 1 + 10)));

  // Four times the text takes about four times as long, not sixteen (a quadratic count
  // of 4 MB takes minutes); the margin is for caches, which a busy machine shares and
  // a longer text overflows.
  const std::string fourTimes = big + big + big + big;
  const auto quadrupled = bestOfThreeUs(counting(fourTimes, 4 * units * 21));
  EXPECT_LT(quadrupled, 8 * whole) << whole << " us, then " << quadrupled << " us";

  // Cutting and the exceed test read only the head: ten rounds on the 20 MB page cost
  // less than counting the 1 MB text.
  const std::string& huge = test::hugeNonJsonBody();
  const std::string headOfHuge = huge.substr(0, 4096);
  const auto heads = bestOfThreeUs([&] {
    for (int i = 0; i < 10; ++i) {
      EXPECT_EQ(graphemePrefix(huge, 120).size(), graphemePrefix(headOfHuge, 120).size());
      EXPECT_TRUE(graphemesExceed(huge, 14));
      EXPECT_LE(clippedText(huge, 120).size(), 120u * 32 + 3);
    }
  });
  EXPECT_LT(heads, whole) << "ten rounds of heads " << heads << " us, counting 1 MB " << whole << " us";
}

TEST(GraphemeMeasure, ShownAndLoggedServiceTextIsCutBeforeItIsMeasured) {
  EXPECT_EQ(clippedText("张律师", 40), "张律师");
  EXPECT_EQ(clippedText("张律师", 2), "张律…");
  EXPECT_EQ(textHead("张律师", 2), "张律");
  EXPECT_EQ(clippedText("", 3), "");
  // One character of 500,000 combining marks: cut with the bytes, at a sequence start.
  std::string pile = "e";
  for (int i = 0; i < 500000; ++i) pile += "\xCC\x81";
  std::string cut;
  const auto cutting = bestOfThreeUs([&] { cut = clippedText(pile, 40); });
  const auto pileCount = bestOfThreeUs([&] { EXPECT_EQ(graphemeCount(pile), 1u); });
  EXPECT_LT(cutting, pileCount / 10) << "the cut read the whole character";
  EXPECT_LE(cut.size(), 40u * 32 + 3);
  EXPECT_TRUE(g_utf8_validate(cut.data(), static_cast<gssize>(cut.size()), nullptr));
  EXPECT_EQ(cut.substr(cut.size() - 3), "…");

  // A 150,000-character user name: its head in the sidebar, the tray and the denied
  // page; the whole name stays in the counts.
  const std::string& name = test::hugeUserName();
  const auto nameCount = bestOfThreeUs([&] { EXPECT_EQ(graphemeCount(name), test::kHugeUserNameCharacters); });
  const std::string shown = textHead(name, kShownNameCharacters) + "…";
  BadgeCounts b;
  b.user = name;
  b.role = "lawyer";
  const auto showing = bestOfThreeUs([&] {
    EXPECT_EQ(sidebarDisplayName(name), shown);
    EXPECT_EQ(sidebarInitial(name), "张");
    EXPECT_EQ(menuBarIdentityLine(b), shown + " · 律师");
    EXPECT_EQ(TabRules::accountLine(b), shown + "（律师）");
  });
  EXPECT_EQ(graphemeCount(shown), kShownNameCharacters + 1);
  EXPECT_LT(showing, nameCount / 10) << "a shown line measured the whole name";
  b.user = "张律师";
  EXPECT_EQ(menuBarIdentityLine(b), "张律师 · 律师");

  // Titles of pages and proceedings of any length.
  const std::string longTitle = std::string(2u << 20, 'x') + " - 墨衡台";
  // Copies of 2 MB, not a measure of it.
  const auto titles = bestOfThreeUs([&] {
    EXPECT_EQ(recentTitle(1, longTitle), std::string(kKeptTitleCharacters, 'x') + "…");
    EXPECT_EQ(TabRules::shortTitle(longTitle), std::string(kKeptTitleCharacters, 'x') + "…");
  });
  const auto titleCount = bestOfThreeUs([&] { EXPECT_GT(graphemeCount(longTitle), 0u); });
  // What copies of the title cost here, timed in the same run: a build that checks
  // every byte it copies (the sanitizers') makes them dearer than the count itself.
  std::size_t kept = 0;
  const auto copying = bestOfThreeUs([&] {
    for (int i = 0; i < 4; ++i) {
      std::string copy = longTitle;
      kept += copy.size();
    }
  });
  EXPECT_GT(kept, 0u);
  EXPECT_LT(titles, titleCount / 5 + 2 * copying)
      << "a title was measured whole: " << titles << " us, counting it " << titleCount << " us, four copies "
      << copying << " us";
}

TEST(DecodeOffMain, LargeRepliesAreDecodedOnTheWorkerPoolSmallOnesAtOnce) {
  auto onMain = [](const std::string&) { return isMainThread(); };
  WorkerPool pool(1);
  auto small = test::runToEnd(decodeOffMain(pool, std::string(100, 'x'), onMain));
  ASSERT_TRUE(small->value);
  EXPECT_TRUE(*small->value);
  auto large = test::runToEnd(decodeOffMain(pool, std::string(kDecodeOnWorkerBytes, 'x'), onMain));
  ASSERT_TRUE(large->value);
  EXPECT_FALSE(*large->value);
  // What the decoder makes of the text comes back whole.
  auto parsed = test::runToEnd(decodeOffMain(pool, R"({"overdue":3})" + std::string(kDecodeOnWorkerBytes, ' '),
                                             [](const std::string& t) { return parseBadgeReply(t); }));
  ASSERT_TRUE(parsed->value && *parsed->value);
  EXPECT_EQ((*parsed->value)->overdue, 3);
}
