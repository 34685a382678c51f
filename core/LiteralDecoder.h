#pragma once

#include <stddef.h>

// Plain text of a stored literal (made by LW / LA / LITERAL_ENCODE in
// core/Literal.h), deciphered on first use and kept for the life of the
// process: the same stored literal always yields the same pointer. Never
// null; when memory runs out the result is "Not enought memory" (not kept,
// so a later call tries again). Callers never free or write the result.
// Safe to call from any thread; decoding reseeds the calling thread's rand().
const wchar_t* DecodeLiteralW(const char* stored);
const char* DecodeLiteralA(const char* stored);

// For tests only. The allocator must return malloc() memory or null; a null
// function restores malloc. Returns the previous function.
typedef void* (*LiteralAllocFn)(size_t bytes);
LiteralAllocFn SetLiteralAllocatorForTesting(LiteralAllocFn alloc);

// For tests only: entries held by the wide and the narrow cache.
size_t LiteralCacheCountW();
size_t LiteralCacheCountA();
