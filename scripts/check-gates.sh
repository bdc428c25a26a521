#!/usr/bin/env bash
# Fails when a file of src/ makes, outside the files allowed to, a call that
#  - hands a file or an address to another program (launching a program or the
#    desktop's default application, the file manager), or
#  - deletes, renames or makes a file or folder (unlink, rename, remove, mkdir, links,
#    temporary files, open with O_CREAT, GIO's delete/move/replace/create/copy, streams
#    that write).
# Every file or address the client hands over goes through one gate (platform/Desktop:
# documents and folders only, never the client itself), and the case-file copy is
# written through the placement routines; the files below are the only others, each
# with its reason. Prints nothing when every call is where it may be.
set -euo pipefail
cd "$(dirname "$0")/.."

# "path or glob|kinds|reason"; kinds: open (hands over to a program), file (changes files).
allowed=(
  "src/platform/Desktop.cpp|open|the gate: hands files and addresses to the desktop's programs and the file manager"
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
)

# Perl-style patterns (grep -P). A name counts bare, as ::name or std::name, not as
# another class's member (Gtk's Box::remove) or a method of an object.
plain='(?:(?<![\w.>:])|(?<=std::)|(?<=[^\w:]::))'
open_calls="g_app_info_launch|launch_default_for_uri|gtk_show_uri|${plain}show_uri\s*\(|AppInfo::launch"
open_calls+="|g_desktop_app_info_launch|g_spawn_|g_subprocess_new|g_subprocess_launcher_spawn|Gio::Subprocess"
open_calls+="|${plain}runForOutput(?:Now)?\s*\("
open_calls+="|gtk_(?:file|uri)_launcher|Gtk::(?:File|Uri)Launcher"
open_calls+="|${plain}(?:execl|execlp|execle|execv|execve|execvp|execvpe|fexecve|posix_spawnp?|popen|system)\s*\("
open_calls+="|org\.freedesktop\.FileManager1|org\.freedesktop\.portal\.OpenURI"
file_calls="${plain}(?:unlink|unlinkat|rmdir|rename|renameat2?|link|linkat|symlink|symlinkat|mkdir|mkdirat|creat"
file_calls+="|mkstemps?|mkostemps?|mkdtemp|tmpfile)\s*\("
file_calls+="|\bg_(?:unlink|remove|rmdir|rename|mkdir|mkdir_with_parents|mkstemp|mkdtemp|file_open_tmp|creat)\s*\("
file_calls+="|\bg_file_(?:delete|trash|move|replace|create|copy|make_directory|make_symbolic_link|set_contents)\w*\s*\("
file_calls+="|\b(?:fs|filesystem)::(?:remove|remove_all|rename|create_directory|create_directories|create_hard_link"
file_calls+="|create_symlink|create_directory_symlink|copy|copy_file|copy_symlink|resize_file)\s*\("
file_calls+="|(?<![\w.>:])::remove\s*\(|std::remove\s*\((?!.*,)|\bO_CREAT\b|\bofstream\b|\bfstream\b"

# One pass over the tree: each code line (comments and include lines say nothing) is
# matched against the calls its file may not make.
ALLOWED=$(printf '%s\n' "${allowed[@]}")
fopen_calls="${plain}fopen\s*\([^;]*\"[wa]"
export ALLOWED OPEN_CALLS=$open_calls FILE_CALLS=$file_calls FOPEN_CALLS=$fopen_calls
find src -type f \( -name '*.h' -o -name '*.cpp' \) -print0 | sort -z |
  xargs -0 perl -e '
    my @allowed = map { [split /\|/, $_, 3] } split /\n/, $ENV{ALLOWED};
    my ($open, $file, $fopen) = (qr/$ENV{OPEN_CALLS}/, qr/$ENV{FILE_CALLS}/, qr/$ENV{FOPEN_CALLS}/);
    my $status = 0;
    for my $path (@ARGV) {
      my $kinds = "";
      for my $entry (@allowed) {
        (my $re = quotemeta $entry->[0]) =~ s/\\\*/.*/g;
        if ($path =~ /^$re$/) { $kinds = " $entry->[1] "; last; }
      }
      open(my $in, "<", $path) or die "$path: $!";
      while (my $line = <$in>) {
        chomp $line;
        next if $line =~ m{^\s*(//|\*(\s|/|$)|#\s*include)};
        $line =~ s{\s//.*}{};
        # Calls by name in code, not in the text of a string (a D-Bus name or the mode
        # of fopen are strings: those patterns read the line as it is).
        (my $code = $line) =~ s/"(?:[^"\\]|\\.)*"/""/g;
        if ($kinds !~ / open / && $line =~ $open) {
          print "$path:$.: hands a file or address to another program outside the gate (platform/Desktop): $line\n";
          $status = 1;
        }
        if ($kinds !~ / file / && ($code =~ $file || $line =~ $fopen)) {
          print "$path:$.: deletes, renames or makes a file outside the files allowed to (scripts/check-gates.sh): $line\n";
          $status = 1;
        }
      }
      close $in;
    }
    exit $status;
  ' || exit 1
