#include "base/ProcessHeap.h"

#include <malloc.h>

namespace quorvel {

void keepWorkerFreesOffTheMainLoop() {
#ifdef M_MXFAST
  // No fast bins: a freed block joins its neighbours at once, on the freeing thread.
  mallopt(M_MXFAST, 0);
#endif
}

}  // namespace quorvel
