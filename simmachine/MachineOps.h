#pragma once

// Changes to the simulated machine that go beyond the model file: a disk
// plugged in or pulled out, a device disabled and enabled again, letters
// bound and removed, and the device-change notices that go with them. Shared
// by the simulated platform, simctl and the stand-in tools.

#include "simmachine/Model.h"
#include "simmachine/Notify.h"

namespace simmachine
{
enum class Announce
{
    Now,   // broadcast before returning (a tool that ends right after)
    Later, // broadcast from a thread of its own (inside the program)
    Never,
};

void Send(const DeviceChange& change, Announce announce);

// The volume's letter bound to its folder (C: has none and is left alone).
bool BindVolumeLetter(const Machine& machine, const Volume& volume, wchar_t letter, std::wstring& error);
// Every letter and temporary letter of the enabled disks' volumes; on failure
// the ones already bound are removed again.
bool BindLetters(const Machine& machine, std::wstring& error);
// Every letter of the model's volumes, whatever their disk's state.
void UnbindLetters(const Machine& machine);

// Adds a disk and its volumes; a disk without "number" takes the first free
// one, returned in number. Writes its image and folders, binds its letters.
bool PlugDisk(const ModelFile& model, Json::Value disk, const Json::Value& volumes, Announce announce, int& number,
              std::wstring& error);
// Takes a disk and its volumes out of the model and removes their letters.
bool UnplugDisk(const ModelFile& model, int number, Announce announce, std::wstring& error);
// A disabled disk is not listed, cannot be opened and has no letters.
bool SetDiskEnabled(const ModelFile& model, int number, bool enabled, Announce announce, std::wstring& error);
// The volume's protection property value and the share still encrypted; a
// decryption under way is forgotten.
bool SetProtection(const ModelFile& model, wchar_t letter, int protection, int percent, std::wstring& error);
// What the encryption tool's "off" does: an encrypted volume starts turning
// protection off now (value 4, the share falling to 0 over the volume's
// decryption time). false with the error when the volume is missing or not
// encrypted; one already being decrypted goes on as it was.
bool StartDecryption(const ModelFile& model, wchar_t letter, std::wstring& error);
// A frozen volume's decryption does not move on, so it never reads as off.
bool SetDecryptionFrozen(const ModelFile& model, wchar_t letter, bool frozen, std::wstring& error);
// Temporary letters do not survive a restart: clears them all.
bool ClearTempLetters(const ModelFile& model, std::wstring& error);
}
