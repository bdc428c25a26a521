#!/usr/bin/env bash
# Runs scripts/check-web-gate.sh on objects compiled from calls planted outside the web
# gate (each form, one marked line each) and expects it to fail naming each by file, line
# and call or signal name; the build's own objects must pass.
# Usage: check_web_gate_test.sh <build folder> <case>
set -euo pipefail
case=${2:?a case name}
source "$(dirname "$0")/planted_objects.sh" "$1"

handler='static gboolean plantedAllow(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer) { return FALSE; }'
case $case in
  clean_tree_passes)
    # The build's own objects: every call where it may be.
    expect_build_passes check-web-gate.sh
    ;;
  view_made_elsewhere_fails)
    # Made by name, from another view's type, from a stored type, split over lines.
    plant web/PlantedPanel.cpp '#include <webkit/webkit.h>' \
      'GtkWidget* plantedNew() { return webkit_web_view_new(); }  // seen: webkit_web_view_new' \
      'GObject* plantedSame(WebKitWebView* v) { return G_OBJECT(g_object_new(G_TYPE_FROM_INSTANCE(v), nullptr)); }  // seen: g_object_new' \
      'GType plantedLookup() { return g_type_from_name("WebKitWebView"); }  // seen: g_type_from_name' \
      'GType plantedStored = WEBKIT_TYPE_WEB_VIEW;' \
      'GObject* plantedKept() { return G_OBJECT(g_object_new_with_properties(plantedStored, 0, nullptr,  // seen: g_object_new_with_properties' \
      '    nullptr)); }'
    ;;
  handler_registered_elsewhere_fails)
    # Registered through a pointer, or heard without registering.
    plant ui/main/PlantedHandler.cpp '#include <webkit/webkit.h>' \
      'auto* plantedRegister = &webkit_user_content_manager_register_script_message_handler;  // seen at file: webkit_user_content_manager_register_script_message_handler' \
      'void plantedHear(WebKitUserContentManager* m, GCallback c) { g_signal_connect(m, "script-message-received::bridge", c, nullptr); }  // seen string: script-message-received::bridge'
    ;;
  download_placed_elsewhere_fails)
    plant web/PlantedSave.cc '#include <webkit/webkit.h>' \
      'void plantedPlace(WebKitDownload* d) { webkit_download_set_destination(d, "/tmp/decoy"); }  // seen: webkit_download_set_destination' \
      'void plantedOverwrite(WebKitDownload* d) { webkit_download_set_allow_overwrite(d, TRUE); }  // seen: webkit_download_set_allow_overwrite' \
      'void plantedDecide(WebKitDownload* d, GCallback c) { g_signal_connect(d, "decide-" "destination", c, nullptr); }  // seen string: decide-destination'
    ;;
  policy_decided_elsewhere_fails)
    # A file allowed other calls may still not decide a policy; a handler that only
    # returns FALSE lets the engine allow, so hearing the signal is deciding.
    plant web/Bridge.cpp '#include <webkit/webkit.h>' "$handler" \
      'void plantedDecide(WebKitPolicyDecision* d) { webkit_policy_decision_use(d); }  // seen: webkit_policy_decision_use' \
      'void (*plantedIgnore)(WebKitPolicyDecision*) = &webkit_policy_decision_ignore;  // seen at file: webkit_policy_decision_ignore' \
      'void plantedHear(WebKitWebView* v) { g_signal_connect(v, "decide-policy", G_CALLBACK(plantedAllow), nullptr); }  // seen string: decide-policy' \
      'void plantedRegister(WebKitUserContentManager* m) { webkit_user_content_manager_register_script_message_handler(m, "bridge", nullptr); }'
    ;;
  request_judged_elsewhere_fails)
    plant web/PlantedGuard.cpp '#include <glib-object.h>' \
      'void plantedGuard(gpointer page, GCallback c) { g_signal_connect(page, "send-" "request", c, nullptr); }  // seen string: send-request'
    ;;
  pages_scripts_and_loads_elsewhere_fail)
    plant ui/preview/PlantedPage.cc '#include <webkit/webkit.h>' \
      'void plantedScript(WebKitUserContentManager* m, WebKitUserScript* s) { webkit_user_content_manager_add_script(m, s); }  // seen: webkit_user_content_manager_add_script' \
      'void plantedLoad(WebKitWebView* v) { webkit_web_view_load_uri(v, "http://127.0.0.1:9/decoy"); }  // seen: webkit_web_view_load_uri' \
      'void plantedAllow(WebKitPermissionRequest* r) { webkit_permission_request_allow(r); }  // seen: webkit_permission_request_allow' \
      'void plantedWindow(WebKitWebView* v, GCallback c) { g_signal_connect(v, "create", c, nullptr); }  // seen string: create' \
      'void plantedAsk(WebKitWebView* v, GCallback c) { g_signal_connect(v, "permission-request", c, nullptr); }  // seen string: permission-request' \
      'void plantedDialog(WebKitWebView* v, GCallback c) { g_signal_connect(v, "script-dialog", c, nullptr); }  // seen string: script-dialog'
    ;;
  *)
    echo "unknown case $case"
    exit 2
    ;;
esac

compile $(printf '%s\n' "${planted[@]}" | grep -E '\.(cpp|cc)$')
run_check check-web-gate.sh
expect_marked
