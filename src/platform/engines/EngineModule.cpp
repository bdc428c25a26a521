// The recognition module's table of entry points (see EngineApi.h).
#include "platform/ocr/EngineApi.h"
#include "platform/engines/EnginePool.h"
#include "platform/engines/Recognition.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

namespace quorvel::engines {
namespace {
// Atomic, so the store made through setLogger and the load in moduleLog need no lock between them.
std::atomic<void (*)(const std::string&, bool)> logger{nullptr};
}  // namespace

// Until the host installs a logger, each line goes to standard error followed by a newline. The
// error flag is passed on only to the installed logger.
void moduleLog(const std::string& line, bool error) {
  if (auto* log = logger.load()) log(line, error);
  else std::fprintf(stderr, "%s\n", line.c_str());
}

namespace {
EnginePool& pool(void* p) { return *static_cast<EnginePool*>(p); }

// This is positional aggregate initialisation. The lambdas must stay in the order of EngineApi's
// fields, since each one converts to the function pointer in its slot.
const EngineApi kApi{
    [](void (*log)(const std::string&, bool)) { logger.store(log); },
    [](const std::string& languages) -> void* {
      // The pool gets at least one engine and at most four. hardware_concurrency() may report 0,
      // so 0 cores give 1 engine, 2 give 2, and 16 give 4.
      return new EnginePool(std::min(4u, std::max(1u, std::thread::hardware_concurrency())), languages);
    },
    [](void* p) { delete static_cast<EnginePool*>(p); },
    [](void* p) { return pool(p).capacity(); },
    [](void* p, unsigned capacity) { pool(p).setCapacity(capacity); },
    [](void* p) { return pool(p).engines(); },
    [](void* p) { return static_cast<bool>(pool(p).checkout()); },
    [](void* p, const Bitmap& bitmap, const RecognitionOptions& options) { return recognise(pool(p), bitmap, options); },
    [] { return EnginePool::dataPath(); },
};
}  // namespace

// The extern "C" name and default visibility let the host find the entry point unmangled. The
// table is static, so the pointer stays valid while the module is loaded.
extern "C" __attribute__((visibility("default"))) const EngineApi* quorvel_engine_api() { return &kApi; }

}  // namespace quorvel::engines
