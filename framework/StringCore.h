// The operations CString and CStringA share, written once over the character
// type. Derived is the concrete string class; it needs a default constructor
// and a (pointer, count) constructor.
//
// Positions and counts are int, as the program's callers pass them. Every
// operation is defined for any argument: counts and positions outside the
// text are clamped (Left/Mid/Right, Insert, Delete), lookups from outside the
// text find nothing, and a null text pointer reads as empty.
#pragma once

#include "framework/Check.h"

#include <ctype.h>
#include <wctype.h>

#include <algorithm>
#include <string>

class CString;
class CStringA;

namespace fw_detail {

// Format's arguments pass through here: a string object goes to the C
// library's printf as its text pointer, as %s and %S expect; anything else
// unchanged.
template <class T>
const T& FormatArg(const T& value) { return value; }
const wchar_t* FormatArg(const CString& text);
const char* FormatArg(const CStringA& text);

inline bool IsSpace(char ch) { return isspace(static_cast<unsigned char>(ch)) != 0; }
inline bool IsSpace(wchar_t ch) { return iswspace(ch) != 0; }

template <class Ch>
const Ch* EmptyIfNull(const Ch* p) {
    static const Ch kEmpty[1] = {0};
    return p ? p : kEmpty;
}

template <class Ch>
int TextLength(const Ch* p) {
    return p ? static_cast<int>(std::char_traits<Ch>::length(p)) : 0;
}

template <class Ch>
bool Contains(const Ch* set, Ch ch) {
    for (; *set; ++set) {
        if (*set == ch)
            return true;
    }
    return false;
}

}  // namespace fw_detail

template <class Derived, class Ch>
class CStringCore {
public:
    using XCHAR = Ch;
    using PCXSTR = const Ch*;
    using PXSTR = Ch*;

    int GetLength() const { return static_cast<int>(m_str.size()); }
    bool IsEmpty() const { return m_str.empty(); }
    void Empty() { m_str.clear(); }

    const Ch* GetString() const { return m_str.c_str(); }
    operator const Ch*() const { return m_str.c_str(); }

    // A position outside the text reads as 0 and a write there is dropped.
    Ch GetAt(int index) const {
        if (!FW_CHECK(index >= 0 && index < GetLength()))
            return 0;
        return m_str[index];
    }
    Ch operator[](int index) const { return GetAt(index); }
    void SetAt(int index, Ch ch) {
        if (FW_CHECK(index >= 0 && index < GetLength()))
            m_str[index] = ch;
    }

    // Ordinal comparison of the code units: negative, 0 or positive.
    int Compare(const Ch* text) const {
        return Sign(m_str.compare(fw_detail::EmptyIfNull(text)));
    }

    Derived Left(int count) const { return Mid(0, count); }
    Derived Right(int count) const {
        count = Clamp(count, 0, GetLength());
        return Mid(GetLength() - count, count);
    }
    Derived Mid(int first) const { return Mid(first, GetLength()); }
    Derived Mid(int first, int count) const {
        first = Clamp(first, 0, GetLength());
        count = Clamp(count, 0, GetLength() - first);
        return Derived(m_str.data() + first, count);
    }

    // Searches start at start (a negative start counts as 0); -1 when not found.
    int Find(Ch ch, int start = 0) const {
        if (start < 0)
            start = 0;
        return ToIndex(m_str.find(ch, start));
    }
    int Find(const Ch* sub, int start = 0) const {
        if (start < 0)
            start = 0;
        if (start > GetLength())
            return -1;
        return ToIndex(m_str.find(fw_detail::EmptyIfNull(sub), start));
    }
    int ReverseFind(Ch ch) const { return ToIndex(m_str.rfind(ch)); }
    int FindOneOf(const Ch* chars) const {
        return ToIndex(m_str.find_first_of(fw_detail::EmptyIfNull(chars)));
    }

