#include "platform/memory.h"

#include <malloc.h>

namespace lumbrake::platform {

void return_free_memory() {
    // Every arena, and the free pages inside them too, not only those at their tops. It returns
    // whether it gave anything back, which nobody needs.
    malloc_trim(0);
}

void use_one_allocator_arena() {
    // glibc's arenas: otherwise every thread that allocates gets one of its own, up to eight per
    // core. It fails only for a parameter glibc does not know.
    mallopt(M_ARENA_MAX, 1);
}

}  // namespace lumbrake::platform
