#pragma once

#include <windows.h>
#include <wbemidl.h>

#include "framework/String.h"

// One WMI session of the environment check: made, asked a few questions and
// destroyed on the worker thread that owns it (COM is set up per thread).
// When the connection fails every query answers FALSE or leaves its text alone.
class CSysInfoWmi
{
public:
    CSysInfoWmi();
    ~CSysInfoWmi();

    CSysInfoWmi(const CSysInfoWmi&) = delete;
    CSysInfoWmi& operator=(const CSysInfoWmi&) = delete;

    BOOL Connect();
    void Disconnect();

    // Reads property of the first object of "SELECT * FROM " + query (a class
    // name, maybe with a condition). TRUE when the property was read; out is
    // then set as VariantToStrings leaves it.
    BOOL QueryProperty(const wchar_t* query, const wchar_t* property, CString& out);

    // The current system: its name, its version and 32 or 64 bits.
    void QuerySystemSummary(CString& out);
    // The computer model.
    void QueryWmiText(CString& out);
    // The kind of machine (desktop, notebook, virtual machine...), from the
    // chassis type.
    void MapWmiValueToName(CString& out);

    IEnumWbemClassObject* m_pEnumerator;
    IWbemClassObject* m_pClassObject;
    IWbemServices* m_pServices;
    IWbemLocator* m_pLocator;

private:
    // COM was started by Connect and is ended by Disconnect.
    bool m_bComStarted;
};

// Converts a WMI value: 32-bit signed, 8-bit and 32-bit unsigned numbers,
// texts, Booleans, arrays of 32-bit numbers (each number followed by a space,
// at most up to index 519) and arrays of texts (the first). Returns 0 when
// converted; otherwise the variant's type, and out is left alone.
int VariantToStrings(const VARIANT& value, CString& out);
