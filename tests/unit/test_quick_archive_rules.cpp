// Which proceedings the quick-archive window offers, in which order, which one is
// selected, what the filter keeps and where an upload goes.
#include <gtest/gtest.h>

#include "ui/model/QuickArchiveRules.h"

using namespace quorvel;
namespace QA = QuickArchiveRules;

namespace {

TodoItem item(std::optional<long long> procId, std::optional<std::string> proc, std::optional<std::string> client) {
  TodoItem t;
  t.procId = procId;
  t.proc = std::move(proc);
  t.client = std::move(client);
  return t;
}

std::vector<long long> ids(const std::vector<QuickArchiveTarget>& v) {
  std::vector<long long> out;
  for (const auto& t : v) out.push_back(t.id);
  return out;
}

}  // namespace

TEST(QuickArchiveRules, TheCurrentPageWinsOverRecentsAndDeadlinesAndIsSelected) {
  Deadlines d;
  d.today = {item(123, "截止事项里的名称", "客户甲")};
  auto list = QA::buildTargets("/proceeding/123/detail", std::string("华盛案 · 一审"), {{123, "最近里的名称"}, {7, "七号"}}, d);
  ASSERT_EQ(ids(list.targets), (std::vector<long long>{123, 7}));
  EXPECT_EQ(list.targets[0], (QuickArchiveTarget{123, "华盛案 · 一审", "当前正在查看的程序"}));
  EXPECT_EQ(list.selectedProcID, 123) << "the current page is selected although 7 is not larger";

  // Without an active tab the title names the id.
  list = QA::buildTargets("/proceeding/55", std::nullopt, {}, {});
  ASSERT_EQ(list.targets.size(), 1u);
  EXPECT_EQ(list.targets[0].title, "当前程序 55");
  EXPECT_EQ(QA::currentProceedingID("/proceeding//proceeding/88/x"), 88);
  EXPECT_EQ(QA::currentProceedingID("/proceedings/88"), std::nullopt);
}

// A proceeding chosen by hand stays selected and listed when the main window shows
// another one; that other one is the current page, the chosen one no longer says so.
TEST(QuickArchiveRules, AChoiceByHandOutlivesThePageItWasCurrentOn) {
  const QuickArchiveTarget chosen{2871, "（2026）京0105民初2871号", "当前正在查看的程序"};
  auto list = QA::buildTargets("/proceeding/3145", std::string("（2026）京0105民初3145号"), {{7, "七号"}}, {}, chosen);
  EXPECT_EQ(ids(list.targets), (std::vector<long long>{2871, 3145, 7}));
  EXPECT_EQ(list.selectedProcID, 2871);
  EXPECT_EQ(list.targets[0], (QuickArchiveTarget{2871, "（2026）京0105民初2871号", "已选择的程序"}));
  EXPECT_EQ(list.targets[1].subtitle, "当前正在查看的程序");

  // Chosen from the recents, it keeps their words; back on its page it is current again.
  list = QA::buildTargets("/dashboard", std::nullopt, {{7, "七号"}, {9, "九号"}}, {}, QuickArchiveTarget{7, "七号", "最近访问卷宗"});
  EXPECT_EQ(list.selectedProcID, 7);
  EXPECT_EQ(list.targets[0], (QuickArchiveTarget{7, "七号", "最近访问卷宗"}));
  list = QA::buildTargets("/proceeding/2871", std::string("二八七一"), {}, {}, chosen);
  ASSERT_EQ(list.targets.size(), 1u);
  EXPECT_EQ(list.targets[0], (QuickArchiveTarget{2871, "二八七一", "当前正在查看的程序"}));
}

// However many larger ids the recents bring, the chosen proceeding leads the list (in
// sight), the rest follow largest first; the footer names it by its title.
TEST(QuickArchiveRules, TheSelectedTargetLeadsTheListAndTheFooterNamesIt) {
  Deadlines d;
  d.soon = {item(300, "三百号", "丙")};
  auto list = QA::buildTargets("/proceeding/12", std::string("（2026）京0108民初3141号"),
                               {{207, "二〇七"}, {12, "十二"}, {150, "一五〇"}}, d);
  EXPECT_EQ(ids(list.targets), (std::vector<long long>{12, 300, 207, 150}));
  EXPECT_EQ(list.selectedProcID, 12);
  EXPECT_EQ(QA::destinationText(list.targets, 12, ""), "文件将上传到「（2026）京0108民初3141号」的「00_手头材料」目录");
  EXPECT_EQ(QA::destinationText(list.targets, 207, " "), "文件将上传到「二〇七」的「00_手头材料」目录");
  EXPECT_EQ(QA::destinationText(list.targets, 12, "55"), "文件将上传到程序 #55 的「00_手头材料」目录");
  EXPECT_EQ(QA::destinationText({}, 0, ""), QA::kIdleStatus);
}

