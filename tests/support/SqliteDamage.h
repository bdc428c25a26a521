#pragma once
// Damages a SQLite file the way a failing disk or a broken copy does: one page of a
// table overwritten with garbage, the schema left readable. The file must be closed.
#include <filesystem>
#include <string>

namespace quorvel::test {

// The first page of `table`'s tree (1-based), and the number of pages in the file.
int sqliteRootPage(const std::filesystem::path& file, const std::string& table);
int sqlitePageCount(const std::filesystem::path& file);
// Overwrites page `page` (1-based) with bytes no page holds.
void damageSqlitePage(const std::filesystem::path& file, int page);
// Runs `sql` on the file (rows no program of ours writes).
void sqliteExec(const std::filesystem::path& file, const std::string& sql);

}  // namespace quorvel::test
