#!/usr/bin/env bash
# Runs scripts/check-gates.sh (alone, and through check-layers.sh) on a copy of src/
# with one call planted outside the gates and expects it to fail naming the call; the
# clean copy must pass. Usage: check_gates_test.sh <case>
set -euo pipefail
case=${1:?a case name}
source "$(dirname "$0")/planted_tree.sh"

script=check-gates.sh
expected=()  # each must appear in the output
case $case in
  clean_tree_passes) ;;
  launch_outside_the_gate_fails)
    plant ui/preview/PlantedOpen.cpp 'void f(const char* uri) {' \
      '  g_app_info_launch_default_for_uri(uri, nullptr, nullptr);' '}'
    expected=('src/ui/preview/PlantedOpen.cpp:2: hands a file or address to another program outside the gate')
    ;;
  spawn_outside_the_gate_fails)
    plant features/recognition/PlantedSpawn.cpp 'void f(char** argv) {' \
      '  g_spawn_async(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, nullptr);' '}'
    expected=('src/features/recognition/PlantedSpawn.cpp:2: hands a file or address to another program')
    ;;
  run_for_output_outside_the_gate_fails)
    # The routine that runs a program for its output is a gate of its own kind.
    plant features/todos/PlantedRun.cpp 'Task<void> f(std::vector<std::string> argv) {' \
      '  auto run = co_await runForOutput(std::move(argv), G_SUBPROCESS_FLAGS_NONE, {});' '}'
    expected=('src/features/todos/PlantedRun.cpp:2: hands a file or address to another program')
    ;;
  delete_and_rename_outside_fail)
    plant features/mirror/PlantedDelete.cpp 'void f(const fs::path& p, std::error_code& ec) {' \
      '  std::filesystem::remove_all(p, ec);' '  ::rename("a", "b");' '  g_file_delete(file, nullptr, nullptr);' '}'
    expected=('src/features/mirror/PlantedDelete.cpp:2: deletes, renames or makes a file outside the files allowed to'
              'src/features/mirror/PlantedDelete.cpp:3: deletes, renames or makes a file'
              'src/features/mirror/PlantedDelete.cpp:4: deletes, renames or makes a file')
    ;;
  create_outside_fails)
    # An allowed file may make only its own kind of call: AuditLog writes, it opens nothing.
    echo 'void planted(const char* p) { int fd = ::open(p, O_WRONLY | O_CREAT | O_EXCL, 0600); }' \
      >>"$tree/src/ui/main/SidebarView.cpp"
    echo 'void plantedOpen(GAppInfo* a) { g_app_info_launch_uris(a, nullptr, nullptr, nullptr); }' \
      >>"$tree/src/core/AuditLog.cpp"
    expected=('src/ui/main/SidebarView.cpp:' 'deletes, renames or makes a file'
              'src/core/AuditLog.cpp:' 'hands a file or address to another program')
    ;;
  comments_and_other_removes_pass)
    # Words in comments and strings, and other classes' remove, are no calls.
    plant ui/preview/PlantedWords.cpp '// unlink(x) and g_spawn_async( are said here only' \
      'void f(Gtk::Box& box, Gtk::Widget& w, std::vector<int>& v) {' '  box.remove(w);' \
      '  v.erase(std::remove(v.begin(), v.end(), 3), v.end());' '  log("rename( is a word here");' '}'
    ;;
  check_layers_runs_it)
    script=check-layers.sh
    plant web/PlantedWrite.cpp 'void f() { std::ofstream out("x"); }'
    expected=('src/web/PlantedWrite.cpp:1: deletes, renames or makes a file')
    ;;
  *)
    echo "unknown case $case"
    exit 2
    ;;
esac

run_check "$script"
judge_planted ""
