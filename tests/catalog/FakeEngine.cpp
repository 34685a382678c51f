// Libraries in the engine's place, one per way its start can go: without an
// initialise entry, with one that reports failure, and a ready one whose
// uninitialise entry leaves a mark in the process environment (which outlives
// the library).
#include <windows.h>

extern "C" {

#if defined(FAKE_ENGINE_INIT_RESULT)
int __cdecl EngineInit(void) { return FAKE_ENGINE_INIT_RESULT; }
#endif

void __cdecl EngineUninit(void) { SetEnvironmentVariableW(L"QUORVAN_FAKE_ENGINE_UNINIT", L"called"); }

}
