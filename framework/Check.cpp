#include "framework/Check.h"

#include <windows.h>

#include <atomic>
#include <stdio.h>
#include <stdlib.h>

namespace {

void DefaultCheckHandler(const char* file, int line, const char* condition) {
    char text[512];
    _snprintf(text, sizeof(text) - 1, "%s(%d): check failed: %s\n", file, line, condition);
    text[sizeof(text) - 1] = '\0';
    OutputDebugStringA(text);
#ifndef NDEBUG
    fputs(text, stderr);
    if (IsDebuggerPresent())
        DebugBreak();
    abort();
#endif
}

std::atomic<FwCheckHandler> g_checkHandler{&DefaultCheckHandler};

}  // namespace

FwCheckHandler FwSetCheckHandler(FwCheckHandler handler) {
    return g_checkHandler.exchange(handler ? handler : &DefaultCheckHandler);
}

void FwReportCheckFailure(const char* file, int line, const char* condition) {
    g_checkHandler.load()(file, line, condition);
}
