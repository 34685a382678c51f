#pragma once

// The 7z format handler behind the plug-in's CreateObject.

#include <vector>

#include "sevenzip/ArchiveDatabase.h"
#include "sevenzip/ArchiveInterfaces.h"

class CHandler7z final : public IInArchive
{
public:
    CHandler7z();
    ~CHandler7z();

    CHandler7z(const CHandler7z&) = delete;
    CHandler7z& operator=(const CHandler7z&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    HRESULT STDMETHODCALLTYPE Open(IInStream* stream, const UINT64* maxCheckStartPosition,
                                   IArchiveOpenCallback* openCallback) override;
    HRESULT STDMETHODCALLTYPE Close() override;
    HRESULT STDMETHODCALLTYPE GetNumberOfItems(UINT32* numItems) override;
    HRESULT STDMETHODCALLTYPE GetProperty(UINT32 index, PROPID propID, PROPVARIANT* value) override;
    HRESULT STDMETHODCALLTYPE Extract(const UINT32* indices, UINT32 numItems, INT32 testMode,
                                      IArchiveExtractCallback* extractCallback) override;
    HRESULT STDMETHODCALLTYPE GetArchiveProperty(PROPID propID, PROPVARIANT* value) override;
    HRESULT STDMETHODCALLTYPE GetNumberOfProperties(UINT32* numProps) override;
    HRESULT STDMETHODCALLTYPE GetPropertyInfo(UINT32 index, BSTR* name, PROPID* propID,
                                              VARTYPE* varType) override;
    HRESULT STDMETHODCALLTYPE GetNumberOfArchiveProperties(UINT32* numProps) override;
    HRESULT STDMETHODCALLTYPE GetArchivePropertyInfo(UINT32 index, BSTR* name, PROPID* propID,
                                                     VARTYPE* varType) override;

private:
    struct ExtractState;

    HRESULT OpenArchive(IInStream* stream, IArchiveOpenCallback* openCallback);
    HRESULT ExtractItems(std::vector<UINT32>& items, bool testMode, IArchiveExtractCallback* callback);
    HRESULT ExtractItem(UINT32 index, bool testMode, IArchiveExtractCallback* callback, ExtractState& state);
    HRESULT StartFolder(int32_t folder, IArchiveExtractCallback* callback, ExtractState& state);

    LONG m_refs = 1;
    IInStream* m_stream = nullptr;
    UINT64 m_streamSize = 0;
    sz::ArchiveDatabase m_db;
    std::vector<std::vector<UINT32>> m_folderFiles;     // file indices of each folder, in order
};
