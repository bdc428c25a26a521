#!/usr/bin/env bash
# Fails when a file of src/ makes a web view, registers a script-message handler,
# accepts a download or places one, decides a navigation or response policy, or judges
# a page's request in the web process (its "send-request"), unless it is one of the
# files below, which are the gate to the service's origin. Silent when all is well
# (scripts/check-layers.sh runs it and says "layers: ok").
set -euo pipefail
cd "$(dirname "$0")/.."

# What crosses the gate, by kind: a Perl pattern each (matched across line breaks).
declare -A calls=(
  [view]='\bwebkit_web_view_new\w*\s*\(|\bg_object_new\w*\s*\(\s*(WEBKIT_TYPE_WEB_VIEW\b|webkit_web_view_get_type\s*\()'
  [handler]='\bwebkit_user_content_manager_register_script_message_handler\w*\s*\('
  [download]='\bwebkit_download_set_destination\s*\(|"decide-destination"|\bwebkit_(web_view|network_session)_download_uri\s*\(|\bwebkit_policy_decision_download\s*\('
  [policy]='\bwebkit_policy_decision_(use|ignore|use_with_policies)\s*\('
  [request]='"send-request"'
)
declare -A what=(
  [view]='makes a web view'
  [handler]='registers a script-message handler'
  [download]='accepts or places a download'
  [policy]='decides a navigation policy'
  [request]='judges a request in the web process'
)

# The files allowed to, with the kinds each may do and why.
declare -A allowed=(
  # The service's tabs: their views, and every navigation and response of their pages
  # judged against the service's origin.
  [src/web/TabController.cpp]='view policy download'
  # Every page of another site: its own view under the foreign rules (no download, no
  # navigation but to web pages).
  [src/web/ForeignView.cpp]='view policy'
  # The one routine that registers a tab's handlers, each forwarding to a handler that
  # judges the sender.
  [src/web/Bridge.cpp]='handler'
  # Where a tab's download is written, decided for the frame that started it.
  [src/web/Downloads.cpp]='download'
  # The tabs' web-process extension: every request of their pages, before it leaves the
  # web process (redirects to other schemes, the user agent other sites get).
  [src/web/extension/RequestGuard.cpp]='request'
)

# One pass over every file: "file:line: what" for each call outside its allowed files.
export GATE_ALLOWED GATE_CALLS
GATE_ALLOWED=$(for f in "${!allowed[@]}"; do echo "$f ${allowed[$f]}"; done)
GATE_CALLS=$(for k in "${!calls[@]}"; do echo "$k ${what[$k]}	${calls[$k]}"; done)
found=$(find src -type f \( -name '*.h' -o -name '*.cpp' \) -print0 | sort -z | xargs -0 perl -0777 -ne '
  BEGIN {
    for (split /\n/, $ENV{GATE_ALLOWED}) { my ($f, @k) = split / /; $ok{$f}{$_} = 1 for @k; }
    for (split /\n/, $ENV{GATE_CALLS}) { my ($head, $re) = split /\t/; my ($k, $w) = split / /, $head, 2; push @kinds, [$k, $w, $re]; }
  }
  for my $c (@kinds) {
    my ($k, $w, $re) = @$c;
    next if $ok{$ARGV}{$k};
    while (/$re/g) { printf "%s:%d: %s outside the web gate\n", $ARGV, 1 + (substr($_, 0, $-[0]) =~ tr/\n//), $w; }
  }')
if [ -n "$found" ]; then
  echo "$found"
  echo "  (only ${!allowed[*]} may; a file that must is added to scripts/check-web-gate.sh with its reason)"
  exit 1
fi
