// quorvel-test-service: the test service as a process of its own, for manual runs and
// for tests that need the service outside their own process.
// Prints "http://127.0.0.1:PORT" on the first line of stdout, then serves until
// SIGTERM or SIGINT.
//   --port N          bind N (0: any free port)
//   --port-file PATH  bind the port PATH holds; when PATH is absent, unreadable or its
//                     port is taken, bind a free one and write it to PATH
//   --demo            the sign-in page signs a demo account in by itself
//   --share-dir DIR   the case share's folder: uploads are stored there as well
//   --outage NAME     badges and deadlines fail as NAME says (TestServiceOutage.h);
//                     "POST /__test/outage" switches it while the service runs
//   --form-sign-in    the sign-in page shows its form also with --demo
//   --refuse-sign-in  the sign-in page refuses every password
//   --todos-stay-open a to-do marked done stays open (TestServiceLive.h)
//   --named-users     a form sign-in under another name signs that user in, with empty
//                     lists; "POST /__test/session-user" (user=NAME) makes every session
//                     answer for NAME (the same cookie signed in as another user)
#include <chrono>
#include <glib-unix.h>
#include <glib.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "PortFile.h"
#include "TestService.h"
#include "TestServiceLive.h"
#include "TestServiceOutage.h"
#include "TestServiceTodos.h"

