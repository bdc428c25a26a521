/*
 * Answers alerts without showing them: LoggingDialogs logs each alert its gate admits and, on a
 * later turn of the main queue, closes it in the gate and answers -1; an alert the gate turns away
 * is answered -1 with no log. alertOpenFailure builds the open-failure alert, and ask turns an
 * alert's answer callback into an awaitable Task.
 */
#include "core/Dialogs.h"

#include "base/Log.h"
#include "base/LogTags.h"
#include "base/MainQueue.h"

namespace quorvel {

void LoggingDialogs::alert(const std::string& title, const std::string& text, const std::vector<std::string>&,
                           std::function<void(int)> onAnswer) {
  if (!gate_->open(title, text)) {
    if (onAnswer) postToMain([onAnswer] { onAnswer(-1); });
    return;
  }
  logLine(tags::kAlert, title + "：" + text);
  std::weak_ptr<AlertGate> gate = gate_;
  // The gate is held weakly, so a queued close that runs after the gate is gone only skips the
  // close; the answer still comes.
  postToMain([gate, title, text, onAnswer] {
    if (auto g = gate.lock()) g->close(title, text);
    if (onAnswer) onAnswer(-1);
  });
}

void LoggingDialogs::withdraw(const std::string& title, const std::string& text) {
  if (!gate_->isShown(title, text)) return;
  gate_->close(title, text);
  logLine(tags::kAlert, "已收回：" + title);
}

void alertOpenFailure(Dialogs& dialogs, const std::optional<OpenFailure>& failure) {
  if (!failure) return;
  if (!failure->chooseProgram) {
    dialogs.alert("无法打开", failure->reason + "\n\n" + failure->target, {"好"}, {});
    return;
  }
  dialogs.alert("无法打开", failure->reason + "，可以选择一个程序来打开它。\n\n" + failure->target, {"选择程序…", "取消"},
                [choose = failure->chooseProgram](int answer) {
                  // Answer 0 is the first button, 选择程序…; the -1 from LoggingDialogs chooses
                  // nothing.
                  if (answer == 0) choose();
                });
}

Task<int> ask(Dialogs& dialogs, std::string title, std::string text, std::vector<std::string> buttons) {
  co_return co_await ask(dialogs, AlertOwner{}, std::move(title), std::move(text), std::move(buttons));
}

Task<int> ask(Dialogs& dialogs, AlertOwner owner, std::string title, std::string text,
              std::vector<std::string> buttons) {
  // The start runs at once, inside the await, while the parameters live in this frame.
  CallbackAwaiter<int> answer([&](CallbackAwaiter<int>::Resolver resolve) {
    if (owner.handle) dialogs.alertOver(owner, title, text, buttons, std::move(resolve));
    else dialogs.alert(title, text, buttons, std::move(resolve));
  });
  co_return co_await answer;
}

}  // namespace quorvel
