/*
 * Mounts and unmounts WebDAV shares through GIO/GVfs and answers questions about existing mounts.
 * mount() keeps a shared MountState alive from the call until GIO's completion callback.
 * onAskPassword records password asks, cancellation, the user name and giving up on that state,
 * and the callback folds these into the Result. Lookups go through sameServer, so a mount on
 * another port of the same host does not count. forgetSavedPasswords clears GVfs's stored
 * passwords through libsecret.
 */
#include "platform/Mounts.h"

#include <tuple>

#include <gio/gio.h>
#include <libsecret/secret.h>

#include "base/Async.h"
#include "base/GLibPtr.h"
#include "base/GObjectPtr.h"
#include "base/Log.h"
#include "base/LogTags.h"

namespace quorvel {

namespace Mounts {
namespace {

// Wraps a GIO failure as a Result whose error is set, so ok() is false.
Result fromError(const GError* e) {
  Result r;
  r.error = toAppError(e, "未知错误");
  return r;
}

// Lives from the mount call until its callback.
struct MountState {
  GObjectPtr<GMountOperation> op;
  std::string uri;
  PasswordPrompter* prompter = nullptr;
  // Counts the ask-password signals so far; with kMaxPasswordAttempts at 3, the fourth ask is
  // aborted instead of shown.
  int asked = 0;
  // Set only when the limit was passed, not when there is no prompter.
  bool gaveUp = false;
  // Set by a cancelled dialog and cleared by a later answer; the Result reports it only when the
  // mount failed.
  bool cancelled = false;
  bool canSave = false;
  // The name typed last, offered before GVfs's default on the next ask and reported as
  // Result::user.
  std::string user;
  std::function<void(Result)> resolve;
  SignalHandler askHandler;
};

// Answers GVfs's ask-password signal. Without a prompter, or past the limit, it aborts at once.
// Otherwise it replies later from the prompter's callback, which holds its own reference to the
// operation.
void onAskPassword(GMountOperation* op, const char* message, const char* defaultUser, const char* defaultDomain,
                   GAskPasswordFlags flags, gpointer data) {
  auto* st = static_cast<MountState*>(data);
  ++st->asked;
  PasswordPrompter* prompter = st->prompter;
  // For example, asks 1 to 3 reach the prompter, and ask 4 aborts with gaveUp set.
  if (!prompter || st->asked > kMaxPasswordAttempts) {
    if (st->asked > kMaxPasswordAttempts) st->gaveUp = true;
    g_mount_operation_reply(op, G_MOUNT_OPERATION_ABORTED);
    return;
  }
  logLine(tags::kVolume, "GVfs 询问密码（第 " + std::to_string(st->asked) + " 次，flags=" +
                             std::to_string(static_cast<int>(flags)) + "）");
  PasswordPrompter::Request req;
  req.message = message ? message : "";
  req.address = st->uri;
  req.defaultUser = !st->user.empty() ? st->user : (defaultUser ? defaultUser : "");
  // A retry may leave out "need user name" and "saving supported": the name typed is
  // still handed back (a wrong name can be corrected), and saving stays on offer.
  st->canSave = st->canSave || (flags & G_ASK_PASSWORD_SAVING_SUPPORTED) != 0;
  req.canSave = st->canSave;
  req.attempt = st->asked;
  GObjectPtr<GMountOperation> keep = GObjectPtr<GMountOperation>::retain(op);
  // The operation's own handler would answer "unhandled" on the next idle turn and
  // fail the mount while our dialog still waits for the user.
  g_signal_stop_emission_by_name(op, "ask-password");
  // The prompter's Save choice becomes GIO's password-save mode and the reply is HANDLED; a cancel
  // replies ABORTED, which fails the mount.
  prompter->askPassword(req, [keep, st](std::optional<PasswordPrompter::Answer> a) {
    if (!a) {
      st->cancelled = true;
      logLine(tags::kVolume, "登录已取消，已回复 GVfs：中止");
      g_mount_operation_reply(keep, G_MOUNT_OPERATION_ABORTED);
      return;
    }
    st->cancelled = false;
    st->user = a->user;
    g_mount_operation_set_username(keep, a->user.c_str());
    g_mount_operation_set_password(keep, a->password.c_str());
    g_mount_operation_set_password_save(keep, a->save == PasswordPrompter::Save::permanently ? G_PASSWORD_SAVE_PERMANENTLY
                                              : a->save == PasswordPrompter::Save::forSession ? G_PASSWORD_SAVE_FOR_SESSION
                                                                                              : G_PASSWORD_SAVE_NEVER);
    g_mount_operation_reply(keep, G_MOUNT_OPERATION_HANDLED);
  });
}

// Returns the mount that encloses uri with a reference the caller must drop, or null. A mount
// whose root is on another scheme, host or port is released and not returned.
GMount* findMount(const std::string& uri) {
  // GVfs's mount tracker answers from memory; no volume monitors are started.
  GFile* share = g_file_new_for_uri(uri.c_str());
  GMount* found = g_file_find_enclosing_mount(share, nullptr, nullptr);
  g_object_unref(share);
  if (!found) return nullptr;
  GFile* root = g_mount_get_root(found);
  GCharPtr rootURI(g_file_get_uri(root));
  g_object_unref(root);
  if (rootURI && sameServer(rootURI.get(), uri)) return found;
  g_object_unref(found);
  return nullptr;
}
}  // namespace

bool sameServer(const std::string& a, const std::string& b) {
  auto parts = [](const std::string& uri) -> std::optional<std::tuple<std::string, std::string, int>> {
    GUri* parsed = g_uri_parse(uri.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!parsed) return std::nullopt;
    GCharPtr scheme(g_ascii_strdown(g_uri_get_scheme(parsed), -1));
    GCharPtr host(g_ascii_strdown(g_uri_get_host(parsed) ? g_uri_get_host(parsed) : "", -1));
    int port = g_uri_get_port(parsed);
    g_uri_unref(parsed);
    const std::string s = scheme.get();
    if (port < 0) port = s == "dav" || s == "http" ? 80 : s == "davs" || s == "https" ? 443 : -1;
    return std::tuple<std::string, std::string, int>{s, host.get(), port};
  };
  auto x = parts(a), y = parts(b);
  return x && y && *x == *y;
}

bool davSupported() {
  const char* const* schemes = g_vfs_get_supported_uri_schemes(g_vfs_get_default());
  for (auto s = schemes; s && *s; ++s)
    if (g_str_equal(*s, "dav")) return true;
  return false;
}

Task<Result> mount(std::string uri, PasswordPrompter* prompter) {
  // The state outlives this frame: a heap-held shared_ptr goes to GIO and is freed in the
  // completion callback.
  auto st = std::make_shared<MountState>();
  st->uri = uri;
  st->prompter = prompter;
  st->op = GObjectPtr<GMountOperation>::adopt(g_mount_operation_new());
  CallbackAwaiter<Result> done([st](std::function<void(Result)> resolve) {
    st->resolve = std::move(resolve);
    // The handler gets the raw state pointer; the completion callback disconnects it before
    // resolving.
    gulong id = g_signal_connect(st->op.get(), "ask-password", G_CALLBACK(onAskPassword), st.get());
    st->askHandler = SignalHandler(st->op.get(), id);
    GFile* file = g_file_new_for_uri(st->uri.c_str());
    auto* holder = new std::shared_ptr<MountState>(st);
    g_file_mount_enclosing_volume(
        file, G_MOUNT_MOUNT_NONE, st->op.get(), nullptr,
        [](GObject* src, GAsyncResult* res, gpointer data) {
          std::unique_ptr<std::shared_ptr<MountState>> h(static_cast<std::shared_ptr<MountState>*>(data));
          auto& s = **h;
          GErrorPtr err;
          Result r;
          if (!g_file_mount_enclosing_volume_finish(G_FILE(src), res, err.out())) r = fromError(err.get());
          // gaveUp and user are reported even on success; cancelledByUser is set only on failure.
          r.gaveUpAfterWrongPassword = s.gaveUp;
          r.cancelledByUser = !r.ok() && s.cancelled;
          r.user = s.user;
          s.askHandler.disconnect();
          s.resolve(std::move(r));
        },
        holder);
    g_object_unref(file);
  });
  Result r = co_await done;
  co_return r;
}

Task<Result> unmount(std::string uri) {
  GMount* m = findMount(uri);
  // Without a matching mount it fails at once with GIO's NOT_MOUNTED error, and no asynchronous
  // call is made.
  if (!m) {
    Result r;
    r.error = AppError(g_quark_to_string(G_IO_ERROR), G_IO_ERROR_NOT_MOUNTED, "没有挂载");
    co_return r;
  }
  auto mountRef = GObjectPtr<GMount>::adopt(m);
  CallbackAwaiter<Result> done([mountRef](std::function<void(Result)> resolve) {
    // The resolver goes to GIO on the heap; the callback calls it once and frees it.
    auto* cb = new std::function<void(Result)>(std::move(resolve));
    GMountOperation* op = g_mount_operation_new();
    g_mount_unmount_with_operation(
        mountRef, G_MOUNT_UNMOUNT_NONE, op, nullptr,
        [](GObject* src, GAsyncResult* res, gpointer data) {
          std::unique_ptr<std::function<void(Result)>> f(static_cast<std::function<void(Result)>*>(data));
          GErrorPtr err;
          Result r;
          if (!g_mount_unmount_with_operation_finish(G_MOUNT(src), res, err.out())) r = fromError(err.get());
          (*f)(std::move(r));
        },
        cb);
    g_object_unref(op);
  });
  Result r = co_await done;
  co_return r;
}

// Scans every mount GIO's volume monitor lists and keeps the dav and davs roots whose host equals
// host in any case. The port is not compared, and it is -1 when the root names none.
std::vector<DavMount> davMountsOfHost(const std::string& host) {
  std::vector<DavMount> found;
  GVolumeMonitor* monitor = g_volume_monitor_get();
  GList* mounts = g_volume_monitor_get_mounts(monitor);
  for (GList* l = mounts; l; l = l->next) {
    GFile* root = g_mount_get_root(G_MOUNT(l->data));
    GCharPtr uri(g_file_get_uri(root));
    g_object_unref(root);
    if (!uri) continue;
    GUri* parsed = g_uri_parse(uri.get(), G_URI_FLAGS_NONE, nullptr);
    if (!parsed) continue;
    const char* scheme = g_uri_get_scheme(parsed);
    const char* h = g_uri_get_host(parsed);
    if ((g_strcmp0(scheme, "dav") == 0 || g_strcmp0(scheme, "davs") == 0) && h &&
        g_ascii_strcasecmp(h, host.c_str()) == 0)
      found.push_back({uri.get(), scheme, g_uri_get_port(parsed)});
    g_uri_unref(parsed);
  }
  // Each mount in the list holds a reference, which is released here together with the list.
  g_list_free_full(mounts, g_object_unref);
  g_object_unref(monitor);
  return found;
}

bool isMounted(const std::string& uri) {
  GMount* m = findMount(uri);
  if (!m) return false;
  g_object_unref(m);
  return true;
}

std::optional<std::filesystem::path> localPath(const std::string& uri) {
  // A share that is not mounted gives nothing; so does a mounted share with no local path, as when
  // FUSE is not running.
  if (!isMounted(uri)) return std::nullopt;
  GFile* f = g_file_new_for_uri(uri.c_str());
  GCharPtr p(g_file_get_path(f));
  g_object_unref(f);
  if (!p) return std::nullopt;
  return std::filesystem::path(p.get());
}

std::filesystem::path fuseDir() { return std::filesystem::path(g_get_user_runtime_dir()) / "gvfs"; }

// Clears the network passwords that match server, protocol and, when given, user through
// libsecret's asynchronous call. An unparseable uri calls done(false) at once. The heap Ctx
// carries done and the server name into the callback, which frees it.
void forgetSavedPasswords(const std::string& uri, const std::string& user, std::function<void(bool)> done) {
  GUri* parsed = g_uri_parse(uri.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!parsed) {
    if (done) done(false);
    return;
  }
  std::string server = g_uri_get_host(parsed) ? g_uri_get_host(parsed) : "";
  std::string protocol = g_uri_get_scheme(parsed);
  g_uri_unref(parsed);
  struct Ctx {
    std::function<void(bool)> done;
    std::string server;
  };
  auto* ctx = new Ctx{std::move(done), server};
  // GVfs keeps share passwords as network passwords (server, protocol, user).
  GHashTable* attrs = g_hash_table_new_full(g_str_hash, g_str_equal, nullptr, g_free);
  g_hash_table_insert(attrs, (gpointer) "server", g_strdup(server.c_str()));
  // GVfs names the protocol of a dav share "http"/"https"; the server and port match.
  g_hash_table_insert(attrs, (gpointer) "protocol", g_strdup(protocol == "davs" ? "https" : "http"));
  // Without a user attribute the search matches every user of that server and protocol.
  if (!user.empty()) g_hash_table_insert(attrs, (gpointer) "user", g_strdup(user.c_str()));
  secret_password_clearv(
      SECRET_SCHEMA_COMPAT_NETWORK, attrs, nullptr,
      [](GObject*, GAsyncResult* res, gpointer data) {
        std::unique_ptr<Ctx> c(static_cast<Ctx*>(data));
        GErrorPtr err;
        gboolean removed = secret_password_clear_finish(res, err.out());
        if (err.get())
          logLine(tags::kVolume, "无法清除保存的卷宗盘密码：" + err.message(), LogLevel::warning);
        else
          logLine(tags::kVolume, removed ? "已清除保存的卷宗盘密码：" + c->server : "没有保存的卷宗盘密码：" + c->server);
        // done runs after an error too, with whatever clear_finish returned.
        if (c->done) c->done(removed);
      },
      ctx);
  g_hash_table_unref(attrs);
}

}  // namespace Mounts
}  // namespace quorvel
