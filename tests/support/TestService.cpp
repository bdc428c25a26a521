/*
 * Runs an in-process libsoup HTTP server for tests that records every request and answers it from
 * tables of exact and prefix routes. libsoup calls onRequest, which forwards to handle. handle
 * stores a RecordedRequest, runs the matching Handler and turns its Reply into a response: sent at
 * once, delayed, paced in pieces, partly sent and held, declared longer than sent, or hung until
 * released or dropped. Routes, sessions, badge and deadline settings and the request record are
 * guarded by mutex_. held_ and heldBack_ are used without the lock on the main-loop thread that
 * serves the socket. start must run before baseUrl means anything, and stop cancels every held
 * reply and timer.
 */
#include "TestEnv.h"
#include "TestService.h"

#include <nlohmann/json.hpp>
#include "TestServiceSearch.h"
#include "TestServiceUpdate.h"
#include "TestServiceVolume.h"
#include "TestServiceMirror.h"
#include "TestServiceFiles.h"
#include "TestServiceTracking.h"
#include "TestServiceOutage.h"

#include <gio/gio.h>
#include <glib.h>
#include <libsoup/soup.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <utility>

#include "TestPages.h"
#include "TestServiceArchive.h"
#include "TestServiceCalendar.h"
#include "TestServiceLive.h"
#include "base/MainQueue.h"

