// Shows the framework's strings as text in test failure messages.
#pragma once

#include "framework/String.h"

#include <ostream>
#include <string>

inline void PrintTo(const CString& s, std::ostream* os) {
    std::string utf8;
    for (int i = 0; i < s.GetLength(); ++i) {
        const wchar_t ch = s.GetString()[i];
        if (ch >= 0x20 && ch < 0x7F)
            utf8 += static_cast<char>(ch);
        else
            utf8 += "\\u" + std::to_string(static_cast<unsigned>(ch));
    }
    *os << "L\"" << utf8 << "\"";
}

inline void PrintTo(const CStringA& s, std::ostream* os) {
    std::string shown;
    for (int i = 0; i < s.GetLength(); ++i) {
        const unsigned char ch = static_cast<unsigned char>(s.GetString()[i]);
        if (ch >= 0x20 && ch < 0x7F)
            shown += static_cast<char>(ch);
        else
            shown += "\\x" + std::to_string(ch);
    }
    *os << "\"" << shown << "\" (" << s.GetLength() << " bytes)";
}
