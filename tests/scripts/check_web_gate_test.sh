#!/usr/bin/env bash
# Runs scripts/check-layers.sh (which runs scripts/check-web-gate.sh) on a copy of src/
# with one call planted outside the web gate and expects it to fail naming it; the clean
# copy must pass. Usage: check_web_gate_test.sh <case>
set -euo pipefail
case=${1:?a case name}
source "$(dirname "$0")/planted_tree.sh"

expected=''
case $case in
  clean_tree_passes) ;;
  view_made_elsewhere_fails)
    # Split over lines, as a long call is written.
    plant web/PlantedPanel.cpp '#include <webkit/webkit.h>' 'void planted() {' '  g_object_new(' \
      '      WEBKIT_TYPE_WEB_VIEW, "settings", nullptr, nullptr);' '}'
    expected='src/web/PlantedPanel.cpp:3: makes a web view outside the web gate'
    ;;
  view_new_in_ui_fails)
    plant ui/main/PlantedView.cpp '#include <webkit/webkit.h>' 'void planted() { webkit_web_view_new(); }'
    expected='src/ui/main/PlantedView.cpp:2: makes a web view outside the web gate'
    ;;
  handler_registered_elsewhere_fails)
    plant web/PlantedHandler.cpp '#include <webkit/webkit.h>' \
      'void planted(WebKitUserContentManager* m) { webkit_user_content_manager_register_script_message_handler(m, "x", nullptr); }'
    expected='src/web/PlantedHandler.cpp:2: registers a script-message handler outside the web gate'
    ;;
  download_placed_elsewhere_fails)
    plant web/PlantedSave.cpp '#include <webkit/webkit.h>' '' \
      'void planted(WebKitDownload* d) { webkit_download_set_destination(d, "/tmp/x"); }'
    expected='src/web/PlantedSave.cpp:3: accepts or places a download outside the web gate'
    ;;
  policy_decided_elsewhere_fails)
    # A file allowed other calls may still not decide a policy.
    echo 'void planted(WebKitPolicyDecision* d) { webkit_policy_decision_use(d); }' >>"$tree/src/web/Bridge.cpp"
    expected="src/web/Bridge.cpp:$(wc -l <"$tree/src/web/Bridge.cpp"): decides a navigation policy outside the web gate"
    ;;
  request_judged_elsewhere_fails)
    plant web/PlantedGuard.cpp '#include <webkit/webkit-web-process-extension.h>' \
      'void planted(WebKitWebPage* p) { g_signal_connect(p, "send-request", nullptr, nullptr); }'
    expected='src/web/PlantedGuard.cpp:2: judges a request in the web process outside the web gate'
    ;;
  *)
    echo "unknown case $case"
    exit 2
    ;;
esac

run_check check-layers.sh

if [ -z "$expected" ]; then
  if [ $code -ne 0 ] || [ "$output" != "layers: ok" ]; then
    echo "FAIL: the clean tree did not pass"
    exit 1
  fi
  exit 0
fi
if [ $code -eq 0 ]; then
  echo "FAIL: the check passed with the call planted"
  exit 1
fi
if ! grep -Fxq -- "$expected" <<<"$output"; then
  echo "FAIL: expected in the output: $expected"
  exit 1
fi
# Nothing but the planted call is reported.
if grep 'outside the web gate' <<<"$output" | grep -vFxq -- "$expected"; then
  echo "FAIL: more than the planted call was reported"
  exit 1
fi
