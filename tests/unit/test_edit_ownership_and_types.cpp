// Two rules of local editing: whose an edit is (it goes back only to the service and
// account it was opened under), and which files may go to the desktop's default
// application (documents only).
#include <gtest/gtest.h>

#include "base/Url.h"
#include "core/AccountOwner.h"
#include "core/BadgeCounts.h"
#include "features/editing/EditOwner.h"
#include "platform/FileTypes.h"

using namespace quorvel;
namespace O = quorvel::EditOwnerRules;
namespace T = quorvel::DocumentTypes;

// Each check calls judge with the owner record kept for an edit, the current service key and the
// current account key (absent when it can't be told yet), and compares the verdict it returns.
TEST(EditOwnerRules, AnEditGoesUpOnlyUnderItsOwnServiceAndAccount) {
  using V = O::Verdict;
  // The account key joins firm and user with a colon, so the firm is part of whose edit it is.
  const EditOwner mine{"https://app.quorvel.cn", "墨衡律师事务所:王律师"};
  EXPECT_EQ(O::judge(mine, "https://app.quorvel.cn", "墨衡律师事务所:王律师"), V::same);
  EXPECT_EQ(O::judge(mine, "https://app.quorvel.cn", "墨衡律师事务所:李律师"), V::changed);
  EXPECT_EQ(O::judge(mine, "https://app.quorvel.cn", "别的所:王律师"), V::changed) << "same name, other firm";
  // Another address is a change whether or not the account can be told.
  EXPECT_EQ(O::judge(mine, "https://other.example.cn", "墨衡律师事务所:王律师"), V::changed);
  // With a different service the answer is already decided, so an unknown account still gives
  // changed rather than unknownNow.
  EXPECT_EQ(O::judge(mine, "https://other.example.cn", std::nullopt), V::changed);
  EXPECT_EQ(O::judge(mine, "https://app.quorvel.cn", std::nullopt), V::unknownNow);
  // An older client's record, or one opened before the account was known: the user decides.
  EXPECT_EQ(O::judge({}, "https://app.quorvel.cn", "墨衡律师事务所:王律师"), V::unconfirmed);
  // A record whose account is empty counts like a record with nothing in it.
  EXPECT_EQ(O::judge({"https://app.quorvel.cn", ""}, "https://app.quorvel.cn", "墨衡律师事务所:王律师"),
            V::unconfirmed);
  // An account that can't be told now outranks a record that was never confirmed: the verdict
  // waits rather than asking the user.
  EXPECT_EQ(O::judge({}, "https://app.quorvel.cn", std::nullopt), V::unknownNow);
}

TEST(EditOwnerRules, KeysOfTheServiceAndTheAccount) {
  // Url::parse is dereferenced without a check, so every text given here must parse.
  auto key = [](const char* text) { return O::serviceKey(*Url::parse(text)); };
  // The host is lower-cased and a trailing slash dropped, so both spellings give one key.
  EXPECT_EQ(key("https://App.Quorvel.cn/"), "https://app.quorvel.cn");
  EXPECT_EQ(key("https://app.quorvel.cn:443"), "https://app.quorvel.cn");
  // A port other than the scheme's default stays in the key, and so does the path, without its
  // trailing slash.
  EXPECT_EQ(key("http://127.0.0.1:8080/firm/"), "http://127.0.0.1:8080/firm");
  EXPECT_NE(key("http://app.quorvel.cn"), key("https://app.quorvel.cn"));

  BadgeCounts counts;
  // accountKey gives a key only when the counts are loaded, no sign-in is required and the user is
  // not empty.
  EXPECT_FALSE(accountKey(counts)) << "not loaded";
  counts.loaded = true;
  counts.user = "王律师";
  counts.firm = "墨衡律师事务所";
  EXPECT_EQ(accountKey(counts), "墨衡律师事务所:王律师");
  counts.loginRequired = true;
  EXPECT_FALSE(accountKey(counts)) << "signed out: the last name is no account";
  counts.loginRequired = false;
  counts.user.clear();
  EXPECT_FALSE(accountKey(counts));
  // accountText turns "firm:user" into the user with the firm in brackets, and leaves the brackets
  // out when the firm is empty.
  EXPECT_EQ(O::accountText("墨衡律师事务所:王律师"), "王律师（墨衡律师事务所）");
  EXPECT_EQ(O::accountText(":王律师"), "王律师");
}

