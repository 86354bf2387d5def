#pragma once

namespace lumbrake::platform {

// Gives the memory that the process's allocator holds free (freed by the program, kept for reuse)
// back to the system. A program that runs for days frees far more than it keeps: without this the
// free pages scattered between the blocks still in use stay resident, and its memory creeps up with
// the work it has done rather than with what it holds.
void return_free_memory();

// Has every thread allocate from one shared pool rather than each thread growing one of its own.
// Called first thing in the process, before other threads start. The program's threads mostly wait;
// what a pool of a thread's own would buy is speed under contention the program never has, and what
// it costs over days is each pool's pages held by the few blocks left in them, which no trim gives back.
void use_one_allocator_arena();

}  // namespace lumbrake::platform
