/*
 * Acts as a notification daemon on its own session-bus connection. The constructor connects and
 * starts recording launcher badge Update signals at once. serve() exports the object described by
 * kIntrospection and claims the well-known name. onMethod answers calls and appends to notifies
 * and closed, while onUpdate appends to updates. Every callback runs only when the main context is
 * dispatched, so a test must turn the loop before it reads the public vectors. stopServing may be
 * called any number of times, and the destructor calls it before closing the connection.
 */
#include "FakeNotificationServer.h"

#include <stdexcept>

#include "base/MainQueue.h"
#include "platform/LauncherBadge.h"

namespace quorvel::test {
namespace {
// Describes just the methods onMethod answers and the two signals this class emits; serve
// registers only its first interface.
constexpr const char* kIntrospection = R"(
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
  </interface>
</node>)";
}  // namespace

FakeNotificationServer::FakeNotificationServer() {
  GError* error = nullptr;
  // Resolves the session bus address from the environment, so this connection reaches the same bus
  // the client under test uses.
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!address) throw std::runtime_error(error ? error->message : "no session bus");
  // A connection of its own rather than the shared bus singleton, so the name it owns and the
  // signals it emits come from a separate peer; the message-bus flag makes it register with the
  // bus and get a unique name.
  conn_ = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  // Freed before the null check, so the address is released on both paths.
  g_free(address);
  if (!conn_) throw std::runtime_error(error ? error->message : "cannot connect");
  // Any sender and any object path match, so every Update on the launcher interface is recorded,
  // including those sent before serve() is called.
  badgeSub_ = g_dbus_connection_signal_subscribe(conn_, nullptr, LauncherBadge::kInterface, "Update", nullptr,
                                                 nullptr, G_DBUS_SIGNAL_FLAGS_NONE, onUpdate, this, nullptr);
}

// conn_ is never null here, because the constructor throws without one; the name and object go
// first, while the connection still works.
FakeNotificationServer::~FakeNotificationServer() {
  stopServing();
  g_dbus_connection_signal_unsubscribe(conn_, badgeSub_);
  g_dbus_connection_close_sync(conn_, nullptr, nullptr);
  g_object_unref(conn_);
}

// Registration takes its own reference to the interface info, so the node info can be dropped
// right away. The acquired callback sets owned_ only once the main loop dispatches it, which is
// why serve spins the loop and returns false if the name is not ours within 5000 ms.
bool FakeNotificationServer::serve() {
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  static const GDBusInterfaceVTable vtable = {onMethod, nullptr, nullptr, {}};
  regId_ = g_dbus_connection_register_object(conn_, "/org/freedesktop/Notifications", info->interfaces[0], &vtable,
                                             this, nullptr, nullptr);
  g_dbus_node_info_unref(info);
  ownId_ = g_bus_own_name_on_connection(
      conn_, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, gpointer self) { static_cast<FakeNotificationServer*>(self)->owned_ = true; },
      nullptr, this, nullptr);
  return runMainLoopUntil([&] { return owned_; }, 5000);
}

// Zero ids are skipped and everything is reset afterwards, so a second call does nothing and
// serve() can be called again.
void FakeNotificationServer::stopServing() {
  if (ownId_) g_bus_unown_name(ownId_);
  if (regId_) g_dbus_connection_unregister_object(conn_, regId_);
  ownId_ = regId_ = 0;
  owned_ = false;
}

// A null destination broadcasts the signal, so every client listening for ActionInvoked sees the
// "default" action for `id`, as if the user had clicked the notification.
void FakeNotificationServer::invokeDefaultAction(guint32 id) {
  g_dbus_connection_emit_signal(conn_, nullptr, "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                                "ActionInvoked", g_variant_new("(us)", id, "default"), nullptr);
}

// Dispatches on the method name; a method outside the four known ones gets an empty reply rather
// than an error.
void FakeNotificationServer::onMethod(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                      const gchar* method, GVariant* params, GDBusMethodInvocation* inv,
                                      gpointer data) {
  auto* self = static_cast<FakeNotificationServer*>(data);
  if (g_strcmp0(method, "GetServerInformation") == 0) {
    g_dbus_method_invocation_return_value(inv, g_variant_new("(ssss)", "fake", "quorvel-tests", "1.0", "1.2"));
  } else if (g_strcmp0(method, "GetCapabilities") == 0) {
    // The null entry ends the string array that "^as" expects.
    const gchar* caps[] = {"actions", "body", "sound", nullptr};
    g_dbus_method_invocation_return_value(inv, g_variant_new("(^as)", caps));
  } else if (g_strcmp0(method, "Notify") == 0) {
    // The "&s" strings point into params and are copied into the std::string fields before return,
    // while the actions iterator and the hints dictionary are owned copies that are freed here.
    // The icon, the replaces id, the hints and the timeout are read but not kept.
    NotifyCall call;
    const gchar *app, *icon, *summary, *body;
    guint32 replaces;
    GVariantIter* actions;
    GVariant* hints;
    gint32 timeout;
    g_variant_get(params, "(&su&s&s&sas@a{sv}i)", &app, &replaces, &icon, &summary, &body, &actions, &hints,
                  &timeout);
    call.appName = app;
    call.summary = summary;
    call.body = body;
    const gchar* a;
    while (g_variant_iter_next(actions, "&s", &a)) call.actions.push_back(a);
    g_variant_iter_free(actions);
    g_variant_unref(hints);
    // Incremented before use, so ids start at 1 and 0 is never issued; a first and a second Notify
    // get 1 and 2, whatever replaces id they pass.
    call.id = ++self->nextId_;
    self->notifies.push_back(call);
    g_dbus_method_invocation_return_value(inv, g_variant_new("(u)", call.id));
  } else if (g_strcmp0(method, "CloseNotification") == 0) {
    // The id is recorded and the call is answered before NotificationClosed is emitted.
    guint32 id = 0;
    g_variant_get(params, "(u)", &id);
    self->closed.push_back(id);
    g_dbus_method_invocation_return_value(inv, nullptr);
    // Closed by a call: reason 3.
    g_dbus_connection_emit_signal(self->conn_, nullptr, "/org/freedesktop/Notifications",
                                  "org.freedesktop.Notifications", "NotificationClosed",
                                  g_variant_new("(uu)", id, 3u), nullptr);
  } else {
    g_dbus_method_invocation_return_value(inv, nullptr);
  }
}

// Keeps the entry's URI and sets count and visible only when the properties carry those keys,
// otherwise the optionals stay empty; for example, {"count": <int64 3>} records count 3 and no
// visibility.
void FakeNotificationServer::onUpdate(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                      GVariant* params, gpointer data) {
  auto* self = static_cast<FakeNotificationServer*>(data);
  BadgeUpdate u;
  const gchar* uri;
  GVariant* props;
  g_variant_get(params, "(&s@a{sv})", &uri, &props);
  u.uri = uri;
  gint64 count;
  gboolean visible;
  if (g_variant_lookup(props, "count", "x", &count)) u.count = count;
  if (g_variant_lookup(props, "count-visible", "b", &visible)) u.visible = visible;
  g_variant_unref(props);
  self->updates.push_back(u);
}

}  // namespace quorvel::test
