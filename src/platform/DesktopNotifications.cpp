/*
 * Shows notifications through the org.freedesktop.Notifications service on the session bus. Each
 * public call spawns a coroutine in the object's task scope: authorization probes the server,
 * delivery sends Notify and keeps the id the server returns, and withdrawal closes the kept ids.
 * The shared Delivered state holds those ids, a withdrawal counter and the signal subscription.
 * Coroutines hold it only weakly, so one finishing after the notifier is gone touches no freed
 * state. A click on the default action of a kept notification brings the application forward, and
 * the server's close signal drops the id.
 */
#include "platform/DesktopNotifications.h"

#include <gio/gio.h>

#include <set>
#include <utility>

#include "base/AppError.h"
#include "base/GLibPtr.h"
#include "base/Log.h"
#include "base/LogTags.h"
#include "base/Task.h"
#include "platform/LauncherBadge.h"
#include "platform/Notifications.h"
#include "platform/SessionBus.h"

namespace quorvel {
namespace {
constexpr const char* kBusName = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kIface = "org.freedesktop.Notifications";
constexpr const char* kDesktopId = "cn.quorvel.client";
constexpr int kCallTimeoutMs = 10000;

// A successful GetServerInformation round trip counts as permission, since there is no separate
// grant. Any AppError from reaching the bus or from the call answers false with its message.
Task<void> authorize(std::function<void(bool, std::optional<std::string>)> done) {
  try {
    GDBusConnection* conn = co_await sessionBus();
    auto info = dbusCall(conn, kBusName, kPath, kIface, "GetServerInformation", nullptr, G_VARIANT_TYPE("(ssss)"),
                         kCallTimeoutMs);
    co_await info;
  } catch (const AppError& e) {
    done(false, e.message);
    co_return;
  }
  // This sits outside the try so that an AppError thrown by the callback is not caught and
  // answered a second time as a refusal.
  done(true, std::nullopt);
}
}  // namespace

// Our notifications still shown, and the subscription to the server's signals.
struct SystemNotifications::Delivered {
  NotificationWindows* windows = nullptr;
  // Only ids in this set react to clicks, and a withdrawal closes exactly these.
  std::set<guint32> ids;
  // Bumped by each withdrawal: a delivery begun before it is closed once it is shown.
  unsigned long withdrawals = 0;
  GDBusConnection* conn = nullptr;
  guint subscription = 0;

  // conn is set only together with subscription, so it is valid whenever there is something to
  // unsubscribe.
  ~Delivered() {
    if (subscription) g_dbus_connection_signal_unsubscribe(conn, subscription);
  }

  // The subscription filters by interface and path but not by sender. Ids not in the set, and
  // actions other than "default", are ignored.
  static void onSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
                       GVariant* params, gpointer data) {
    auto* d = static_cast<Delivered*>(data);
    if (g_strcmp0(signal, "ActionInvoked") == 0 && g_variant_is_of_type(params, G_VARIANT_TYPE("(us)"))) {
      guint32 id = 0;
      const gchar* action = nullptr;
      g_variant_get(params, "(u&s)", &id, &action);
      if (!d->ids.count(id) || g_strcmp0(action, "default") != 0) return;
      d->windows->activateApplication();
    } else if (g_strcmp0(signal, "NotificationClosed") == 0 && g_variant_is_of_type(params, G_VARIANT_TYPE("(uu)"))) {
      guint32 id = 0, reason = 0;
      g_variant_get(params, "(uu)", &id, &reason);
      // Dropping the id on close keeps the set to notifications still on screen, so a withdrawal
      // does not ask to close ones already gone. The close reason is not used.
      d->ids.erase(id);
    }
  }

  // Subscribing happens lazily on the first delivery, because the bus connection only arrives
  // through an awaited call.
  void subscribeOnce(GDBusConnection* bus) {
    if (subscription) return;
    conn = bus;  // the session bus stays for the life of the process
    subscription = g_dbus_connection_signal_subscribe(bus, nullptr, kIface, nullptr, kPath, nullptr,
                                                      G_DBUS_SIGNAL_FLAGS_NONE, onSignal, this, nullptr);
  }

  static Task<void> notify(std::weak_ptr<Delivered> weak, std::string title, std::string body,
                           std::function<void(std::optional<std::string>)> done) {
    guint32 id = 0;
    unsigned long begunAt = 0;
    // The withdrawal count is taken before any await. For example, begunAt 2 and withdrawals 3
    // when the id arrives means a withdrawal ran meanwhile, so the notification is closed rather
    // than kept.
    if (auto d = weak.lock()) begunAt = d->withdrawals;
    try {
      GDBusConnection* conn = co_await sessionBus();
      if (auto d = weak.lock()) d->subscribeOnce(conn);
      GVariantBuilder actions;
      g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
      g_variant_builder_add(&actions, "s", "default");
      g_variant_builder_add(&actions, "s", "打开");
      GVariantBuilder hints;
      g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
      g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(kDesktopId));
      g_variant_builder_add(&hints, "{sv}", "sound-name", g_variant_new_string("message-new-instant"));
      // Per the specification, 0 as replaces-id asks for a new notification and -1 as the timeout
      // leaves expiry to the server.
      GVariant* params = g_variant_new("(susssasa{sv}i)", Notifications::kAppName, 0u, kDesktopId, title.c_str(),
                                       body.c_str(), &actions, &hints, -1);
      auto call = dbusCall(conn, kBusName, kPath, kIface, "Notify", params, G_VARIANT_TYPE("(u)"), kCallTimeoutMs);
      GVariantPtr reply = co_await call;
      g_variant_get(reply.get(), "(u)", &id);
    } catch (const AppError& e) {
      done(e.message);
      co_return;
    }
    auto d = weak.lock();
    if (d && d->withdrawals == begunAt) d->ids.insert(id);
    else if (d) co_await close(id);
    done(std::nullopt);
  }

  // Failures are only logged; a caller waiting on it never sees an exception.
  static Task<void> close(guint32 id) {
    try {
      GDBusConnection* conn = co_await sessionBus();
      co_await dbusCall(conn, kBusName, kPath, kIface, "CloseNotification", g_variant_new("(u)", id), nullptr,
                        kCallTimeoutMs);
    } catch (const AppError& e) {
      // Closed already, or the server went with it: nothing of it is shown either way.
      logLine(tags::kNotify, "收回系统通知失败：" + e.message);
    }
  }
};

SystemNotifications::SystemNotifications(NotificationWindows& windows)
    : windows_(windows), delivered_(std::make_shared<Delivered>()) {
  delivered_->windows = &windows_;
}

SystemNotifications::~SystemNotifications() = default;

void SystemNotifications::requestAuthorization(std::function<void(bool, std::optional<std::string>)> done) {
  scope_.spawn(authorize(std::move(done)));
}

void SystemNotifications::deliver(const std::string& title, const std::string& body,
                                  std::function<void(std::optional<std::string>)> done) {
  scope_.spawn(Delivered::notify(delivered_, title, body, std::move(done)));
}

void SystemNotifications::withdrawDelivered() {
  ++delivered_->withdrawals;
  // The counter is bumped first so that deliveries still awaiting their id are covered. The
  // exchange empties the set before the closes are spawned.
  for (guint32 id : std::exchange(delivered_->ids, {})) scope_.spawn(Delivered::close(id));
}

void SystemNotifications::setBadge(long long count) { scope_.spawn(LauncherBadge::setCount(count)); }
void SystemNotifications::requestAttention() { windows_.requestAttention(); }

}  // namespace quorvel
