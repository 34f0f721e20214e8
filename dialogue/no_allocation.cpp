// Test only: a copy of qarlent in which every heap allocation function of
// the C library, which the C++ library's operator new calls too, is watched.
// From main to the end of the run any allocation ends the run at once with
// status 99 and names itself on standard error. Before main, from the
// pre-initialisation array on (after the C library's own start-up, before
// every constructor of the program and of the C++ library), one block is
// allowed: the C++ library sets aside its emergency exception buffer at
// start-up in every program that can throw. A second block before main (a
// constructor of the program's own, or of a library it links) ends the run
// with status 99 as well.
//
// Blocks come from a small fixed arena, never reused: the C library's
// start-up allocates in every static program (the search paths it keeps
// for loading libraries later), before the watch begins.
//
// With QARLENT_NO_ALLOCATION_SELF_TEST set, main allocates first, to show
// that these replacements are the ones called and that the watch is on.

#define main qarlent_dialogue_main
#include "dialogue/main.cpp"
#undef main

#include <unistd.h>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// 0: the C library's start-up; 1: before main; 2: from main on.
int phase = 0;
int blocks_before_main = 0;

[[noreturn]] void allocation(const char* function) {
  constexpr const char prefix[] = "qarlent_no_allocation: heap allocation: ";
  [[maybe_unused]] ssize_t written = ::write(STDERR_FILENO, prefix, sizeof prefix - 1);
  written = ::write(STDERR_FILENO, function, std::strlen(function));
  written = ::write(STDERR_FILENO, "\n", 1);
  ::_exit(99);
}

void start_watching() { phase = 1; }
[[gnu::used, gnu::section(".preinit_array")]] void (*const start_watching_entry)() = start_watching;

// The C library's start-up blocks: each after a header holding its size,
// never reused, so calloc's are zero.
constexpr std::size_t HEADER = alignof(std::max_align_t);
alignas(std::max_align_t) unsigned char arena[1 << 20];
std::size_t arena_used = 0;

void* startup_block(const char* function, std::size_t size, std::size_t alignment = HEADER) {
  if (phase == 2 || (phase == 1 && ++blocks_before_main > 1)) allocation(function);
  if (alignment < HEADER) alignment = HEADER;
  std::size_t start = (arena_used + HEADER + alignment - 1) / alignment * alignment;
  if (size > sizeof arena || start > sizeof arena - size) {
    constexpr const char full[] = "qarlent_no_allocation: the start-up arena is too small\n";
    [[maybe_unused]] ssize_t written = ::write(STDERR_FILENO, full, sizeof full - 1);
    ::_exit(98);
  }
  std::memcpy(arena + start - sizeof size, &size, sizeof size);
  arena_used = start + size;
  return arena + start;
}

void* (*volatile allocate_for_self_test)(std::size_t) = std::malloc;

}  // namespace

int main(int argc, char** argv) {
  phase = 2;
  if (std::getenv("QARLENT_NO_ALLOCATION_SELF_TEST") != nullptr) allocate_for_self_test(1);
  return qarlent_dialogue_main(argc, argv);
}

extern "C" {
void* malloc(std::size_t size) { return startup_block("malloc", size); }
void* calloc(std::size_t count, std::size_t size) {
  if (size != 0 && count > SIZE_MAX / size) return nullptr;
  return startup_block("calloc", count * size);
}
void* realloc(void* block, std::size_t size) {
  void* moved = startup_block("realloc", size);
  if (block != nullptr) {
    std::size_t old_size;
    std::memcpy(&old_size, static_cast<unsigned char*>(block) - sizeof old_size, sizeof old_size);
    std::memcpy(moved, block, old_size < size ? old_size : size);
  }
  return moved;
}
void* reallocarray(void* block, std::size_t count, std::size_t size) {
  if (size != 0 && count > SIZE_MAX / size) return nullptr;
  return realloc(block, count * size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size) { return startup_block("aligned_alloc", size, alignment); }
void* memalign(std::size_t alignment, std::size_t size) { return startup_block("memalign", size, alignment); }
int posix_memalign(void** block, std::size_t alignment, std::size_t size) {
  *block = startup_block("posix_memalign", size, alignment);
  return 0;
}
void* valloc(std::size_t size) { return startup_block("valloc", size, 4096); }
void* pvalloc(std::size_t size) { return startup_block("pvalloc", size, 4096); }
std::size_t malloc_usable_size(void* block) {
  std::size_t size = 0;
  if (block != nullptr) std::memcpy(&size, static_cast<unsigned char*>(block) - sizeof size, sizeof size);
  return size;
}
// Freeing allocates nothing; the start-up blocks are simply kept.
void free(void*) {}
}
