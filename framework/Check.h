// Misuse of a framework class (an index outside an array, a negative count)
// is reported through one hook and then handled in a defined way by the
// caller, so a release build never writes outside its storage.
#pragma once

// Called with the source position and the failed condition's text.
using FwCheckHandler = void (*)(const char* file, int line, const char* condition);

// Installs a handler (null restores the default) and returns the previous one.
// The default sends the text to the debugger and, in a build without NDEBUG,
// stops the program there, as an assertion would.
FwCheckHandler FwSetCheckHandler(FwCheckHandler handler);

void FwReportCheckFailure(const char* file, int line, const char* condition);

// Evaluates to the condition, reporting it when it is false.
#define FW_CHECK(cond) \
    ((cond) ? true : (::FwReportCheckFailure(__FILE__, __LINE__, #cond), false))
