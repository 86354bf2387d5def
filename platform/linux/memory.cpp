#include "platform/memory.h"

#include <malloc.h>

namespace lumbrake::platform {

void return_free_memory() {
    // Every arena, and the free pages inside them too, not only those at their tops. It returns
    // whether it gave anything back, which nobody needs.
    malloc_trim(0);
}

}  // namespace lumbrake::platform
