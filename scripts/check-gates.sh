#!/usr/bin/env bash
# Fails when an object the build compiled from src/ makes, outside the files allowed to, a
# call that
#  - hands a file or an address to another program (starting a program, the desktop's
#    default application, the file manager, the portal that opens addresses),
#  - deletes, renames, moves, copies, makes, empties or changes the mode of a file or
#    folder (links, temporary files, databases, streams that write; a raw syscall, whose
#    number its symbol does not tell), or
#  - opens a file by path: open, openat, fopen and a file buffer's open can make or empty
#    a file, which their symbol does not tell (the flags and the mode are arguments), so
#    they are allowed only in the files that change files and in those listed to read
#    ("read"). A stream the compiler builds inline (std::ofstream, std::ifstream) shows as
#    its buffer's open: a reader's std::ifstream is listed as a read.
# Every file or address the client hands over goes through one gate (platform/Desktop:
# documents and folders only, never the client itself), and the case-file copy is
# written through the placement routines; the files below are the only others, each
# with its reason. Prints nothing when every call is where it may be.
#
# What it rests on: the objects of a build (scripts/build.sh; the build's compile database
# names each object's source), their undefined symbols, demangled (nm), and the strings of
# their read-only data (bus names). A macro, a pasted token, a `using`, a call found by
# argument lookup, a function pointer and a wrapper from a header all end in the same
# symbol, so each is seen; a call in a header is told by the object of the file that
# includes it, and placed by the line table (-g) when it is made in code (a pointer kept
# in data is told by its file alone). Not seen: a call looked up at run time (dlsym) and a
# bus name put together at run time.
#   scripts/check-gates.sh [build folder, ./build by default]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}

# "path or glob|kinds|reason", one line a file; kinds: open (hands over to a program), file
# (changes files, reads too), read (opens files by path to read them).
allowed=(
  "src/platform/Desktop.cpp|open read|the gate: hands files and addresses to the desktop's programs and the file manager; opens the file it hands over once, to check it, and reads a launcher script to know the client behind it"
  "src/platform/Scanner.cpp|open file|runs the scanner's own command-line program (no file handed over) into a temporary page file it removes"
  "src/platform/ScreenCapture.cpp|open file|runs the desktop's screenshot tool (no file handed over) into a private capture file it removes"
  "src/platform/Authenticator.cpp|open|runs passwd -S for the signed-in user's own password state on a worker (no file handed over)"
  "src/platform/ChildEnvironment.*|open|runs a program its caller names (the scanner's listing, the selection tool) for its output (no file handed over)"
  "src/platform/FilePlacement.cpp|file|the placement routine: writes, replaces and keeps old versions in the case-file copy from its opened root"
  "src/platform/CaseTree.*|file|the walk of the case-file copy from its opened root (reading, comparing, deleting)"
  "src/platform/FileOps.cpp|file|moves and copies that never replace (inbox archive, kept-aside copies)"
  "src/platform/NewFile.cpp|file|makes the exclusive temporary file a new file is written through"
  "src/platform/UserDefaults.cpp|file|the client's own settings file and the atomic write of the client's own files"
  "src/platform/SnapshotWriter.cpp|file|writes and removes the client's own record files off the main thread"
  "src/platform/Autostart.cpp|file|the autostart entry in the user's autostart folder"
  "src/platform/SearchIndexStore.cpp|file|the client's own search index database in the data folder"
  "src/platform/calendar/SyncRecordDb.cpp|file|the calendar sync's own record database and its journal in the data folder"
  "src/platform/calendar/SqliteCalendarStore.cpp|file|the fallback calendar store and its .ics files in the data folder"
  "src/platform/engines/Recognition.cpp|file|removes a half-written searchable PDF when recognition fails"
  "src/platform/engines/SearchablePdfWriter.cpp|file|removes its own temporary folder"
  "src/platform/pdf/AtomicWrite.cpp|file|writes a recognition output through a temporary file beside it"
  "src/core/AppConfig.cpp|file|makes the client's data folder"
  "src/core/AuditLog.cpp|file|appends the audit log (never truncated)"
  "src/core/PrivacyLock.cpp|file|the privacy lock's own state file in the data folder"
  "src/web/PageExport.cpp|file|writes the exported PDF where the user chose in the save panel, and the print's temporary file"
  "src/features/calendar/CalendarSyncRecords.cpp|file|makes the data folder the profile's calendar mark is kept in, before the record database opens"
  "src/features/editing/HotFolderWatcher.cpp|file|makes the inbox folder and its archive folder"
  "src/features/mirror/MirrorLocation.cpp|file|makes the case-file copy's root folder"
  "src/features/mirror/MirrorMaintenance.cpp|file|the clean-up of old versions kept by the client"
  "src/features/mirror/MirrorTransfers.cpp|file|creates a transfer's partial file on the share"
  "src/features/recognition/ScannerOCR.cpp|file|removes the scan's own temporary folder"
  "src/features/volume/CaseFileCache.cpp|file|copies a case file into the preview cache and removes a failed copy"
  "src/features/volume/LocalVolume.cpp|file|the preview cache's own folder"
  "src/features/workspace/UpdateChecker.cpp|file|saves the downloaded installer package in the download folder (temporary file, then rename)"
  "src/ui/components/WidgetRender.cpp|file|writes a rendered picture of a widget where a diagnostic asked"
  "src/ui/settings/StorageCard.cpp|file|makes an empty audit log so that it can be shown in the file manager"
  "src/app/AppDelegate.cpp|file|makes the data folder and an empty audit log so that they can be shown"
  "src/diagnostics/Reports.cpp|file|the diagnostics' reports (temporary file beside each, then rename)"
  "src/diagnostics/SelfTest.cpp|file|the self-check's own scratch folder, removed after the run"
  "src/diagnostics/PreviewSamples.cpp|file|the preview renders' own sample folder, removed after the run"
  "src/diagnostics/LiveFeatureTest.cpp|file|removes the files the live check itself wrote"
  "src/diagnostics/EditUploadTest.cpp|file|removes the file the edit-and-upload check itself wrote"
  "src/diagnostics/rules/LiveCheckRules.cpp|file|the live check's own sample files in its scratch folder"
  "src/platform/FileTypes.cpp|read|reads a file's first bytes to tell its type (read only, no link followed)"
  "src/platform/OpenWriters.cpp|read|reads /proc to find which programs hold a file open"
  "src/platform/XdgDirs.cpp|read|reads the user's folder settings (user-dirs.dirs)"
  "src/platform/ocr/Bitmap.cpp|read|reads a picture file for recognition"
  "src/core/NativeRequests.cpp|read|reads a file the user picked for an upload (read only, no link followed)"
  "src/features/editing/EditSession.cpp|read|reads the client's own record of open edit sessions at start"
  "src/features/recognition/ScreenCaptureOCR.cpp|read|reads the captured picture's first bytes to tell a PNG"
  "src/features/workspace/UpdateRules.cpp|read|reads a downloaded installer's first bytes to tell its kind"
  "src/ui/preview/QuickLookPreviewer.cpp|read|reads the previewed file's first bytes"
)