namespace quorvel::test {
namespace {

std::string lower(std::string s) {
  // Casts each char to unsigned char first, because passing a negative char to std::tolower is
  // undefined. Header keys go through this, so header lookups ignore case.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// Strips only spaces and tabs, so " a=b\t" becomes "a=b"; a string of blanks alone yields "".
std::string trim(const std::string& s) {
  auto b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  auto e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

// Decodes an URL-encoded string with libsoup and copies out the named value before the table is
// released, since the table owns its strings. Returns nullopt when decoding fails or the name is
// absent.
std::optional<std::string> formField(const std::string& encoded, const std::string& name) {
  GHashTable* table = soup_form_decode(encoded.c_str());
  if (!table) return std::nullopt;
  std::optional<std::string> out;
  if (auto* v = static_cast<const char*>(g_hash_table_lookup(table, name.c_str()))) out = v;
  g_hash_table_unref(table);
  return out;
}

// Joins four random 32-bit values, each printed as eight hex digits, into a 32-character token.
// buf holds nine bytes to leave room for the terminator.
std::string randomToken() {
  std::string out;
  for (int i = 0; i < 4; ++i) {
    char buf[9];
    g_snprintf(buf, sizeof buf, "%08x", g_random_int());
    out += buf;
  }
  return out;
}

// A stolen connection is closed on a later turn, after libsoup has left its write loop.
gboolean closeStolen(gpointer data) {
  // The message reference comes from the idle source and is released by that source's destroy
  // notify, not here; closing the stolen stream makes the client see the connection end.
  auto* msg = static_cast<SoupServerMessage*>(data);
  if (GIOStream* stream = soup_server_message_steal_connection(msg)) {
    g_io_stream_close(stream, nullptr, nullptr);
    g_object_unref(stream);
  }
  return G_SOURCE_REMOVE;
}

// A reply that goes out piece by piece (Reply::paceMs); it ends with its last piece or
// when the caller goes away.
struct Paced {
  SoupServerMessage* msg;  // a reference of ours
  std::vector<std::string> pieces;
  // Index of the next piece pacedStep will send.
  std::size_t next = 0;
  // Set by the "finished" and "disconnected" handlers, so later ticks stop without touching the
  // message body.
  bool gone = false;
};

// Each timer tick appends one piece and unpauses the message so libsoup writes it. The last piece
// also completes the body, and returning G_SOURCE_REMOVE then runs pacedDone.
gboolean pacedStep(gpointer data) {
  auto* p = static_cast<Paced*>(data);
  if (p->gone) return G_SOURCE_REMOVE;
  SoupMessageBody* body = soup_server_message_get_response_body(p->msg);
  const std::string& piece = p->pieces[p->next++];
  soup_message_body_append(body, SOUP_MEMORY_COPY, piece.data(), piece.size());
  const bool last = p->next == p->pieces.size();
  if (last) soup_message_body_complete(body);
  soup_server_message_unpause(p->msg);
  return last ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
}

// Destroy notify of the pacing timer. It disconnects the handlers that carry p before deleting it,
// so a later "finished" or "disconnected" signal cannot write to freed memory.
void pacedDone(gpointer data) {
  auto* p = static_cast<Paced*>(data);
  g_signal_handlers_disconnect_by_data(p->msg, p);
  g_object_unref(p->msg);
  delete p;
}

// Splits the body into pieces of ceiling size: 10 bytes in 3 pieces gives size 4 and pieces of 4,
// 4 and 2. Five bytes in 4 pieces gives size 2 and only three pieces. A count of 0 is treated as
// 1. An empty body still gets one empty piece, so the timer has something to complete.
void sendPaced(SoupServerMessage* msg, const std::string& body, std::size_t count, unsigned paceMs) {
  auto* p = new Paced{static_cast<SoupServerMessage*>(g_object_ref(msg)), {}};
  count = std::max<std::size_t>(1, count);
  const std::size_t size = (body.size() + count - 1) / count;
  for (std::size_t at = 0; at < body.size(); at += size) p->pieces.push_back(body.substr(at, size));
  if (p->pieces.empty()) p->pieces.emplace_back();
  // Chunked encoding, because the length is never declared up front and the body grows tick by
  // tick while the message stays paused between ticks.
  soup_message_headers_set_encoding(soup_server_message_get_response_headers(msg), SOUP_ENCODING_CHUNKED);
  auto gone = +[](SoupServerMessage*, gpointer data) { static_cast<Paced*>(data)->gone = true; };
  g_signal_connect(msg, "finished", G_CALLBACK(gone), p);
  g_signal_connect(msg, "disconnected", G_CALLBACK(gone), p);
  soup_server_message_pause(msg);
  // The first piece goes out only after paceMs, not at once.
  g_timeout_add_full(G_PRIORITY_DEFAULT, paceMs, pacedStep, p, pacedDone);
}

// Appends bytes [from, to) of a shared body without copying them.
void appendShared(SoupMessageBody* body, const std::shared_ptr<const std::string>& bytes, std::size_t from,
                  std::size_t to) {
  // A heap copy of the shared_ptr keeps the string alive for as long as libsoup holds the GBytes;
  // the free function deletes that copy. Callers must keep from <= to <= size.
  auto* keep = new std::shared_ptr<const std::string>(bytes);
  GBytes* part = g_bytes_new_with_free_func((*keep)->data() + from, to - from, [](gpointer p) {
    delete static_cast<std::shared_ptr<const std::string>*>(p);
  }, keep);
  soup_message_body_append_bytes(body, part);
  g_bytes_unref(part);
}

// A reply held back for a while: paused until its timer fires, forgotten when the
// client goes away first or the service stops.
struct HeldReply {
  // Points at the service's heldBack_ set, so a released or dropped reply can remove its timer id
  // from it.
  std::set<unsigned>* pending;
  SoupServerMessage* msg;
  // GLib source id of the release timer; it is both the key in pending and the handle used to
  // cancel the timer.
  guint timer = 0;
};

// The timer has fired: forget its id and let libsoup go on writing. Returning G_SOURCE_REMOVE runs
// freeHeldReply.
gboolean releaseHeldReply(gpointer data) {
  auto* held = static_cast<HeldReply*>(data);
  held->pending->erase(held->timer);
  soup_server_message_unpause(held->msg);
  return G_SOURCE_REMOVE;
}

// The message finished before the timer fired. Removing the source triggers its destroy notify,
// freeHeldReply, which deletes held, so held must not be used after this call.
void dropHeldReply(SoupServerMessage*, gpointer data) {
  auto* held = static_cast<HeldReply*>(data);
  held->pending->erase(held->timer);
  g_source_remove(held->timer);  // frees `held`
}

// Destroy notify of the timer. Disconnecting first keeps dropHeldReply from firing on a freed
// HeldReply.
void freeHeldReply(gpointer data) {
  auto* held = static_cast<HeldReply*>(data);
  g_signal_handlers_disconnect_by_data(held->msg, held);
  g_object_unref(held->msg);
  delete held;
}

// Runs once, after the short body is written: it disconnects itself and closes the connection on
// an idle turn, holding its own reference to the message until then.
void onPartialChunkWritten(SoupServerMessage* msg, gpointer) {
  g_signal_handlers_disconnect_by_func(msg, reinterpret_cast<gpointer>(onPartialChunkWritten), nullptr);
  g_idle_add_full(G_PRIORITY_DEFAULT, closeStolen, g_object_ref(msg), g_object_unref);
}

// An outage that keeps its requests waiting; switching to any other lets them go.
bool keepsRequests(TestService::Outage outage) {
  // Only these two outages park requests in held_; setBadgeOutage and setDeadlinesOutage release
  // parked requests when switching to any other outage.
  return outage == TestService::Outage::hanging || outage == TestService::Outage::hugeBodyHeld;
}

}  // namespace

// ---- RecordedRequest ----

std::string RecordedRequest::header(const std::string& name) const {
  // handle stores header keys lowercased, so the name is lowercased to match. A missing header and
  // an empty one both yield "".
  auto it = headers.find(lower(name));
  return it == headers.end() ? std::string() : it->second;
}

std::optional<std::string> RecordedRequest::cookie(const std::string& name) const {
  // Splits the joined Cookie header on ';', trims each pair and compares the text before its first
  // '='. For "a=1; b=x=y", asking for "b" returns "x=y". The first match wins.
  std::string all = header("cookie");
  size_t pos = 0;
  // The <= bound also checks the segment after a trailing ';' (an empty one), after which pos
  // passes the end.
  while (pos <= all.size()) {
    size_t end = all.find(';', pos);
    if (end == std::string::npos) end = all.size();
    std::string pair = trim(all.substr(pos, end - pos));
    auto eq = pair.find('=');
    if (eq != std::string::npos && pair.substr(0, eq) == name) return pair.substr(eq + 1);
    pos = end + 1;
  }
  return std::nullopt;
}

std::optional<std::string> RecordedRequest::queryValue(const std::string& name) const {
  // The raw query string is decoded as form fields, so "q=a%20b" yields "a b".
  return formField(query, name);
}

std::optional<std::string> RecordedRequest::formValue(const std::string& name) const {
  // Reads the body as an URL-encoded form; a multipart body needs multipartParts instead.
  return formField(body, name);
}

// ---- Reply ----

Reply Reply::html(std::string body, int status) {
  // Sets no content type, so the Reply's default stands.
  Reply r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

Reply Reply::json(std::string body, int status) {
  Reply r;
  r.status = status;
  // Sets a JSON content type with UTF-8 charset on the given body and status.
  r.contentType = "application/json; charset=utf-8";
  r.body = std::move(body);
  return r;
}

Reply Reply::text(std::string body, int status) {
  Reply r;
  r.status = status;
  // Sets a plain-text content type with UTF-8 charset on the given body and status.
  r.contentType = "text/plain; charset=utf-8";
  r.body = std::move(body);
  return r;
}

Reply Reply::redirect(const std::string& location, int status) {
  // A redirect with only a Location header and an empty body.
  Reply r;
  r.status = status;
  r.headers.emplace_back("Location", location);
  return r;
}

// Builds the not-found page with an empty path; handle passes the real path instead when no route
// matches.
Reply Reply::notFound() { return html(pages::notFound(""), 404); }

// ---- TestService ----

TestService::TestService() {
  // Defaults are set before the routes are installed, since the route handlers read them.
  badgeJson_ = defaultBadgeJson();
  deadlinesJson_ = defaultDeadlinesJson();
  nodesJson_ = defaultNodesJson();
  installBuiltinRoutes();
}

// Stopping here releases held messages and timers whose callbacks point back at this object.
TestService::~TestService() { stop(); }

void TestService::start(unsigned port, Loopback loopback) {
  // Calling start again while running does nothing, even with another port or loopback.
  if (server_) return;
  ipv6_ = loopback == Loopback::ipv6;
  server_ = soup_server_new("server-header", "QuorvelTestService", nullptr);
  // One catch-all handler; routing is done by findRoute, not by libsoup paths.
  soup_server_add_handler(server_, nullptr, &TestService::onRequest, this, nullptr);
  // Every new message gets a "got-chunk" hook, so request-body reads can be paced by
  // setRequestReadPace.
  g_signal_connect(server_, "request-started", G_CALLBACK(&TestService::onRequestStarted), this);
  GError* error = nullptr;
  // The listening socket attaches to the thread-default context, which is the default
  // main context for tests and the executable alike.
  if (!soup_server_listen_local(server_, port, ipv6_ ? SOUP_SERVER_LISTEN_IPV6_ONLY : SOUP_SERVER_LISTEN_IPV4_ONLY,
                                &error)) {
    // On failure the half-made server is freed before throwing, so start may be called again.
    std::string message = error ? error->message : "unknown error";
    g_clear_error(&error);
    g_object_unref(server_);
    server_ = nullptr;
    throw std::runtime_error("test service cannot listen on " + std::string(ipv6_ ? "[::1]:" : "127.0.0.1:") +
                             std::to_string(port) + ": " + message);
  }
  GSList* uris = soup_server_get_uris(server_);
  // The port is read back from the bound URI, which matters when port 0 let the system choose one.
  port_ = uris ? static_cast<unsigned>(g_uri_get_port(static_cast<GUri*>(uris->data))) : 0;
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
}

// Does nothing when not started, so the destructor may call it after an explicit stop.
void TestService::stop() {
  if (!server_) return;
  // Disconnecting closes their connections; our references go with them.
  for (auto& h : std::exchange(held_, {})) g_object_unref(h.msg);
  // Removing each timer runs freeHeldReply, which drops that message's reference and its handlers.
  for (unsigned timer : std::exchange(heldBack_, {})) g_source_remove(timer);
  soup_server_disconnect(server_);
  g_object_unref(server_);
  server_ = nullptr;
  port_ = 0;
}

std::string TestService::baseUrl() const {
  // Empty until start succeeds.
  if (!server_) return "";
  return (ipv6_ ? "http://[::1]:" : "http://127.0.0.1:") + std::to_string(port_);
}

void TestService::setRoute(const std::string& path, Handler handler) {
  // Replaces any handler already set for this exact path.
  std::lock_guard lock(mutex_);
  exactRoutes_[path] = std::move(handler);
}

void TestService::setPrefixRoute(const std::string& prefix, Handler handler) {
  // findRoute chooses the longest prefix that matches.
  std::lock_guard lock(mutex_);
  prefixRoutes_[prefix] = std::move(handler);
}

void TestService::removeRoute(const std::string& path) {
  // The same key is dropped from both tables.
  std::lock_guard lock(mutex_);
  exactRoutes_.erase(path);
  prefixRoutes_.erase(path);
}

// Restores the default routes and replies. Sessions, recorded requests, page day shift, case share
// directory, read pacing and sign-in behaviour stay as they are.
void TestService::resetRoutes() {
  {
    std::lock_guard lock(mutex_);
    exactRoutes_.clear();
    prefixRoutes_.clear();
    badgeMode_ = BadgeMode::Json;
    badgeJson_ = defaultBadgeJson();
    badgeSource_ = {};
    deadlinesMode_ = DeadlinesMode::Json;
    deadlinesJson_ = defaultDeadlinesJson();
    deadlinesSource_ = {};
    nodesJson_ = defaultNodesJson();
    badgeOutage_ = Outage::none;
    deadlinesOutage_ = Outage::none;
  }
  // The lock is released first, because setRoute in installBuiltinRoutes takes mutex_ itself. The
  // empty default path releases every held request.
  releaseHanging();
  installBuiltinRoutes();
}

// An exact route wins. Otherwise the longest matching prefix wins: with "/api/" and
// "/api/proc_quick_upload/" set, "/api/proc_quick_upload/7" picks the latter. A copy is returned
// so the handler runs without the lock.
std::optional<Handler> TestService::findRoute(const std::string& path) const {
  std::lock_guard lock(mutex_);
  if (auto it = exactRoutes_.find(path); it != exactRoutes_.end()) return it->second;
  const Handler* best = nullptr;
  size_t bestLen = 0;
  for (const auto& [prefix, handler] : prefixRoutes_) {
    if (path.rfind(prefix, 0) == 0 && prefix.size() >= bestLen) {
      best = &handler;
      bestLen = prefix.size();
    }
  }
  if (best) return *best;
  return std::nullopt;
}

std::string TestService::issueSession() {
  // The token is made outside the lock; only the set insertion is guarded.
  std::string token = randomToken();
  std::lock_guard lock(mutex_);
  sessions_.insert(token);
  return token;
}

bool TestService::isSignedIn(const RecordedRequest& request) const {
  // Signed in means the session cookie holds a token issued by issueSession and not cleared since.
  auto token = request.cookie(kSessionCookie);
  if (!token) return false;
  std::lock_guard lock(mutex_);
  return sessions_.count(*token) > 0;
}

// Every earlier cookie then fails isSignedIn, so protected routes redirect to the sign-in page.
void TestService::invalidateSessions() {
  std::lock_guard lock(mutex_);
  sessions_.clear();
}

// A fixed reply: any source set earlier is dropped so this JSON is served.
void TestService::setBadgeReply(BadgeMode mode, std::string json) {
  std::lock_guard lock(mutex_);
  badgeMode_ = mode;
  badgeJson_ = std::move(json);
  badgeSource_ = {};
}

// The source runs on every badge request and its result replaces badgeJson_; the mode goes back to
// Json.
void TestService::setBadgeSource(std::function<std::string()> source) {
  std::lock_guard lock(mutex_);
  badgeMode_ = BadgeMode::Json;
  badgeSource_ = std::move(source);
}

void TestService::setPageDayShift(std::function<int()> shift) {
  std::lock_guard lock(mutex_);
  pageDayShift_ = std::move(shift);
}

// The function is copied out under the lock and called without it, so it may call back into the
// service. Without one the shift is 0.
int TestService::pageDayShift() const {
  std::function<int()> shift;
  {
    std::lock_guard lock(mutex_);
    shift = pageDayShift_;
  }
  return shift ? shift() : 0;
}

void TestService::setDeadlinesSource(std::function<std::string()> source) {
  std::lock_guard lock(mutex_);
  deadlinesMode_ = DeadlinesMode::Json;
  deadlinesSource_ = std::move(source);
}

// Its keys match the dashboard's counter markers, so the dashboard and the badge reply agree by
// default.
std::string TestService::defaultBadgeJson() {
  return R"({"overdue":2,"today":1,"soon":3,"verify":1,"hearings":2,)"
         R"("user":"张律师","role":"lawyer","firm":"墨衡律师事务所","ts":"2026-03-02 09:00"})";
}

// A fixed reply: any source set earlier is dropped so this JSON is served.
void TestService::setDeadlinesReply(DeadlinesMode mode, std::string json) {
  std::lock_guard lock(mutex_);
  deadlinesMode_ = mode;
  deadlinesJson_ = std::move(json);
  deadlinesSource_ = {};
}

// Lists under the same five keys as the badge counts. MissingHearings mode serves this default
// with its hearings list cut off.
std::string TestService::defaultDeadlinesJson() {
  return R"({"overdue":[{"content":"提交证据","date":"2026-02-27","days":-3,"client":"张三","proc":"（2026）京0105民初1234号","proc_id":88}],)"
         R"("today":[{"content":"缴纳诉讼费","date":"2026-03-02","days":0,"client":"李四","proc":"劳动仲裁","proc_id":91}],)"
         R"("soon":[{"content":"答辩期届满","date":"2026-03-05","days":3,"client":null,"proc":null,"proc_id":null}],)"
         R"("verify":[],)"
         R"("hearings":[{"content":"开庭","date":"2026-03-10","days":8,"client":"张三","proc":"（2026）京0105民初1234号","proc_id":88}]})";
}

void TestService::setNodesReply(std::string json) {
  std::lock_guard lock(mutex_);
  nodesJson_ = std::move(json);
}

void TestService::setCaseShareDir(std::optional<std::filesystem::path> dir) {
  std::lock_guard lock(mutex_);
  caseShareDir_ = std::move(dir);
}

std::optional<std::filesystem::path> TestService::caseShareDir() const {
  std::lock_guard lock(mutex_);
  return caseShareDir_;
}

std::string TestService::defaultNodesJson() { return searchDemoNodesJson(); }

// Returns nullopt when the content type is not multipart/form-data or libsoup cannot parse the
// body. The request's own Content-Type is copied into fresh headers so libsoup finds the boundary.
std::optional<std::vector<TestService::Part>> TestService::multipartParts(const RecordedRequest& request) {
  std::string type = request.header("content-type");
  if (type.rfind("multipart/form-data", 0) != 0) return std::nullopt;
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_MULTIPART);
  soup_message_headers_replace(headers, "Content-Type", type.c_str());
  GBytes* body = g_bytes_new(request.body.data(), request.body.size());
  SoupMultipart* multipart = soup_multipart_new_from_message(headers, body);
  g_bytes_unref(body);
  soup_message_headers_unref(headers);
  if (!multipart) return std::nullopt;
  std::vector<Part> out;
  // A part libsoup cannot return is skipped. A part without a Content-Disposition keeps an empty
  // name and file name.
  for (int i = 0; i < soup_multipart_get_length(multipart); ++i) {
    SoupMessageHeaders* partHeaders = nullptr;
    GBytes* partBody = nullptr;
    if (!soup_multipart_get_part(multipart, i, &partHeaders, &partBody)) continue;
    Part part;
    char* disposition = nullptr;
    GHashTable* params = nullptr;
    if (soup_message_headers_get_content_disposition(partHeaders, &disposition, &params)) {
      if (auto* n = params ? static_cast<const char*>(g_hash_table_lookup(params, "name")) : nullptr) part.name = n;
      if (auto* f = params ? static_cast<const char*>(g_hash_table_lookup(params, "filename")) : nullptr)
        part.fileName = f;
      g_free(disposition);
      if (params) g_hash_table_destroy(params);
    }
    gsize n = 0;
    auto* data = static_cast<const char*>(g_bytes_get_data(partBody, &n));
    part.bytes.assign(data ? data : "", n);
    out.push_back(std::move(part));
  }
  soup_multipart_free(multipart);
  return out;
}

// Returns -1 for a body that is not multipart, otherwise the number of parts named "files".
int TestService::multipartFileCount(const RecordedRequest& request) {
  auto parts = multipartParts(request);
  if (!parts) return -1;
  int count = 0;
  for (const auto& p : *parts) count += p.name == "files";
  return count;
}

// A fixed 64 KiB pattern, so a download can be checked byte for byte. Byte 0 is 5, byte 1 is 36,
// and byte 256 is (7936 + 7 + 5) & 0xFF = 12.
std::string TestService::attachmentBytes() {
  std::string out(64 * 1024, '\0');
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char>((i * 31 + (i >> 8) * 7 + 5) & 0xFF);
  return out;
}

std::vector<RecordedRequest> TestService::requests() const {
  std::lock_guard lock(mutex_);
  // Returns a copy, so callers can read it while the server goes on recording.
  return record_;
}

// Matches the percent-decoded path exactly; the query is not part of it.
std::vector<RecordedRequest> TestService::requestsTo(const std::string& path) const {
  std::lock_guard lock(mutex_);
  std::vector<RecordedRequest> out;
  for (const auto& r : record_)
    if (r.path == path) out.push_back(r);
  return out;
}

void TestService::clearRequests() {
  std::lock_guard lock(mutex_);
  record_.clear();
}

// Runs the main loop, so the server on that loop can accept and record requests. Returns the
// oldest recorded request for the path, which may predate this call, or nullopt when time runs
// out. Call clearRequests first to wait for a new one.
std::optional<RecordedRequest> TestService::waitForRequest(const std::string& path, unsigned timeoutMs) {
  std::optional<RecordedRequest> found;
  runMainLoopUntil(
      [&] {
        std::lock_guard lock(mutex_);
        for (const auto& r : record_) {
          if (r.path == path) {
            found = r;
            return true;
          }
        }
        return false;
      },
      scaledWait(timeoutMs));
  return found;
}

void TestService::onRequest(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, void* self) {
  // Static trampoline from libsoup's C callback to the member function.
  static_cast<TestService*>(self)->handle(msg, path);
}

// Records the request before running its route, so even a request whose handler throws is
// recorded.
void TestService::handle(SoupServerMessage* msg, const char* rawPath) {
  RecordedRequest req;
  req.method = soup_server_message_get_method(msg);
  // The path is percent-decoded for routing and recording; if decoding fails, the raw path is
  // kept.
  if (char* decoded = g_uri_unescape_string(rawPath, nullptr)) {
    req.path = decoded;
    g_free(decoded);
  } else {
    req.path = rawPath;
  }
  if (const char* q = g_uri_get_query(soup_server_message_get_uri(msg))) req.query = q;

  SoupMessageHeadersIter iter;
  const char* name;
  const char* value;
  soup_message_headers_iter_init(&iter, soup_server_message_get_request_headers(msg));
  while (soup_message_headers_iter_next(&iter, &name, &value)) {
    std::string key = lower(name);
    auto [it, inserted] = req.headers.emplace(key, value);
    // Repeated headers are joined: Cookie values with "; " so cookie() can split them, others with
    // ", ".
    if (!inserted) it->second += (key == "cookie" ? "; " : ", ") + std::string(value);
  }
  if (SoupMessageBody* body = soup_server_message_get_request_body(msg)) {
    GBytes* bytes = soup_message_body_flatten(body);
    gsize size = 0;
    const char* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    if (data && size) req.body.assign(data, size);
    g_bytes_unref(bytes);
  }
  {
    std::lock_guard lock(mutex_);
    record_.push_back(req);
  }

  auto route = findRoute(req.path);
  Reply reply;
  try {
    reply = route ? (*route)(req) : Reply::html(pages::notFound(req.path), 404);
  } catch (const std::exception& e) {
    // A throwing test handler must not unwind through libsoup.
    reply = Reply::text(std::string("handler failed: ") + e.what(), 500);
  } catch (...) {
    reply = Reply::text("handler failed", 500);
  }

  // A hung request gets no status at all. releaseHanging later answers it with 503, or dropHanging
  // closes its connection.
  if (reply.hang) {
    soup_server_message_pause(msg);
    hold(msg, req.path);
    return;
  }
  // The message is paused now, while status, headers and body are still filled in below. libsoup
  // writes them once the timer unpauses it.
  if (reply.delayMs > 0) holdBack(msg, reply.delayMs);
  soup_server_message_set_status(msg, reply.status, nullptr);
  SoupMessageHeaders* out = soup_server_message_get_response_headers(msg);
  // Headers are appended, so several Set-Cookie lines survive. A non-empty contentType then
  // replaces any Content-Type from them.
  for (const auto& [hname, hvalue] : reply.headers) soup_message_headers_append(out, hname.c_str(), hvalue.c_str());
  if (!reply.contentType.empty()) soup_message_headers_replace(out, "Content-Type", reply.contentType.c_str());

  // A paced reply sends only reply.body and ignores sharedBody, holdAfter and declaredLength.
  if (reply.paceMs > 0) {
    sendPaced(msg, reply.body, reply.pieces, reply.paceMs);
    return;
  }
  SoupMessageBody* responseBody = soup_server_message_get_response_body(msg);
  if (reply.holdAfter) {
    // Chunked and left open: libsoup pauses by itself once the first part is out.
    auto body = reply.sharedBody ? reply.sharedBody : std::make_shared<const std::string>(reply.body);
    // With a 100-byte body and holdAfter 40, the first 40 bytes go out now and the other 60 when
    // releaseHanging runs. A holdAfter past the end sends the whole body and holds only the
    // ending.
    const std::size_t first = std::min(*reply.holdAfter, body->size());
    if (reply.declaredLength) {
      // Its length declared: a connection dropped before the rest is a cut download.
      soup_message_headers_set_encoding(out, SOUP_ENCODING_CONTENT_LENGTH);
      soup_message_headers_set_content_length(out, static_cast<goffset>(*reply.declaredLength));
    } else {
      soup_message_headers_set_encoding(out, SOUP_ENCODING_CHUNKED);
    }
    appendShared(responseBody, body, 0, first);
    hold(msg, req.path, body, first);
    return;
  }
  // For example, 600 bytes sent under a declared 1000: the client gets a Content-Length it never
  // receives in full.
  if (reply.declaredLength && *reply.declaredLength > reply.body.size()) {
    // Declare the full length, hand over what there is, and hang up once it is written.
    soup_message_headers_set_encoding(out, SOUP_ENCODING_CONTENT_LENGTH);
    soup_message_headers_set_content_length(out, static_cast<goffset>(*reply.declaredLength));
    soup_message_body_append(responseBody, SOUP_MEMORY_COPY, reply.body.data(), reply.body.size());
    g_signal_connect(msg, "wrote-chunk", G_CALLBACK(onPartialChunkWritten), nullptr);
    return;
  }
  // A shared body is appended without copying; any other body is copied into the response.
  if (reply.sharedBody) {
    appendShared(responseBody, reply.sharedBody, 0, reply.sharedBody->size());
  } else {
    soup_message_body_append(responseBody, SOUP_MEMORY_COPY, reply.body.data(), reply.body.size());
  }
  soup_message_body_complete(responseBody);
}

// Takes a reference and records the timer id in heldBack_ so stop can cancel it. The "finished"
// handler drops the timer if the message ends first. It is used both for delayed replies and for
// paced request reads.
void TestService::holdBack(SoupServerMessage* msg, unsigned ms) {
  soup_server_message_pause(msg);
  auto* held = new HeldReply{&heldBack_, SOUP_SERVER_MESSAGE(g_object_ref(msg))};
  held->timer = g_timeout_add_full(G_PRIORITY_DEFAULT, ms, releaseHeldReply, held, freeHeldReply);
  heldBack_.insert(held->timer);
  g_signal_connect(msg, "finished", G_CALLBACK(dropHeldReply), held);
}

void TestService::setRequestReadPace(const std::string& prefix, unsigned pauseMs) {
  std::lock_guard lock(mutex_);
  // The prefix is compared with the undecoded URI path in onRequestChunk; 0 ms turns pacing off.
  readPacePrefix_ = prefix;
  readPaceMs_ = pauseMs;
}

void TestService::onRequestStarted(SoupServer*, SoupServerMessage* msg, void* self) {
  // Connected for every message, with the service as data; the pause decision is made per chunk.
  g_signal_connect(msg, "got-chunk", G_CALLBACK(&TestService::onRequestChunk), self);
}

// Each request-body chunk that arrives pauses reading for the set time, so a large upload is
// slowed chunk by chunk.
void TestService::onRequestChunk(SoupServerMessage* msg, GBytes*, void* selfData) {
  auto* self = static_cast<TestService*>(selfData);
  GUri* uri = soup_server_message_get_uri(msg);
  const std::string path = uri ? g_uri_get_path(uri) : "";
  unsigned pause = 0;
  {
    std::lock_guard lock(self->mutex_);
    if (self->readPaceMs_ > 0 && path.rfind(self->readPacePrefix_, 0) == 0) pause = self->readPaceMs_;
  }
  if (pause > 0) self->holdBack(msg, pause);
}

Reply TestService::requireSignIn(const RecordedRequest& r, const std::function<Reply()>& page) const {
  // The page is built only for a signed-in request.
  if (isSignedIn(r)) return page();
  // The sign-in page brings the user back to the page asked for.
  std::string target = r.path + (r.query.empty() ? "" : "?" + r.query);
  // Reserved characters are escaped too, so "/cases?q=x" becomes "/login?next=%2Fcases%3Fq%3Dx",
  // and the next value survives as one query field.
  char* escaped = g_uri_escape_string(target.c_str(), nullptr, false);
  Reply reply = Reply::redirect(std::string("/login?next=") + escaped);
  g_free(escaped);
  return reply;
}

std::string TestService::signInTarget(const RecordedRequest& r) {
  std::string next = r.queryValue("next").value_or("");
  // Only a path of this service: nothing that names another host ("//host", a backslash).
  bool local = next.size() > 1 && next[0] == '/' && next[1] != '/' && next.find('\\') == std::string::npos;
  return local ? next : "/dashboard";
}

Reply TestService::signedInRedirect(const RecordedRequest& r) {
  Reply reply = Reply::redirect(signInTarget(r));
  // Each sign-in issues a fresh session token; earlier tokens stay valid.
  reply.headers.emplace_back("Set-Cookie", std::string(kSessionCookie) + "=" + issueSession() + "; Path=/; HttpOnly");
  return reply;
}

void TestService::setSignsInByItself(bool on) {
  std::lock_guard lock(mutex_);
  signsInByItself_ = on;
}

// A GET with signsInByItself set and no "manual" query field signs in at once and redirects. A
// POST needs only a non-blank username; the password is never read.
Reply TestService::loginRoute(const RecordedRequest& r) {
  bool byItself;
  {
    std::lock_guard lock(mutex_);
    byItself = signsInByItself_;
  }
  if (r.method != "POST") {
    if (byItself && !r.queryValue("manual")) return signedInRedirect(r);
    return Reply::html(pages::login());
  }
  std::string user = trim(r.formValue("username").value_or(""));
  if (user.empty()) return Reply::html(pages::login("请输入账号和密码"));
  return signedInRedirect(r);
}

void TestService::setOutage(Outage outage) {
  // Applies the same outage to both endpoints, each releasing its own parked requests.
  setBadgeOutage(outage);
  setDeadlinesOutage(outage);
}

void TestService::setBadgeOutage(Outage outage) {
  {
    std::lock_guard lock(mutex_);
    badgeOutage_ = outage;
  }
  // Leaving a parking outage answers the badge endpoint's parked requests; those of other paths
  // stay held.
  if (!keepsRequests(outage)) releaseHanging("/api/desktop/badges");
}

void TestService::setDeadlinesOutage(Outage outage) {
  {
    std::lock_guard lock(mutex_);
    deadlinesOutage_ = outage;
  }
  // Leaving a parking outage answers the deadlines endpoint's parked requests; those of other
  // paths stay held.
  if (!keepsRequests(outage)) releaseHanging("/api/my_deadlines");
}

TestService::Outage TestService::badgeOutage() const {
  std::lock_guard lock(mutex_);
  return badgeOutage_;
}

TestService::Outage TestService::deadlinesOutage() const {
  std::lock_guard lock(mutex_);
  return deadlinesOutage_;
}

// Read without the lock, since held_ changes only on the main-loop thread.
std::size_t TestService::hangingCount() const { return held_.size(); }

void TestService::hold(SoupServerMessage* msg, const std::string& path, std::shared_ptr<const std::string> rest,
                       std::size_t restFrom) {
  // The reference keeps the message alive while it waits; rest and restFrom carry the unsent part
  // of a holdAfter reply.
  held_.push_back(Held{static_cast<SoupServerMessage*>(g_object_ref(msg)), path, std::move(rest), restFrom});
  // A caller that gives up closes the connection: the message is no longer ours to answer.
  g_signal_connect(msg, "disconnected", G_CALLBACK(+[](SoupServerMessage* m, gpointer self) {
                     auto& held = static_cast<TestService*>(self)->held_;
                     for (auto it = held.begin(); it != held.end(); ++it) {
                       if (it->msg != m) continue;
                       // This removes every handler the service attached with itself as data,
                       // including the read-pacing hook. Only the first matching entry is removed.
                       g_signal_handlers_disconnect_by_data(m, self);
                       g_object_unref(m);
                       held.erase(it);
                       return;
                     }
                   }),
                   this);
}

// An empty path releases every held request. Each released request gets the rest of its shared
// body, or a 503 error page when it had none, and is then unpaused so libsoup writes it.
void TestService::releaseHanging(const std::string& path) {
  std::vector<Held> keep;
  for (auto& h : std::exchange(held_, {})) {
    if (!path.empty() && h.path != path) {
      keep.push_back(h);
      continue;
    }
    g_signal_handlers_disconnect_by_data(h.msg, this);
    if (h.rest) {
      SoupMessageBody* body = soup_server_message_get_response_body(h.msg);
      appendShared(body, h.rest, h.restFrom, h.rest->size());
      soup_message_body_complete(body);
    } else {
      soup_server_message_set_status(h.msg, 503, nullptr);
      const std::string body = pages::serverError();
      soup_server_message_set_response(h.msg, "text/html; charset=utf-8", SOUP_MEMORY_COPY, body.data(), body.size());
    }
    soup_server_message_unpause(h.msg);
    g_object_unref(h.msg);
  }
  held_ = std::move(keep);
}

// Closes each held connection for the path without writing any reply. Unlike releaseHanging, an
// empty path matches only entries recorded with an empty path.
void TestService::dropHanging(const std::string& path) {
  std::vector<Held> keep;
  for (auto& h : std::exchange(held_, {})) {
    if (h.path != path) {
      keep.push_back(h);
      continue;
    }
    g_signal_handlers_disconnect_by_data(h.msg, this);
    if (GIOStream* stream = soup_server_message_steal_connection(h.msg)) {
      g_io_stream_close(stream, nullptr, nullptr);
      g_object_unref(stream);
    }
    g_object_unref(h.msg);
  }
  held_ = std::move(keep);
}

// Settings are copied under the lock. The source runs on every request, before the outage check.
// An outage reply wins over the mode, and the mode wins over the sign-in check, so LoginPage and
// ErrorPage are served even to signed-out callers.
Reply TestService::badgeRoute(const RecordedRequest& r) const {
  BadgeMode mode;
  std::string json;
  std::function<std::string()> source;
  Outage outage;
  {
    std::lock_guard lock(mutex_);
    mode = badgeMode_;
    json = badgeJson_;
    source = badgeSource_;
    outage = badgeOutage_;
  }
  if (source) json = source();  // outside the lock: it may read the service
  if (auto failing = outageReply(outage, /*badges=*/true)) return std::move(*failing);
  switch (mode) {
    case BadgeMode::LoginPage: return Reply::html(pages::login());
    case BadgeMode::ErrorPage: return Reply::html(pages::serverError(), 500);
    case BadgeMode::Json: break;
  }
  if (!isSignedIn(r)) return Reply::redirect("/login");
  return Reply::json(json);
}

// Same order as the badge route, except that LoginPage is checked before sign-in and
// MissingHearings after it.
Reply TestService::deadlinesRoute(const RecordedRequest& r) const {
  DeadlinesMode mode;
  std::string json;
  std::function<std::string()> source;
  Outage outage;
  {
    std::lock_guard lock(mutex_);
    mode = deadlinesMode_;
    json = deadlinesJson_;
    source = deadlinesSource_;
    outage = deadlinesOutage_;
  }
  if (source) json = source();
  if (auto failing = outageReply(outage, /*badges=*/false)) return std::move(*failing);
  if (mode == DeadlinesMode::LoginPage) return Reply::html(pages::login());
  if (!isSignedIn(r)) return Reply::redirect("/login");
  if (mode == DeadlinesMode::MissingHearings) {
    // MissingHearings always cuts the default lists, not the set JSON or source: the text from the
    // last ",\"hearings\"" on is dropped and the object is closed again.
    std::string full = defaultDeadlinesJson();
    auto cut = full.rfind(",\"hearings\"");
    return Reply::json(full.substr(0, cut) + "}");
  }
  return Reply::json(json);
}

// A signed-out caller is redirected before the method is checked. A signed-in caller using a
// method other than POST gets a JSON 405 with an Allow header.
Reply TestService::signedInPost(const RecordedRequest& r, const std::function<Reply()>& answer) const {
  if (!isSignedIn(r)) return Reply::redirect("/login");
  if (r.method != "POST") {
    Reply reply = Reply::json(R"({"success":false,"error":"method not allowed"})", 405);
    reply.headers.emplace_back("Allow", "POST");
    return reply;
  }
  return answer();
}

// The handlers capture this, and the installers called at the end may replace any of these paths,
// since setRoute overwrites.
void TestService::installBuiltinRoutes() {

  setRoute("/", [](const RecordedRequest&) { return Reply::redirect("/dashboard"); });
  setRoute("/login", [this](const RecordedRequest& r) { return loginRoute(r); });
  // The dashboard's counters show the same counts as the badge reply.
  setRoute("/dashboard", [this](const RecordedRequest& r) {
    return requireSignIn(r, [this] {
      std::string badge, lists;
      std::function<std::string()> badgeSource, listsSource;
      {
        std::lock_guard lock(mutex_);
        badge = badgeJson_;
        badgeSource = badgeSource_;
        lists = deadlinesJson_;
        listsSource = deadlinesSource_;
      }
      if (badgeSource) badge = badgeSource();
      if (listsSource) lists = listsSource();
      // A day that moves on: the page is dated by the badge reply's stamp, its lists are the served ones.
      std::string html = listsSource ? pages::dashboard(badge, lists) : pages::dashboard();
      nlohmann::json counts = nlohmann::json::parse(badge, nullptr, false);
      for (const char* key : {"overdue", "today", "soon", "verify", "hearings"}) {
        std::string marker = std::string("{{") + key + "}}";
        std::string value = counts.is_object() && counts.contains(key) ? counts[key].dump() : "0";
        for (auto at = html.find(marker); at != std::string::npos; at = html.find(marker))
          html.replace(at, marker.size(), value);
      }
      return Reply::html(html);
    });
  });
  setRoute("/cases", [this](const RecordedRequest& r) {
    // The search text comes from the "q" query field, and the page is shifted by pageDayShift.
    return requireSignIn(r, [this, &r] { return Reply::html(pages::cases(r.queryValue("q").value_or(""), pageDayShift())); });
  });
  setRoute("/calendar", [this](const RecordedRequest& r) {
    return requireSignIn(r, [this] { return Reply::html(pages::calendar(pageDayShift())); });
  });
  setRoute("/logistics", [this](const RecordedRequest& r) {
    // The tracking number comes from the "no" query field.
    return requireSignIn(r, [this, &r] { return Reply::html(pages::logistics(r.queryValue("no").value_or(""), pageDayShift())); });
  });

  // "/proceeding/12/files" gives id "12" and tail "/files"; "/proceeding/12" gives tail "".
  setPrefixRoute("/proceeding/", [this](const RecordedRequest& r) {
    return requireSignIn(r, [this, &r] {
      std::string rest = r.path.substr(std::string("/proceeding/").size());
      auto slash = rest.find('/');
      std::string id = rest.substr(0, slash);
      std::string tail = slash == std::string::npos ? "" : rest.substr(slash);
      return Reply::html(pages::proceeding(id, tail, pageDayShift()));
    });
  });

  setRoute("/forbidden", [](const RecordedRequest&) { return Reply::html(pages::forbidden(), 403); });

  setRoute("/download/attachment", [](const RecordedRequest&) {
    Reply r;
    r.contentType = "application/pdf";
    r.body = attachmentBytes();
    r.headers.emplace_back("Content-Disposition", "attachment; filename=\"报告.pdf\"");
    return r;
  });
  // When kBrokenDeclaredLength exceeds the bytes sent, handle takes its cut-download path and
  // closes the connection after writing.
  setRoute("/download/broken", [](const RecordedRequest&) {
    Reply r;
    r.contentType = "application/octet-stream";
    r.body = attachmentBytes().substr(0, kBrokenSentLength);
    r.declaredLength = kBrokenDeclaredLength;
    r.headers.emplace_back("Content-Disposition", "attachment; filename=\"broken.bin\"");
    return r;
  });
  // Its file name climbs out of the download directory, to check how clients store attachments.
  setRoute("/download/evil", [](const RecordedRequest&) {
    Reply r;
    r.contentType = "text/plain; charset=utf-8";
    r.body = "evil\n";
    r.headers.emplace_back("Content-Disposition", "attachment; filename=\"../../evil.txt\"");
    return r;
  });

  setRoute("/nav-garbage", [](const RecordedRequest&) { return Reply::html(pages::navGarbage()); });
  setRoute("/new-window", [](const RecordedRequest&) { return Reply::html(pages::newWindow()); });

  setRoute("/api/desktop/badges", [this](const RecordedRequest& r) { return badgeRoute(r); });
  setRoute("/api/my_deadlines", [this](const RecordedRequest& r) { return deadlinesRoute(r); });
  // The nodes JSON is read under the lock inside the page callback.
  setRoute("/api/desktop/nodes", [this](const RecordedRequest& r) {
    return requireSignIn(r, [this] {
      std::lock_guard lock(mutex_);
      return Reply::json(nodesJson_);
    });
  });

  // Signed-in POST only; quickArchiveUpload handles everything after the prefix.
  setPrefixRoute("/api/proc_quick_upload/", [this](const RecordedRequest& r) {
    return signedInPost(r, [this, &r] { return quickArchiveUpload(*this, r); });
  });
  installSearchRoutes(*this);
  installUpdateRoutes(*this);
  installCalendarRoutes(*this);
  installVolumeRoutes(*this);
  installMirrorRoutes(*this);
  installFileRoutes(*this);
  installTrackingRoutes(*this);
  installOutageRoutes(*this);
  installLiveRoutes(*this);
}

}  // namespace quorvel::test
