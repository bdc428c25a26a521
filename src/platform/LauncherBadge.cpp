/*
 * Broadcasts the launcher entry's Update signal on the session bus to set the badge count.
 * setCount first awaits the session bus connection and then has emitUpdate send the signal with no
 * destination. A failure to reach the bus (AppError) or to emit the signal is logged as a warning.
 */
#include "platform/LauncherBadge.h"

#include "base/Log.h"
#include "base/LogTags.h"
#include "base/AppError.h"
#include "base/Task.h"
#include "platform/SessionBus.h"

namespace quorvel::LauncherBadge {
namespace {
void emitUpdate(GDBusConnection* conn, long long count) {
  GVariantBuilder props;
  g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
  // Negative counts are sent as 0, and count-visible is true only above 0, so a count of 0 or less
  // hides the badge.
  g_variant_builder_add(&props, "{sv}", "count", g_variant_new_int64(count > 0 ? count : 0));
  g_variant_builder_add(&props, "{sv}", "count-visible", g_variant_new_boolean(count > 0));
  GError* error = nullptr;
  if (!g_dbus_connection_emit_signal(conn, nullptr, kObjectPath, kInterface, "Update",
                                     g_variant_new("(sa{sv})", kAppURI, &props), &error)) {
    logLine(tags::kNotify, std::string("角标更新失败：") + (error ? error->message : ""), LogLevel::warning);
    g_clear_error(&error);
  }
}

}  // namespace

Task<void> setCount(long long count) {
  try {
    GDBusConnection* conn = co_await sessionBus();
    emitUpdate(conn, count);
  } catch (const AppError& e) {
    logLine(tags::kNotify, "角标更新失败：" + e.message, LogLevel::warning);
  }
}

}  // namespace quorvel::LauncherBadge
