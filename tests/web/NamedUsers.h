#pragma once
// Users of the test service known by name: each sign-in names the user who gave his
// name, the badge counts name the user of the request's session, and a test may rename
// the user of a session (the same cookie coming to name another user).
#include <map>
#include <string>

#include "TestService.h"

namespace quorvel::test {

struct NamedUsers {
  // Session cookie value → user name.
  std::map<std::string, std::string> users;

  void install(TestService& service) {
    service.setRoute("/login", [this, &service](const RecordedRequest& r) {
      Reply reply = service.loginRoute(r);
      const std::string prefix = std::string(TestService::kSessionCookie) + "=";
      for (auto& [name, value] : reply.headers)
        if (name == "Set-Cookie" && value.rfind(prefix, 0) == 0)
          users[value.substr(prefix.size(), value.find(';') - prefix.size())] = r.formValue("username").value_or("");
      return reply;
    });
    service.setRoute("/api/desktop/badges", [this, &service](const RecordedRequest& r) {
      auto session = r.cookie(TestService::kSessionCookie);
      auto it = session ? users.find(*session) : users.end();
      if (!service.isSignedIn(r) || it == users.end()) return Reply::redirect("/login");
      std::string json = TestService::defaultBadgeJson();
      json.replace(json.find("张律师"), std::string("张律师").size(), it->second);
      return Reply::json(json);
    });
  }
};

}  // namespace quorvel::test