namespace {
gboolean quitLoop(gpointer loop) {
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  return G_SOURCE_REMOVE;
}

int usage() {
  std::fprintf(stderr,
               "usage: quorvel-test-service [--port N | --port-file PATH] [--demo] [--share-dir DIR] "
               "[--outage none|500|403|malformed|other-shape|hang|huge|huge-held|huge-user] [--form-sign-in] [--refuse-sign-in] "
               "[--todos-stay-open] [--named-users]\n");
  return 2;
}

// A form sign-in under another name than the demo account's signs that colleague in:
// the badge reply names them with no counts, their deadlines and nodes are empty.
// "POST /__test/session-user" (user=NAME) makes every session answer for NAME. The
// demo account's replies stay the demo's to-do data. "/__test/file-links" lists any
// case paths as the service's file lists do; "/__test/storage" shows and writes the
// site's storage.
void useNamedUsers(quorvel::test::TestService& service) {
  using quorvel::test::RecordedRequest;
  using quorvel::test::Reply;
  using quorvel::test::TestService;
  struct Users {
    std::mutex mutex;
    std::map<std::string, std::string> byToken;
  };
  auto users = std::make_shared<Users>();
  auto other = [&service, users](const RecordedRequest& r) -> std::optional<std::string> {
    auto token = r.cookie(TestService::kSessionCookie);
    if (!token || !service.isSignedIn(r)) return std::nullopt;
    std::lock_guard lock(users->mutex);
    auto it = users->byToken.find(*token);
    if (it == users->byToken.end() || it->second.empty() || it->second == "张律师") return std::nullopt;
    return it->second;
  };
  service.setRoute("/login", [&service, users](const RecordedRequest& r) {
    Reply reply = service.loginRoute(r);
    const std::string prefix = std::string(TestService::kSessionCookie) + "=";
    for (const auto& [name, value] : reply.headers) {
      if (name != "Set-Cookie" || value.rfind(prefix, 0) != 0) continue;
      std::string token = value.substr(prefix.size(), value.find(';') - prefix.size());
      std::lock_guard lock(users->mutex);
      users->byToken[token] = r.method == "POST" ? r.formValue("username").value_or("") : "";
    }
    return reply;
  });
  service.setRoute("/__test/session-user", [users](const RecordedRequest& r) {
    auto user = r.formValue("user");
    if (r.method != "POST" || !user || user->empty()) return Reply::json(R"({"ok":false})", 400);
    std::lock_guard lock(users->mutex);
    for (auto& [token, name] : users->byToken) name = *user;
    return Reply::json(R"({"ok":true})");
  });
  // A page of the service listing case files by path ("paths", separated by "|"), each
  // with the client's preview, edit and reveal buttons.
  service.setRoute("/__test/file-links", [&service](const RecordedRequest& r) {
    if (!service.isSignedIn(r)) return Reply::redirect("/login");
    auto escape = [](const std::string& text) {
      std::string out;
      for (char c : text) out += c == '<' ? "&lt;" : c == '>' ? "&gt;" : c == '&' ? "&amp;" : c == '"' ? "&quot;" : std::string(1, c);
      return out;
    };
    std::string list, paths = r.queryValue("paths").value_or("");
    for (std::size_t from = 0; from <= paths.size();) {
      std::size_t bar = paths.find('|', from);
      std::string path = paths.substr(from, bar == std::string::npos ? std::string::npos : bar - from);
      if (!path.empty())
        list += "<li class=\"file-row\"><a class=\"file-link\" data-path=\"" + escape(path) + "\" href=\"#\">" +
                escape(path) + "</a></li>";
      if (bar == std::string::npos) break;
      from = bar + 1;
    }
    return Reply::html("<!doctype html><meta charset=\"utf-8\"><title>案件文件</title><ul>" + list + "</ul>");
  });
  // A page that shows what the site's storage holds for it (a local-storage mark, an
  // IndexedDB record and the cookies a page set), in its body and title, and with
  // "?write=NAME" writes NAME into all three: one account's storage seen by the next.
  service.setRoute("/__test/storage", [&service](const RecordedRequest& r) {
    if (!service.isSignedIn(r)) return Reply::redirect("/login");
    return Reply::html(R"(<!doctype html><meta charset="utf-8"><title>存储探针</title>
<p id="out">读取中…</p>
<script>
const write = new URLSearchParams(location.search).get('write');
const shown = (idb) => {
  const jsck = document.cookie.split('; ').filter(c => c.startsWith('jsck_')).join(',') || '无';
  const text = '本地存储：' + (localStorage.getItem('mark') || '无') + ' · IndexedDB：' + (idb || '无') + ' · Cookie：' + jsck;
  document.getElementById('out').textContent = text;
  document.title = text;
};
const open = indexedDB.open('probe', 1);
open.onupgradeneeded = () => open.result.createObjectStore('marks');
open.onerror = () => shown('打开失败');
open.onsuccess = () => {
  const db = open.result;
  if (write) {
    localStorage.setItem('mark', write);
    document.cookie = 'jsck_' + encodeURIComponent(write) + '=1; path=/; max-age=86400';
    const tx = db.transaction('marks', 'readwrite');
    tx.objectStore('marks').put(write, 'mark');
    tx.oncomplete = () => shown(write);
    return;
  }
  const get = db.transaction('marks').objectStore('marks').get('mark');
  get.onsuccess = () => shown(get.result);
  get.onerror = () => shown('读取失败');
};
</script>)");
  });
  service.setRoute("/api/desktop/badges", [&service, other](const RecordedRequest& r) {
    if (!service.isSignedIn(r)) return Reply::redirect("/login");
    if (auto name = other(r))
      return Reply::json(nlohmann::json{{"overdue", 0}, {"today", 0}, {"soon", 0}, {"verify", 0}, {"hearings", 0},
                                        {"user", *name}, {"role", "lawyer"}, {"firm", "墨衡律师事务所"}}
                             .dump());
    return Reply::json(quorvel::test::todoDemoBadgeJson());
  });
  service.setRoute("/api/my_deadlines", [&service, other](const RecordedRequest& r) {
    if (!service.isSignedIn(r)) return Reply::redirect("/login");
    if (other(r)) return Reply::json(R"({"overdue":[],"today":[],"soon":[],"verify":[],"hearings":[]})");
    return Reply::json(quorvel::test::todoDemoDeadlinesJson());
  });
  service.setRoute("/api/desktop/nodes", [&service, other](const RecordedRequest& r) {
    if (!service.isSignedIn(r)) return Reply::redirect("/login");
    if (other(r)) return Reply::json(R"({"ok":true,"contracts":[],"clients":[]})");
    return Reply::json(TestService::defaultNodesJson());
  });
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<unsigned> port;
  std::optional<std::string> portFile;
  bool demo = false;
  std::optional<std::string> shareDir;
  std::optional<quorvel::test::TestService::Outage> outage;
  bool formSignIn = false, refuseSignIn = false, todosStayOpen = false, namedUsers = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--demo") {
      demo = true;
    } else if (arg == "--form-sign-in") {
      formSignIn = true;
    } else if (arg == "--refuse-sign-in") {
      refuseSignIn = true;
    } else if (arg == "--todos-stay-open") {
      todosStayOpen = true;
    } else if (arg == "--named-users") {
      namedUsers = true;
    } else if (arg == "--port" && i + 1 < argc) {
      if (!(port = parsePort(argv[++i], true))) return usage();
    } else if (arg.rfind("--port=", 0) == 0) {
      if (!(port = parsePort(arg.substr(7), true))) return usage();
    } else if (arg == "--port-file" && i + 1 < argc) {
      portFile = argv[++i];
    } else if (arg.rfind("--port-file=", 0) == 0) {
      portFile = arg.substr(12);
    } else if (arg == "--share-dir" && i + 1 < argc) {
      shareDir = argv[++i];
    } else if (arg.rfind("--share-dir=", 0) == 0) {
      shareDir = arg.substr(12);
    } else if ((arg == "--outage" && i + 1 < argc) || arg.rfind("--outage=", 0) == 0) {
      if (!(outage = quorvel::test::outageNamed(arg == "--outage" ? argv[++i] : arg.substr(9)))) return usage();
    } else {
      return usage();
    }
  }
  if (shareDir && shareDir->empty()) return usage();
  if ((port && portFile) || (portFile && portFile->empty())) return usage();

  quorvel::test::TestService service;
  if (shareDir) service.setCaseShareDir(std::filesystem::path(*shareDir));
  try {
    if (portFile) {
      // A saved port keeps the client's restored tabs pointing at this service.
      startOnSavedPort(*portFile, [&](unsigned p) { service.start(p); }, [&] { return service.port(); });
    } else {
      service.start(port.value_or(0));
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  if (demo) {
    // The to-do lists match the badge counts the dashboard shows, written for today as
    // the calendar feed is, with the to-dos filed meanwhile.
    quorvel::test::useTodoDemoData(service, [] { return std::chrono::system_clock::now(); });
    // A newcomer's first start lands on the dashboard, a restart on its own page:
    // the sign-in page signs in a demo account by itself.
    service.setSignsInByItself(!formSignIn);
  }
  if (refuseSignIn) quorvel::test::setSignInRefused(service, true);
  if (todosStayOpen) quorvel::test::setTodosStayOpen(service, true);
  if (namedUsers) useNamedUsers(service);
  if (outage) {
    // "huge" (and "huge-held") makes both replies huge: the deadlines a 20 MB page, the
    // badges a 150,000-character user name.
    using Outage = quorvel::test::TestService::Outage;
    service.setOutage(*outage);
    if (*outage == Outage::hugeBody || *outage == Outage::hugeBodyHeld) service.setBadgeOutage(Outage::hugeUserName);
  }
  // Signals are caught before the address is announced: whoever reads it may stop us at once.
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_unix_signal_add(SIGTERM, quitLoop, loop);
  g_unix_signal_add(SIGINT, quitLoop, loop);
  std::printf("%s\n", service.baseUrl().c_str());
  std::fflush(stdout);

  g_main_loop_run(loop);
  g_main_loop_unref(loop);
  service.stop();
  return 0;
}
