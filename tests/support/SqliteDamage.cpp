/*
 * Finds and overwrites pages of a SQLite file that no program has open. sqliteRootPage asks
 * sqlite_master for a table's first page, pageSize reads the header, and damageSqlitePage fills
 * one page with 0xff bytes. Each function opens its own handle or stream and closes it before
 * returning.
 */
#include "SqliteDamage.h"

#include <sqlite3.h>

#include <fstream>
#include <stdexcept>
#include <vector>

namespace quorvel::test {

namespace {
int pageSize(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  unsigned char header[100] = {};
  if (!in.read(reinterpret_cast<char*>(header), sizeof header)) throw std::runtime_error("no SQLite header");
  // SQLite stores the page size big-endian at bytes 16 and 17, with 1 standing for 65536; bytes
  // 0x10 0x00 give 4096.
  int size = header[16] << 8 | header[17];
  return size == 1 ? 65536 : size;
}
}  // namespace

int sqliteRootPage(const std::filesystem::path& file, const std::string& table) {
  sqlite3* db = nullptr;
  // Opened read-only so the lookup never writes; the handle is closed even when opening fails.
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    throw std::runtime_error("cannot open " + file.string());
  }
  sqlite3_stmt* s = nullptr;
  int root = 0;
  if (sqlite3_prepare_v2(db, "SELECT rootpage FROM sqlite_master WHERE type = 'table' AND name = ?1", -1, &s,
                         nullptr) == SQLITE_OK) {
    sqlite3_bind_text(s, 1, table.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(s) == SQLITE_ROW) root = sqlite3_column_int(s, 0);
  }
  sqlite3_finalize(s);
  sqlite3_close(db);
  // A root of 0 covers both an absent table and a failed prepare.
  if (root == 0) throw std::runtime_error("no table " + table);
  return root;
}

int sqlitePageCount(const std::filesystem::path& file) {
  // The division rounds down; a 40960-byte file with 4096-byte pages has 10 pages.
  return static_cast<int>(std::filesystem::file_size(file) / pageSize(file));
}

void damageSqlitePage(const std::filesystem::path& file, int page) {
  const int size = pageSize(file);
  std::fstream io(file, std::ios::binary | std::ios::in | std::ios::out);
  // Pages are 1-based, so page 1 starts at offset 0 and page 3 of a 4096-byte file at 8192.
  io.seekp(static_cast<std::streamoff>(page - 1) * size);
  std::vector<char> garbage(static_cast<size_t>(size), static_cast<char>(0xff));
  if (!io.write(garbage.data(), size)) throw std::runtime_error("cannot write " + file.string());
}

void sqliteExec(const std::filesystem::path& file, const std::string& sql) {
  sqlite3* db = nullptr;
  char* error = nullptr;
  int rc = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
  // The message is copied before sqlite3_close, because sqlite3_errmsg's text belongs to the
  // handle; exec's own message comes first when there is one.
  std::string why = error ? error : sqlite3_errmsg(db);
  sqlite3_free(error);
  sqlite3_close(db);
  if (rc != SQLITE_OK) throw std::runtime_error(sql + ": " + why);
}

}  // namespace quorvel::test