# Each kind: what it is called, the calls (a pattern for the demangled name without its
# arguments), and strings of read-only data that show it.
open_calls='g_spawn_(async|sync|command_line)\w*|g_subprocess_newv?|g_subprocess_launcher_spawnv?'
open_calls+='|g_app_info_launch\w*|g_desktop_app_info_launch\w*|g_app_info_create_from_commandline'
open_calls+='|gtk_show_uri\w*|gtk_(file|uri)_launcher_(launch|open_containing_folder)\w*'
open_calls+='|execl|execlp|execle|execv|execve|execvp|execvpe|fexecve|posix_spawnp?|popen|system'
open_calls+='|Glib::spawn_\w+|Gio::(Desktop)?AppInfo::(launch\w*|create_from_commandline)|Gtk::show_uri\w*'
open_calls+='|Gtk::(File|Uri)Launcher::(launch|open_containing_folder)\w*|Gio::Subprocess::create'
open_calls+='|Gio::SubprocessLauncher::spawnv?|quorvel::(\w+::)*runForOutput(Now)?'
open_texts='org[./]freedesktop[./](portal[./]OpenURI|FileManager1)'
file_calls='unlink|unlinkat|rmdir|remove|rename|renameat2?|link|linkat|symlink|symlinkat|mkdir|mkdirat'
file_calls+='|creat|creat64|mkstemps?(64)?|mkostemps?(64)?|mkdtemp|tmpfile(64)?|truncate(64)?|ftruncate(64)?'
file_calls+='|mkfifo|mkfifoat|mknod|mknodat|chmod|fchmod|fchmodat|chown|fchown|lchown|fchownat'
file_calls+='|utime|utimes|utimensat|futimens|syscall|sqlite3_open\w*'
file_calls+='|g_(unlink|remove|rmdir|rename|mkdir|mkdir_with_parents|mkstemp\w*|mkdtemp\w*|file_open_tmp'
file_calls+='|dir_make_tmp|creat|chmod|file_set_contents\w*)'
file_calls+='|g_file_(delete|trash|move|replace|create|copy|make_directory|make_symbolic_link|set_contents'
file_calls+='|append_to|open_readwrite|set_attribute|set_display_name)\w*'
file_calls+='|std::filesystem::(remove|remove_all|rename|create_directory|create_directories|create_hard_link'
file_calls+='|create_symlink|create_directory_symlink|copy|copy_file|copy_symlink|resize_file|permissions)'
file_calls+='|std::basic_o?fstream<.*'
file_calls+='|Gio::File::(remove|trash|move|replace|create_file|create_tmp|append_to|open_readwrite|copy'
file_calls+='|make_directory|make_symbolic_link|set_attribute|set_display_name)\w*'
file_calls+='|Glib::(file_set_contents|mkstemp|file_open_tmp|mkdtemp|dir_make_tmp)'
read_calls='open|open64|__open_2|__open64_2|openat|openat64|__openat_2|__openat64_2|fopen|fopen64'
read_calls+='|freopen|freopen64|g_open|g_fopen|g_freopen|std::basic_filebuf<.*>::open|std::__basic_file<.*>::open'
kind() { KINDS+="$1"$'\t'"$2"$'\t'"$3"$'\t'"${4:-}"$'\n'; }
KINDS=''
kind open 'hands a file or address to another program outside the gate (platform/Desktop)' "$open_calls" "$open_texts"
kind file 'deletes, renames or makes a file outside the files allowed to (scripts/check-gates.sh)' "$file_calls"
kind read 'opens a file by path, which can make or empty it, outside the files allowed to (scripts/check-gates.sh)' \
  "$read_calls"

ALLOWED=$(printf '%s\n' "${allowed[@]}") KINDS=$KINDS \
  perl -I scripts -MObjectCalls -e 'exit(ObjectCalls::judge(".", $ARGV[0], {read => ["file"]}) ? 1 : 0)' "$build"
