#pragma once

// Reads an archive's database: the signature header, the next header and any
// levels of packed header above the real one. Portable code.

#include "sevenzip/ArchiveDatabase.h"
#include "sevenzip/FolderDecoder.h"

namespace sz
{

enum class ReadStatus
{
    Ok,
    NotArchive,         // no signature, bad checksums, or a malformed header
    EncryptedHeader,    // the header itself needs a password
    OutOfMemory,
    ReadError,          // the source failed: see readError
};

ReadStatus ReadDatabase(PackSource& source, ArchiveDatabase& db, int32_t* readError);

}  // namespace sz
