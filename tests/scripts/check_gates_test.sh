#!/usr/bin/env bash
# Runs scripts/check-gates.sh on objects compiled from calls planted outside the gates
# (each form a call can take, one marked line each) and expects it to fail naming each by
# file, line and call; the build's own objects must pass.
# Usage: check_gates_test.sh <build folder> <case>
set -euo pipefail
case=${2:?a case name}
source "$(dirname "$0")/planted_objects.sh" "$1"

script=check-gates.sh
case $case in
  clean_tree_passes)
    # The build's own objects: every call where it may be.
    expect_build_passes check-gates.sh
    ;;
  launch_outside_the_gate_fails)
    plant ui/preview/PlantedOpen.cpp '#include <gtk/gtk.h>' \
      'void plantedDefault(const char* uri) { g_app_info_launch_default_for_uri(uri, nullptr, nullptr); }  // seen: g_app_info_launch_default_for_uri' \
      'void plantedShow(GtkWindow* w, const char* uri) { gtk_show_uri(w, uri, 0); }  // seen: gtk_show_uri' \
      'extern const char* const plantedPortal = "org.freedesktop.portal.OpenURI";  // seen string: org.freedesktop.portal.OpenURI' \
      'extern const char* const plantedManager = "org.freedesktop.FileManager1";  // seen string: org.freedesktop.FileManager1'
    ;;
  spawn_outside_the_gate_fails)
    plant features/recognition/PlantedSpawn.cpp '#include <glib.h>' '#include <cstdio>' '#include <cstdlib>' \
      '#include <spawn.h>' '#include <unistd.h>' \
      'void plantedAsync(char** argv) { g_spawn_async(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, nullptr); }  // seen: g_spawn_async' \
      'int plantedExec(char** argv) { return execvp(argv[0], argv); }  // seen: execvp' \
      'int plantedSpawn(pid_t* p, char** argv) { return posix_spawnp(p, argv[0], nullptr, nullptr, argv, nullptr); }  // seen: posix_spawnp' \
      'int plantedSystem(const char* c) { return std::system(c); }  // seen: system' \
      'FILE* plantedPipe(const char* c) { return popen(c, "r"); }  // seen: popen'
    ;;
  run_for_output_outside_the_gate_fails)
    # The routine that runs a program for its output is a gate of its own kind.
    plant features/todos/PlantedRun.cpp 'namespace quorvel { int runForOutputNow(const char* program); }' \
      'int plantedRun() { return quorvel::runForOutputNow("scanimage"); }  // seen: quorvel::runForOutputNow'
    ;;
  hand_over_forms_fail)
    # The C++ bindings' forms (this gtkmm has no Gtk::show_uri; its name is in the check).
    plant ui/main/PlantedHandOver.cpp '#include <giomm.h>' '#include <glibmm/spawn.h>' \
      'void plantedLaunch(const Glib::RefPtr<Gio::File>& f) { Gio::AppInfo::get_default_for_type("text/plain")->launch(f); }  // seen: Gio::AppInfo::launch' \
      'void plantedSpawn(const std::vector<std::string>& argv) { Glib::spawn_async("", argv); }  // seen: Glib::spawn_async' \
      'void plantedUri() { Gio::AppInfo::launch_default_for_uri("file:///tmp/decoy.txt"); }  // seen: Gio::AppInfo::launch_default_for_uri' \
      'void plantedLine() { Glib::spawn_command_line_async("xdg-open /tmp/decoy.txt"); }  // seen: Glib::spawn_command_line_async'
    ;;
  delete_and_rename_outside_fail)
    plant features/mirror/PlantedDelete.cpp '#include <giomm.h>' '#include <filesystem>' '#include <cstdio>' \
      '#include <sys/stat.h>' '#include <unistd.h>' 'namespace fs = std::filesystem;' \
      'void plantedRemove(const std::string& p) { Gio::File::create_for_path(p)->remove(); }  // seen: Gio::File::remove' \
      'void plantedTrash(const std::string& p) { Gio::File::create_for_path(p)->trash(); }  // seen: Gio::File::trash' \
      'void plantedMove(const std::string& p, const Glib::RefPtr<Gio::File>& to) { Gio::File::create_for_path(p)->move(to); }  // seen: Gio::File::move' \
      'auto plantedReplace(const std::string& p) { return Gio::File::create_for_path(p)->replace(); }  // seen: Gio::File::replace' \
      'void plantedContents(const std::string& p) { Glib::file_set_contents(p, "x"); }  // seen: Glib::file_set_contents' \
      'void plantedLookup(const fs::path& p) { remove(p); }  // seen: std::filesystem::remove' \
      'void plantedAll(const fs::path& p) { remove_all(p); }  // seen: std::filesystem::remove_all' \
      'void plantedMake(const fs::path& p) { using namespace std::filesystem; create_directories(p); }  // seen: std::filesystem::create_directories' \
      'int plantedStd(const char* p, int a) { return std::remove(p), a; }  // seen: remove' \
      'int plantedTruncate(const char* p) { return truncate(p, 0); }  // seen: truncate' \
      'int plantedFifo(const char* p) { return mkfifo(p, 0600); }  // seen: mkfifo' \
      'int plantedMode(const char* p) { return chmod(p, 0777); }  // seen: chmod' \
      'GFileOutputStream* plantedAppend(GFile* f) { return g_file_append_to(f, G_FILE_CREATE_NONE, nullptr, nullptr); }  // seen: g_file_append_to' \
      'GFileIOStream* plantedReadWrite(GFile* f) { return g_file_open_readwrite(f, nullptr, nullptr); }  // seen: g_file_open_readwrite'
    ;;
  opens_by_path_fail)
    # Opening by path can make or empty a file, whatever the mode says.
    plant ui/volume/PlantedOpenPath.cpp '#include <cstdio>' '#include <fcntl.h>' '#include <fstream>' '#include <sqlite3.h>' \
      'FILE* plantedUpdate(const char* p) { return std::fopen(p, "r+"); }  // seen: fopen' \
      'int plantedEmpty(const char* p) { return ::open(p, O_WRONLY | O_TRUNC); }  // seen: open' \
      'void plantedWide(const char* p) { std::wofstream out(p); out << L"x"; }  // seen: std::basic_filebuf<wchar_t, std::char_traits<wchar_t> >::open; std::basic_ofstream<wchar_t, std::char_traits<wchar_t> >::~basic_ofstream' \
      'bool plantedBuffer(const char* p) { std::filebuf b; return b.open(p, std::ios::out); }  // seen: std::basic_filebuf<char, std::char_traits<char> >::open' \
      'sqlite3* plantedDatabase(const char* p) { sqlite3* db = nullptr; sqlite3_open(p, &db); return db; }  // seen: sqlite3_open'
    plant ui/volume/PlantedMode.cpp '#include <cstdio>' \
      'FILE* plantedAnyMode(const char* p, const char* mode) { return std::fopen(p, mode); }  // seen: fopen'
    ;;
  pointers_macros_and_headers_fail)
    plant core/PlantedPointer.cpp '#include <unistd.h>' \
      'int (*plantedUnlink)(const char*) = &::unlink;  // seen at file: unlink'
    plant core/PlantedMacros.cpp '#include <cstdio>' '#include <unistd.h>' '#include <sys/syscall.h>' '#define ERASE(p) ::unlink(p)' \
      '#define JOIN(a, b) a##b' \
      'int plantedDefine(const char* p) { return ERASE(p); }  // seen: unlink' \
      'int plantedPaste(const char* p) { return JOIN(un, link)(p); }  // seen: unlink' \
      'long plantedSyscall(const char* p) { return syscall(SYS_unlink, p); }  // seen: syscall' \
      'int plantedSplit(const char* a, const char* b) { return ::rename(a,  // seen: rename' \
      '    b); }'
    plant features/editing/PlantedErase.hpp '#include <gio/gio.h>' \
      'inline gboolean plantedErase(GFile* f) { return g_file_delete(f, nullptr, nullptr); }  // seen: g_file_delete'
    plant features/editing/PlantedCopy.inc \
      'gboolean plantedCopy(GFile* a, GFile* b) { return g_file_copy(a, b, G_FILE_COPY_NONE, nullptr, nullptr, nullptr, nullptr); }  // seen: g_file_copy'
    plant features/editing/PlantedUse.cc '#include "PlantedErase.hpp"' '#include "PlantedCopy.inc"' \
      'gboolean plantedUse(GFile* f) { return plantedErase(f); }' \
      'gboolean plantedMake(GFile* f) { return g_file_make_directory(f, nullptr, nullptr); }  // seen: g_file_make_directory'
    ;;
  create_outside_fails)
    # An allowed file may make only its own kinds of call: the audit log writes, it opens
    # no program; a reader deletes nothing; the placement routine may delete, also from
    # its own header's inline code in another file.
    plant core/AuditLog.cpp '#include <gio/gio.h>' \
      'gboolean plantedOpen(GAppInfo* a) { return g_app_info_launch_uris(a, nullptr, nullptr, nullptr); }  // seen: g_app_info_launch_uris' \
      'int plantedWrite(const char* p) { return g_mkdir_with_parents(p, 0700); }'
    plant platform/XdgDirs.cpp '#include <cstdio>' '#include <unistd.h>' \
      'FILE* plantedRead(const char* p) { return std::fopen(p, "re"); }' \
      'int plantedErase(const char* p) { return ::unlink(p); }  // seen: unlink'
    plant platform/FilePlacement.cpp '#include <fcntl.h>' '#include <unistd.h>' \
      'int plantedPlace(int dir, const char* name) { return unlinkat(dir, name, 0); }'
    plant platform/CaseTree.h '#include <unistd.h>' \
      'inline int plantedWalk(int dir, const char* name) { return unlinkat(dir, name, 0); }'
    plant ui/main/PlantedWalk.cpp '#include "../../platform/CaseTree.h"' \
      'int plantedClean(int dir) { return plantedWalk(dir, "old"); }'
    ;;
  comments_and_other_removes_pass)
    # Words in comments and strings, other classes' remove, the algorithm std::remove and a
    # file's handle made for a path (no change) are no calls.
    plant ui/preview/PlantedWords.cpp '#include <algorithm>' '#include <giomm.h>' '#include <vector>' \
      '// unlink(x) and g_spawn_async( are said here only' \
      'Glib::RefPtr<Gio::File> plantedHandle(const std::string& p) { return Gio::File::create_for_path(p); }' \
      'void plantedErase(std::vector<int>& v) { v.erase(std::remove(v.begin(), v.end(), 3), v.end()); }' \
      'extern const char* const plantedWords = "rename( and unlink( are words here";'
    ;;
  check_layers_runs_it)
    # Given the build, the layer check runs the gates' checks on its objects.
    script=check-layers.sh
    plant web/PlantedWrite.cpp '#include <fstream>' \
      'void plantedWrite() { std::ofstream out("x"); }  // seen: std::basic_filebuf<char, std::char_traits<char> >::open'
    echo 'add_library(quorvel_web PlantedWrite.cpp)' >"$tree/src/web/CMakeLists.txt"
    ;;
  *)
    echo "unknown case $case"
    exit 2
    ;;
esac

compile $(printf '%s\n' "${planted[@]}" | grep -E '\.(cpp|cc)$')
run_check "$script"
if ! grep -q '// seen' "${planted[@]/#/$tree/src/}"; then
  if [ "$code" -ne 0 ] || [ -n "$output" ]; then
    echo "FAIL: the check did not pass where no call is planted"
    exit 1
  fi
  exit 0
fi
expect_marked