    // Replace and Remove return how many replacements or removals were made.
    int Replace(Ch oldCh, Ch newCh) {
        int count = 0;
        for (Ch& ch : m_str) {
            if (ch == oldCh) {
                ch = newCh;
                ++count;
            }
        }
        return count;
    }
    // Occurrences are taken left to right without overlap; an empty old text
    // replaces nothing.
    int Replace(const Ch* oldText, const Ch* newText) {
        // Copies first: either text may point into this string.
        const std::basic_string<Ch> from(fw_detail::EmptyIfNull(oldText));
        const std::basic_string<Ch> to(fw_detail::EmptyIfNull(newText));
        if (from.empty())
            return 0;
        std::basic_string<Ch> out;
        int count = 0;
        size_t pos = 0;
        for (size_t hit; (hit = m_str.find(from, pos)) != std::basic_string<Ch>::npos;) {
            out.append(m_str, pos, hit - pos);
            out += to;
            pos = hit + from.size();
            ++count;
        }
        if (count) {
            out.append(m_str, pos, std::basic_string<Ch>::npos);
            m_str.swap(out);
        }
        return count;
    }
    int Remove(Ch ch) {
        const size_t before = m_str.size();
        m_str.erase(std::remove(m_str.begin(), m_str.end(), ch), m_str.end());
        return static_cast<int>(before - m_str.size());
    }

    // Insert and Delete return the new length.
    int Insert(int index, Ch ch) {
        m_str.insert(static_cast<size_t>(Clamp(index, 0, GetLength())), 1, ch);
        return GetLength();
    }
    int Insert(int index, const Ch* text) {
        m_str.insert(static_cast<size_t>(Clamp(index, 0, GetLength())),
                     std::basic_string<Ch>(fw_detail::EmptyIfNull(text)));
        return GetLength();
    }
    int Delete(int index, int count = 1) {
        index = Clamp(index, 0, GetLength());
        count = Clamp(count, 0, GetLength() - index);
        m_str.erase(static_cast<size_t>(index), static_cast<size_t>(count));
        return GetLength();
    }

    // Without an argument white space is trimmed (isspace/iswspace).
    Derived& TrimLeft() {
        size_t i = 0;
        while (i < m_str.size() && fw_detail::IsSpace(m_str[i]))
            ++i;
        m_str.erase(0, i);
        return Self();
    }
    Derived& TrimRight() {
        size_t n = m_str.size();
        while (n > 0 && fw_detail::IsSpace(m_str[n - 1]))
            --n;
        m_str.resize(n);
        return Self();
    }
    Derived& TrimLeft(Ch ch) { return TrimLeftOf(&ch, 1); }
    Derived& TrimRight(Ch ch) { return TrimRightOf(&ch, 1); }
    Derived& TrimLeft(const Ch* chars) {
        return TrimLeftOf(fw_detail::EmptyIfNull(chars), fw_detail::TextLength(chars));
    }
    Derived& TrimRight(const Ch* chars) {
        return TrimRightOf(fw_detail::EmptyIfNull(chars), fw_detail::TextLength(chars));
    }
    Derived& Trim() {
        TrimRight();
        return TrimLeft();
    }
    Derived& Trim(Ch ch) {
        TrimRight(ch);
        return TrimLeft(ch);
    }
    Derived& Trim(const Ch* chars) {
        TrimRight(chars);
        return TrimLeft(chars);
    }

    // The next token at or after pos, skipping delimiters before it; pos moves
    // past the delimiter that ends the token. When no token is left the
    // result is empty and pos becomes -1, so callers loop until pos < 0.
    // Without delimiters the rest of the text is one token.
    Derived Tokenize(const Ch* delims, int& pos) const {
        const std::basic_string<Ch> set(fw_detail::EmptyIfNull(delims));
        if (pos >= 0 && pos < GetLength()) {
            const size_t first = m_str.find_first_not_of(set, static_cast<size_t>(pos));
            if (first != std::basic_string<Ch>::npos) {
                size_t end = m_str.find_first_of(set, first);
                if (end == std::basic_string<Ch>::npos)
                    end = m_str.size();
                pos = static_cast<int>(end) + 1;
                return Derived(m_str.data() + first, static_cast<int>(end - first));
            }
        }
        pos = -1;
        return Derived();
    }

