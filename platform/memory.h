#pragma once

namespace lumbrake::platform {

// Gives the memory that the process's allocator holds free (freed by the program, kept for reuse)
// back to the system. A program that runs for days frees far more than it keeps: without this the
// free pages scattered between the blocks still in use stay resident, and its memory creeps up with
// the work it has done rather than with what it holds.
void return_free_memory();

}  // namespace lumbrake::platform
