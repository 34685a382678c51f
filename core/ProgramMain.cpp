// The program's module: the application object lives in the core library,
// and this reference makes the linker take it (the framework's entry point
// finds it through AfxGetApp).
#include "core/QuorvanApp.h"

extern CQuorvanApp* const g_pProgramApp;
CQuorvanApp* const g_pProgramApp = &theApp;