    // A writable buffer of at least minLength characters plus a terminator,
    // holding the current text. Until ReleaseBuffer the length is the
    // buffer's size; ReleaseBuffer(-1) cuts the text at its first zero.
    Ch* GetBuffer(int minLength = 0) {
        if (minLength > GetLength())
            m_str.resize(static_cast<size_t>(minLength));
        return &m_str[0];
    }
    Ch* GetBufferSetLength(int length) {
        m_str.resize(static_cast<size_t>(length < 0 ? 0 : length));
        return &m_str[0];
    }
    void ReleaseBuffer(int newLength = -1) {
        if (newLength < 0)
            m_str.resize(std::char_traits<Ch>::length(m_str.c_str()));
        else if (FW_CHECK(newLength <= GetLength()))
            m_str.resize(static_cast<size_t>(newLength));
    }

    Derived& operator+=(const Derived& other) {
        m_str += static_cast<const CStringCore&>(other).m_str;
        return Self();
    }
    Derived& operator+=(const Ch* text) {
        m_str += fw_detail::EmptyIfNull(text);
        return Self();
    }
    Derived& operator+=(Ch ch) {
        m_str += ch;
        return Self();
    }

    friend Derived operator+(const Derived& a, const Derived& b) {
        Derived r(a);
        return r += b;
    }
    friend Derived operator+(const Derived& a, const Ch* b) {
        Derived r(a);
        return r += b;
    }
    friend Derived operator+(const Ch* a, const Derived& b) {
        Derived r(a);
        return r += b;
    }
    friend Derived operator+(const Derived& a, Ch b) {
        Derived r(a);
        return r += b;
    }
    friend Derived operator+(Ch a, const Derived& b) {
        Derived r(&a, 1);
        return r += b;
    }

    // Two strings compare by their whole contents (embedded zeros included);
    // a string and a pointer by the pointer's zero-terminated text.
    friend bool operator==(const Derived& a, const Derived& b) { return Raw(a) == Raw(b); }
    friend bool operator==(const Derived& a, const Ch* b) { return a.Compare(b) == 0; }
    friend bool operator==(const Ch* a, const Derived& b) { return b.Compare(a) == 0; }
    friend bool operator!=(const Derived& a, const Derived& b) { return !(a == b); }
    friend bool operator!=(const Derived& a, const Ch* b) { return !(a == b); }
    friend bool operator!=(const Ch* a, const Derived& b) { return !(a == b); }
    friend bool operator<(const Derived& a, const Derived& b) { return Raw(a) < Raw(b); }
    friend bool operator>(const Derived& a, const Derived& b) { return Raw(b) < Raw(a); }
    friend bool operator<=(const Derived& a, const Derived& b) { return !(Raw(b) < Raw(a)); }
    friend bool operator>=(const Derived& a, const Derived& b) { return !(Raw(a) < Raw(b)); }

protected:
    CStringCore() = default;
    CStringCore(const Ch* text, int count)
        : m_str(fw_detail::EmptyIfNull(text), static_cast<size_t>(text && count > 0 ? count : 0)) {}

    static int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }
    static int Sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }
    static int ToIndex(size_t pos) {
        return pos == std::basic_string<Ch>::npos ? -1 : static_cast<int>(pos);
    }
    static const std::basic_string<Ch>& Raw(const Derived& s) {
        return static_cast<const CStringCore&>(s).m_str;
    }

    std::basic_string<Ch> m_str;

private:
    Derived& Self() { return static_cast<Derived&>(*this); }

    Derived& TrimLeftOf(const Ch* chars, int n) {
        const std::basic_string<Ch> set(chars, static_cast<size_t>(n));
        const size_t first = m_str.find_first_not_of(set);
        m_str.erase(0, first == std::basic_string<Ch>::npos ? m_str.size() : first);
        return Self();
    }
    Derived& TrimRightOf(const Ch* chars, int n) {
        const std::basic_string<Ch> set(chars, static_cast<size_t>(n));
        const size_t last = m_str.find_last_not_of(set);
        m_str.resize(last == std::basic_string<Ch>::npos ? 0 : last + 1);
        return Self();
    }
};
