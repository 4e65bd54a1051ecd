// SPDX-License-Identifier: GPL-2.0-or-later
// zeroed_memory.cpp -- every operator new of the test program hands out
// zeroed memory, libadplug's included. Its RAD player's constructor sets one
// field; the pitch a channel has before its first note, the tone slide's
// target and speed before the first tone slide, and the instruments a tune
// does not define are whatever the heap held before. With this, those read
// as 0, the state the module starts from, and a tune that reaches them plays
// the same in every run of the reference.
#include <cstdlib>
#include <new>

namespace {

void* zeroed(size_t size) noexcept { return std::calloc(1, size ? size : 1); }

}  // namespace

// Never inlined: g++ would otherwise see free() meet a pointer from new.
[[gnu::noinline]] void* operator new(size_t size) {
    if (void* p = zeroed(size)) return p;
    throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, size_t) noexcept { std::free(p); }
// Every other form too, so that no allocation meets a release of another
// allocator (the address sanitizer checks that they pair).
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return zeroed(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return zeroed(size); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
