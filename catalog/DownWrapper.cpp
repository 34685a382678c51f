#include "catalog/DownWrapper.h"

DownWrapper::~DownWrapper() {
    if (m_hModule)
        FreeLibrary(m_hModule);
}
