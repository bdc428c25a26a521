/*
 * Turns a web page's script dialogs and file-input requests into GTK windows and sends the user's
 * answer back to WebKit. show builds a modal message dialog and keeps a reference to the WebKit
 * dialog in a heap DialogState. onResponse writes the answer back, closes the WebKit dialog and
 * frees everything. chooseFiles holds the request until its native chooser responds, then selects
 * the files or cancels. GtkPagePanels finds the tab's top-level window and forwards to these
 * functions.
 */
#include "ui/main/PagePanels.h"

#include <string>
#include <vector>

#include "base/Log.h"
#include "base/LogTags.h"

namespace quorvel {
namespace {
// Lives from show until onResponse. It owns one reference to the WebKit dialog and, for a prompt,
// points at the entry whose text becomes the answer.
struct DialogState {
  WebKitScriptDialog* dialog;
  GtkWidget* entry = nullptr;
};

void onResponse(GtkDialog* d, int response, gpointer data) {
  auto* st = static_cast<DialogState*>(data);
  auto type = webkit_script_dialog_get_dialog_type(st->dialog);
  // Any answer other than OK, including closing the window, counts as a refusal: a confirm is
  // answered false and a prompt sets no text.
  bool ok = response == GTK_RESPONSE_OK;
  if (type == WEBKIT_SCRIPT_DIALOG_CONFIRM || type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) {
    webkit_script_dialog_confirm_set_confirmed(st->dialog, ok);
  } else if (type == WEBKIT_SCRIPT_DIALOG_PROMPT && ok && st->entry) {
    webkit_script_dialog_prompt_set_text(st->dialog, gtk_editable_get_text(GTK_EDITABLE(st->entry)));
  }
  // Closing the WebKit dialog lets the page continue. The reference taken in show, the state and
  // the GTK window are then released, in that order.
  webkit_script_dialog_close(st->dialog);
  webkit_script_dialog_unref(st->dialog);
  delete st;
  gtk_window_destroy(GTK_WINDOW(d));
}


GtkWindow* windowOf(WebKitWebView* view) {
  // Returns null when there is no view or its root is not a window; the dialog then opens without
  // a parent.
  GtkRoot* root = view ? gtk_widget_get_root(GTK_WIDGET(view)) : nullptr;
  return root && GTK_IS_WINDOW(root) ? GTK_WINDOW(root) : nullptr;
}
}  // namespace

namespace PagePanels {
void show(GtkWindow* parent, WebKitScriptDialog* dialog, const std::string& title) {
  auto type = webkit_script_dialog_get_dialog_type(dialog);
  // Raises the tab's window first so the modal dialog appears over it.
  if (parent) gtk_window_present(parent);
  GtkWidget* d = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, GTK_MESSAGE_OTHER, GTK_BUTTONS_NONE, "%s", title.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(d), "%s", webkit_script_dialog_get_message(dialog));
  auto* st = new DialogState{webkit_script_dialog_ref(dialog)};
  // An alert gets OK only. Confirm, before-unload confirm and prompt get OK and Cancel, with OK as
  // the default response.
  if (type == WEBKIT_SCRIPT_DIALOG_ALERT) {
    gtk_dialog_add_button(GTK_DIALOG(d), "确定", GTK_RESPONSE_OK);
  } else {
    gtk_dialog_add_button(GTK_DIALOG(d), "确定", GTK_RESPONSE_OK);
    gtk_dialog_add_button(GTK_DIALOG(d), "取消", GTK_RESPONSE_CANCEL);
  }
  gtk_dialog_set_default_response(GTK_DIALOG(d), GTK_RESPONSE_OK);
  if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) {
    GtkWidget* entry = gtk_entry_new();
    const char* def = webkit_script_dialog_prompt_get_default_text(dialog);
    gtk_editable_set_text(GTK_EDITABLE(entry), def ? def : "");
    gtk_widget_set_size_request(entry, 320, 24);
    // Enter in the entry triggers the default response, so it answers OK. The default text is
    // fully selected below so that typing replaces it.
    gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
    GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(d));
    gtk_box_append(GTK_BOX(area), entry);
    st->entry = entry;
  }
  g_signal_connect(d, "response", G_CALLBACK(onResponse), st);
  gtk_window_present(GTK_WINDOW(d));
  if (st->entry) {
    gtk_widget_grab_focus(st->entry);
    gtk_editable_select_region(GTK_EDITABLE(st->entry), 0, -1);
  }
}

void chooseFiles(GtkWindow* parent, WebKitFileChooserRequest* request) {
  bool multi = webkit_file_chooser_request_get_select_multiple(request);
  GtkFileChooserNative* chooser =
      gtk_file_chooser_native_new("选择文件", parent, GTK_FILE_CHOOSER_ACTION_OPEN, "选择", "取消");
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), multi);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  // Keeps the request alive until the response handler, which drops this reference and the chooser
  // itself.
  g_object_ref(request);
  g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* dlg, int response, gpointer data) {
                     auto* req = static_cast<WebKitFileChooserRequest*>(data);
                     if (response == GTK_RESPONSE_ACCEPT) {
                       GListModel* files = gtk_file_chooser_get_files(GTK_FILE_CHOOSER(dlg));
                       std::vector<std::string> paths;
                       for (guint i = 0; i < g_list_model_get_n_items(files); ++i) {
                         GFile* f = G_FILE(g_list_model_get_item(files, i));
                         // Files without a local path are skipped, so the count logged and sent
                         // can be smaller than the selection.
                         if (gchar* p = g_file_get_path(f)) {
                           paths.emplace_back(p);
                           g_free(p);
                         }
                         g_object_unref(f);
                       }
                       g_object_unref(files);
                       // WebKit takes a null-terminated array. The strings stay owned by paths
                       // until select_files returns.
                       std::vector<const char*> argv;
                       for (auto& p : paths) argv.push_back(p.c_str());
                       argv.push_back(nullptr);
                       logLine(tags::kUpload, "已选 " + std::to_string(paths.size()) + " 项");
                       webkit_file_chooser_request_select_files(req, argv.data());
                     } else {
                       webkit_file_chooser_request_cancel(req);
                     }
                     g_object_unref(req);
                     g_object_unref(dlg);
                   }),
                   request);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}
}  // namespace PagePanels


void GtkPagePanels::showScriptDialog(WebKitWebView* view, WebKitScriptDialog* dialog, const std::string& title) {
  PagePanels::show(windowOf(view), dialog, title);
}

void GtkPagePanels::chooseFiles(WebKitWebView* view, WebKitFileChooserRequest* request) {
  bool multi = webkit_file_chooser_request_get_select_multiple(request);
  // dir is always logged as 0 because only files are chosen here.
  logLine(tags::kUpload, std::string("打开文件选择框 multi=") + (multi ? "1" : "0") + " dir=0");
  PagePanels::chooseFiles(windowOf(view), request);
}

}  // namespace quorvel