TEST(EditableTypes, DocumentsOpenAndWhatTheSystemRunsDoesNot) {
  FileTypeFacts doc;
  doc.regular = true;
  doc.contentType = "application/vnd.openxmlformats-officedocument.wordprocessingml.document";
  // Content sniffing sees only a zip here, yet the declared type and the name are a document's, so
  // the file is accepted.
  doc.sniffedType = "application/zip";
  EXPECT_TRUE(T::isDocument("起诉状.docx", doc));
  EXPECT_TRUE(T::isDocument("起诉状.DOCX", doc));

  // Copies the accepted facts and changes just one, so each refusal below comes from that one
  // fact.
  auto with = [&](auto change) {
    FileTypeFacts f = doc;
    change(f);
    return f;
  };
  EXPECT_FALSE(T::isDocument("起诉状.docx", with([](FileTypeFacts& f) { f.executableBit = true; })));
  EXPECT_FALSE(T::isDocument("起诉状.docx", with([](FileTypeFacts& f) { f.regular = false; })));
  EXPECT_FALSE(T::isDocument("起诉状.docx", with([](FileTypeFacts& f) {
    f.sniffedType = "application/x-executable";
    f.sniffedRunnable = true;
  })));
  // The name and the type must both be a document's.
  EXPECT_FALSE(T::isDocument("起诉状", doc));
  EXPECT_FALSE(T::isDocument(".docx", doc));
  // Only the last extension counts, so a document extension earlier in the name doesn't help.
  EXPECT_FALSE(T::isDocument("起诉状.docx.sh", doc));
  EXPECT_FALSE(T::isDocument("起诉状.docx", with([](FileTypeFacts& f) { f.contentType = "application/x-shellscript"; })));

  for (const char* type : {"application/pdf", "text/plain", "image/jpeg", "image/png", "application/msword",
                           "application/vnd.ms-excel", "application/vnd.oasis.opendocument.text",
                           "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", "application/rtf",
                           "text/csv"})
    EXPECT_TRUE(T::isDocumentType(type)) << type;
  // A bare prefix of an accepted type and the empty string are refused, so the type must match in
  // full, not by prefix.
  for (const char* type : {"application/x-java-archive", "application/x-ms-dos-executable", "application/x-executable",
                           "application/x-desktop", "application/x-shellscript", "text/x-python",
                           "application/x-sharedlib", "application/vnd.appimage", "application/vnd.debian.binary-package",
                           "text/html", "image/svg+xml", "application/vnd.ms-word.document.macroenabled.12",
                           "application/vnd.ms-excel.sheet.macroenabled.12", "application/zip",
                           "application/octet-stream", "application/vnd.openxmlformats-officedocument.", ""})
    EXPECT_FALSE(T::isDocumentType(type)) << type;
  // A name with no extension at all is refused like a program's.
  for (const char* name : {"a.jar", "a.exe", "a.sh", "a.py", "a.desktop", "a.AppImage", "a.deb", "a.html", "a.svg",
                           "a.docm", "a.xlsm", "a.run", "a.bin", "a"})
    EXPECT_FALSE(T::isDocumentExtension(name)) << name;
  for (const char* name : {"a.pdf", "a.doc", "a.xlsx", "a.pptx", "a.odt", "a.wps", "a.txt", "a.jpg", "a.tiff", "a.ofd"})
    EXPECT_TRUE(T::isDocumentExtension(name)) << name;
}

// The reason given for a refusal follows from the facts it names: a PDF without an
// extension is refused for its name, never for a type that is a document's.
TEST(EditableTypes, TheReasonNamesTheCheckThatFailed) {
  FileTypeFacts pdf;
  pdf.regular = true;
  pdf.contentType = "application/pdf";
  pdf.sniffedType = "application/pdf";
  // The name has no extension while every type fact is a PDF's, so the reason must speak of the
  // name alone.
  const std::string noExtension = T::whyNotDocument("判决书", pdf);
  EXPECT_NE(noExtension.find("没有扩展名"), std::string::npos) << noExtension;
  EXPECT_EQ(noExtension.find("不是文档"), std::string::npos) << noExtension;
  const std::string otherExtension = T::whyNotDocument("判决书.pdf.run", pdf);
  // The reason quotes the last extension inside the corner brackets.
  EXPECT_NE(otherExtension.find("「.run」"), std::string::npos) << otherExtension;
  EXPECT_EQ(otherExtension.find("application/pdf"), std::string::npos) << otherExtension;

  FileTypeFacts script = pdf;
  script.contentType = "application/x-shellscript";
  EXPECT_EQ(T::whyNotDocument("判决书.pdf", script), "它的类型（application/x-shellscript）不是文档");
  // With both a refused type and the executable bit set, the reason given is the executable bit,
  // so that check decides first.
  script.executableBit = true;
  EXPECT_EQ(T::whyNotDocument("判决书.pdf", script), "它带有可执行权限");
}
