#pragma once

// The simulated machine behind the platform seam (core/Platform.h).

#include "core/Platform.h"

#include <memory>
#include <string>

namespace simmachine
{
// The platform of the model file at modelPath: checks the model, writes what
// it names but lacks (sector images, volume folders, system files), takes the
// prefix's machine lock (one simulated machine per Wine prefix at a time: a
// second waits up to lockWaitMs for the first to end), clears temporary
// letters (none survive a restart) and binds the volumes' letters. Null with
// error set when any of that fails. Destroying it removes the letters again.
std::unique_ptr<IPlatform> CreateSimPlatform(const std::wstring& modelPath, std::wstring& error,
                                             DWORD lockWaitMs = 120000);
}
