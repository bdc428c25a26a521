#pragma once
// Starting the client at login, switched from the settings.
#include <optional>
#include <string>

#include "platform/Autostart.h"

namespace quorvel::LoginItem {

// On: register the client as started at login; off: unregister it. Nothing on
// success, otherwise the description of the error for the caller to show.
std::optional<std::string> set(bool on);

// The registration as it is now (the settings seed their switch from it).
inline LoginItemStatus status() { return Autostart::status(); }

// Why the switch cannot be used in the demonstration's profile: its configuration
// folder is its own, and no desktop reads an autostart entry written there.
inline constexpr const char* kDemoProfileNote =
    "演示环境不可用：演示使用自己的配置文件夹，桌面登录时不会读取其中的自启动项。请在正式使用的墨衡台中开启";

// "未开启", "已开启", "等待系统设置里批准", "系统找不到该登录项", "未知".
std::string statusText(LoginItemStatus status);

}  // namespace quorvel::LoginItem