TEST(QuickArchiveRules, WithoutAProceedingPageTheLargestIdIsSelectedAndTargetsRunLargestFirst) {
  for (const char* path : {"/proceeding/abc", "/dashboard", "/proceeding/", "/proceeding/12x"}) {
    Deadlines d;
    d.overdue = {item(45, "四十五号", "乙公司")};
    auto list = QA::buildTargets(path, std::string("标签页"), {{7, "七号"}, {123, "一二三"}}, d);
    EXPECT_EQ(ids(list.targets), (std::vector<long long>{123, 45, 7})) << path;
    EXPECT_EQ(list.selectedProcID, 123) << path;
  }
  EXPECT_EQ(QA::buildTargets("/dashboard", std::nullopt, {}, {}).selectedProcID, 0);
}

TEST(QuickArchiveRules, DeadlinesFillNamesAndSkipItemsWithoutAProceeding) {
  Deadlines d;
  d.overdue = {item(std::nullopt, "没有编号", "丙")};
  d.soon = {item(31, std::nullopt, std::nullopt)};
  d.hearings = {item(31, "开庭里的同号", "丁"), item(40, "四十号", "戊公司")};
  d.today = {item(40, "今日先到", "己")};  // today comes before hearings
  auto list = QA::buildTargets("/dashboard", std::nullopt, {}, d);
  ASSERT_EQ(ids(list.targets), (std::vector<long long>{40, 31}));
  EXPECT_EQ(list.targets[0], (QuickArchiveTarget{40, "今日先到", "己"}));
  EXPECT_EQ(list.targets[1], (QuickArchiveTarget{31, "程序 31", ""}));
  // Recents come before deadlines.
  list = QA::buildTargets("/dashboard", std::nullopt, {{40, "最近四十"}}, d);
  EXPECT_EQ(list.targets[0], (QuickArchiveTarget{40, "最近四十", "最近访问卷宗"}));
}

TEST(QuickArchiveRules, TheFilterIsTrimmedCaseFreeAndMatchesTitleSubtitleOrId) {
  std::vector<QuickArchiveTarget> t = {
      {5120, "远航物流仲裁", ""}, {77, "案号 A12 合同纠纷", "客户"}, {9, "其他", "Acme 12 Ltd"}, {3, "无关", "无"}};
  EXPECT_EQ(ids(QA::filteredTargets(t, " 12 ")), (std::vector<long long>{5120, 77, 9}));
  EXPECT_EQ(ids(QA::filteredTargets(t, "\u3000acme\n")), (std::vector<long long>{9}));
  EXPECT_EQ(ids(QA::filteredTargets(t, "a12")), (std::vector<long long>{77}));
  EXPECT_EQ(QA::filteredTargets(t, "  ").size(), 4u);
  EXPECT_TRUE(QA::filteredTargets(t, "不存在").empty());
}

TEST(QuickArchiveRules, AUsableManualIdOverridesTheSelectionAndAnythingElseFallsBack) {
  EXPECT_EQ(QA::effectiveProcID("  42", 7), 42);
  EXPECT_EQ(QA::effectiveProcID("\t+42 ", 7), 42);
  for (const char* bad : {"0", "-5", "4x", "", " ", "42\n", "4 2", "99999999999999999999"})
    EXPECT_EQ(QA::effectiveProcID(bad, 7), 7) << bad;
  EXPECT_EQ(QA::effectiveProcID("x", 0), 0);
  EXPECT_EQ(QA::parseDecimal("-9223372036854775808"), std::numeric_limits<long long>::min());
}

