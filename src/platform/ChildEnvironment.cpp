#include "platform/ChildEnvironment.h"

namespace quorvel {

GObjectPtr<GSubprocessLauncher> childLauncher(GSubprocessFlags flags, const ChildEnvironment& restored) {
  auto launcher = GObjectPtr<GSubprocessLauncher>::adopt(g_subprocess_launcher_new(flags));
  for (const auto& [name, value] : restored) g_subprocess_launcher_setenv(launcher.get(), name.c_str(), value.c_str(), TRUE);
  return launcher;
}

GObjectPtr<GAppLaunchContext> childLaunchContext(const ChildEnvironment& restored) {
  auto context = GObjectPtr<GAppLaunchContext>::adopt(g_app_launch_context_new());
  for (const auto& [name, value] : restored) g_app_launch_context_setenv(context.get(), name.c_str(), value.c_str());
  return context;
}

}  // namespace quorvel
