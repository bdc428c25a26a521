#!/usr/bin/env bash
# Fails when an object the build compiled from src/ makes a web view, registers or hears a
# script-message handler, adds a script to pages, loads an address into a view, accepts
# or places a download, decides a navigation or response policy (or hears a request for
# one: a handler that returns FALSE lets the engine allow), answers a page's request for a
# window, a permission, a dialog, files or a sign-in, or judges a page's request in the
# web process (its "send-request"), unless it is one of the files below, which are the
# gate to the service's origin. Silent when all is well.
#
# What it rests on: the objects of a build (scripts/build.sh; the build's compile database
# names each object's source), the webkit_* and GObject symbols each calls (nm), and the
# signal names in its read-only data, as the compiler joined them ("decide-" "policy" is
# one string there; a connect to "script-message-received::bridge" holds its prefix). A
# function pointer, macro or wrapper ends in the same symbol. A web view made from a type
# known only at run time (G_TYPE_FROM_INSTANCE, a stored WEBKIT_TYPE_WEB_VIEW,
# g_type_from_name) is seen by the object-making call, allowed only in the files listed
# for "object". Not seen: a signal name put together at run time.
#   scripts/check-web-gate.sh [build folder, ./build by default]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}

# "file|kinds|reason", one line a file.
allowed=(
  "src/web/TabController.cpp|object load policy download page|the service's tabs: their views, what they load, and every navigation, response and page request of theirs judged against the service's origin"
  "src/web/ForeignView.cpp|object policy download page|every page of another site: its own view under the foreign rules (no download, no navigation but to web pages, no window or dialog in the client's name)"
  "src/web/Bridge.cpp|handler|the one routine that registers a tab's handlers, each forwarding to a handler that judges the sender"
  "src/web/Downloads.cpp|download|where a tab's download is written, decided for the frame that started it"
  "src/web/WebEngine.cpp|script|the service's own page scripts and content rules, added to each tab's content manager"
  "src/web/OffscreenCapture.cpp|load|loads a page into its own hidden foreign view to capture it"
  "src/web/extension/RequestGuard.cpp|request|the tabs' web-process extension: every request of their pages, before it leaves the web process"
  "src/core/NativeRequests.cpp|object|makes its own stream type (no view)"
  "src/ui/components/TooltipFit.cpp|object|looks up GTK's tooltip window type to recognise one (makes nothing)"
  "src/ui/main/PagePanels.cpp|page|hands the files the user picked in the client's chooser to a service page's file request"
  "src/ui/tracking/TrackingWindow.cpp|load|loads the courier's lookup page into its foreign view"
  "src/diagnostics/SelfTest.cpp|load page|the self-check loads a fixed page into a foreign view and looks the dialog signals up to prove they exist"
)

# A signal name as connected: alone or with a detail ("name::detail").
signal() { local IFS='|'; echo "^($*)(::|\$)"; }
kind() { KINDS+="$1"$'\t'"$2"$'\t'"$3"$'\t'"${4:-}"$'\n'; }
KINDS=''
kind object 'makes a web view (or an object of a type given at run time, which can be one) outside the web gate' \
  'webkit_web_view_new\w*|g_object_new\w*|g_object_newv|g_type_create_instance|gtk_widget_new|g_initable_new\w*|g_async_initable_new\w*|g_type_from_name'
kind handler 'registers or hears a script-message handler outside the web gate' \
  'webkit_user_content_manager_register_script_message_handler\w*' "$(signal script-message-received)"
kind script 'adds a script or a content rule to pages outside the web gate' \
  'webkit_user_content_manager_add_\w+|webkit_user_script_new\w*|webkit_user_style_sheet_new\w*'
kind load 'loads an address or a page into a view outside the web gate' \
  'webkit_web_view_load_\w+|webkit_web_view_reload_bypass_cache'
kind download 'accepts or places a download outside the web gate' \
  'webkit_download_set_destination|webkit_download_set_allow_overwrite|webkit_(web_view|network_session)_download_uri|webkit_policy_decision_download' \
  "$(signal decide-destination download-started)"
kind policy 'decides a navigation policy outside the web gate' \
  'webkit_policy_decision_(use|ignore|use_with_policies)' "$(signal decide-policy)"
kind page "answers a page's request for a window, a permission, a dialog, files or a sign-in outside the web gate" \
  'webkit_permission_request_allow|webkit_authentication_request_authenticate|webkit_file_chooser_request_select_files' \
  "$(signal create permission-request script-dialog run-file-chooser authenticate enter-fullscreen show-notification)"
kind request 'judges a request in the web process outside the web gate' 'webkit_uri_request_set_uri' \
  "$(signal send-request)"

found=$(ALLOWED=$(printf '%s\n' "${allowed[@]}") KINDS=$KINDS \
  perl -I scripts -MObjectCalls -e 'ObjectCalls::judge(".", $ARGV[0], {})' "$build")
if [ -n "$found" ]; then
  echo "$found"
  echo "  (only the files listed in scripts/check-web-gate.sh may; a file that must is added there with its reason)"
  exit 1
fi