// The service says only how many it filed: fewer than were sent leaves every file where
// it is and listed, since nobody can tell which were filed.
TEST(QuickArchiveUpload, ACountShortOfTheFilesSentMovesNothingAndKeepsThemAll) {
  namespace fs = std::filesystem;
  const std::vector<fs::path> sent{"/in/a.pdf", "/in/b.pdf", "/in/c.pdf"};
  for (long long count : {2LL, 0LL, -1LL}) {
    QA::UploadOutcome o = QA::judgeUpload(sent, count, {}, 88);
    EXPECT_FALSE(o.complete) << count;
    EXPECT_TRUE(o.filed.empty()) << count;
    EXPECT_EQ(o.kept, sent);
    EXPECT_EQ(o.status.find("成功"), std::string::npos) << o.status;
  }
  EXPECT_EQ(QA::judgeUpload(sent, 2, {}, 88).status,
            "部分归档：服务器只确认了 2/3 个文件，未说明是哪些；文件都没有移动，请到程序 #88 核对后再决定是否重传");
  // As many as sent (or more): all filed, the window may close.
  for (long long count : {3LL, 4LL}) {
    QA::UploadOutcome o = QA::judgeUpload(sent, count, {}, 88);
    EXPECT_TRUE(o.complete);
    EXPECT_EQ(o.filed, sent);
    EXPECT_TRUE(o.kept.empty());
    EXPECT_EQ(o.status, QA::successText(count, 88));
  }
  // A file that changed after it was read stays listed and in the inbox; the others are filed.
  QA::UploadOutcome changed = QA::judgeUpload(sent, 3, {"/in/b.pdf"}, 88);
  EXPECT_FALSE(changed.complete);
  EXPECT_EQ(changed.filed, (std::vector<fs::path>{"/in/a.pdf", "/in/c.pdf"}));
  EXPECT_EQ(changed.kept, std::vector<fs::path>{"/in/b.pdf"});
  EXPECT_EQ(changed.status,
            "“b.pdf”在上传过程中有改动：程序 #88 收到的是改动前的版本，它没有移动；点「重新上传」再传一次");
  EXPECT_EQ(QA::judgeUpload(sent, 2, {"/in/b.pdf"}, 88).filed.size(), 0u) << "a short count still moves nothing";
  // A count the reply gave but that could not be read moves nothing and says so.
  QA::UploadOutcome unread = QA::judgeUpload(sent, std::nullopt, {}, 88);
  EXPECT_FALSE(unread.complete);
  EXPECT_TRUE(unread.filed.empty());
  EXPECT_EQ(unread.kept, sent);
  EXPECT_NE(unread.status.find("归档数量无法识别"), std::string::npos) << unread.status;
  EXPECT_NE(unread.status.find("文件都没有移动"), std::string::npos) << unread.status;
}

TEST(QuickArchiveUpload, RefusedFilesAreNamedOnOneLineEach) {
  namespace fs = std::filesystem;
  EXPECT_EQ(QA::refusedText({{"/d/合同.pdf", "是符号链接，不是普通文件"}}), "未加入“合同.pdf”：是符号链接，不是普通文件");
  EXPECT_EQ(QA::refusedText({{"/d/a\nb.pdf", "不是普通文件"}}), "未加入“a\\nb.pdf”：不是普通文件");
  std::vector<std::pair<fs::path, std::string>> many;
  for (const char* n : {"/d/1", "/d/2", "/d/3", "/d/4"}) many.emplace_back(n, "不是普通文件");
  EXPECT_EQ(QA::refusedText(many), "未加入 4 项（符号链接、文件夹等不是普通文件的，或无法读取的）：“1”、“2”、“3”等");
  EXPECT_EQ(QA::refusedText({}), "");
}

// What the window says of an upload's progress and of a typed proceeding id.
TEST(QuickArchiveRules, ProgressAndLookupTexts) {
  UploadProgress::Snapshot start{0, 5'000'000, 0, 12}, middle{1'200'000, 5'000'000, 3, 12}, end{5'000'000, 5'000'000, 12, 12};
  EXPECT_EQ(QA::progressText(middle), "已传 3/12 个文件 · 1.2 MB / 5 MB");
  EXPECT_EQ(QA::progressText(end), "已传 12/12 个文件 · 5 MB / 5 MB");
  EXPECT_DOUBLE_EQ(QA::progressFraction(start), 0.0);
  EXPECT_DOUBLE_EQ(QA::progressFraction(middle), 0.24);
  EXPECT_DOUBLE_EQ(QA::progressFraction(end), 1.0);
  // Only empty files: counted by files; and never past the end.
  EXPECT_DOUBLE_EQ(QA::progressFraction({0, 0, 1, 4}), 0.25);
  EXPECT_DOUBLE_EQ(QA::progressFraction({9, 5, 1, 1}), 1.0);
  EXPECT_EQ(QA::awaitingReplyText(12, 88), "12 个文件已全部发出，等待程序 #88 的服务器确认…");

  using K = ProceedingLookup::Kind;
  EXPECT_EQ(QA::lookingUpText(91), "正在查询程序 #91…");
  EXPECT_EQ(QA::lookupText(91, {K::known, "（2026）京0105民初99号", "李四", ""}), "程序 #91：（2026）京0105民初99号 · 李四");
  EXPECT_EQ(QA::lookupText(91, {K::known, "", "李四", ""}), "程序 #91：李四");
  EXPECT_EQ(QA::lookupText(91, {K::known, "", "", ""}), "程序 #91：服务器上有此程序（未给出名称）");
  EXPECT_EQ(QA::lookupText(999, {K::unknown, "", "", ""}), "未找到程序 #999，请核对程序 ID");
  EXPECT_EQ(QA::lookupText(5, {K::unchecked, "", "", "尚未登录或登录已过期"}), "无法确认程序 #5：尚未登录或登录已过期");
}
