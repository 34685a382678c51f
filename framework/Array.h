// CArray, a growable array of values that copies and moves as a value. The
// second parameter is the argument type of the adding and setting members,
// so CArray<T, T&> and the default CArray<T> (const T&) both work.
//
// Elements live in a std::vector: growth moves them when their move
// constructor cannot throw and copies them otherwise, never byte-wise. A type
// whose copy deliberately leaves an owned handle behind therefore needs a
// noexcept move constructor to keep the handle across growth.
//
// Misuse is reported through FW_CHECK (Check.h) and then handled in a defined
// way: a read outside the array gives a default element, a write there goes
// to a scratch element that the array keeps, and a removal or insertion with
// a bad position or count changes nothing.
#pragma once

#include "framework/Check.h"
#include "framework/Object.h"

#include <basetsd.h>

#include <memory>
#include <utility>
#include <vector>

template <class TYPE, class ARG_TYPE = const TYPE&>
class CArray : public CObject {
public:
    CArray() = default;
    CArray(const CArray& other) : CObject(), m_data(other.m_data) {}
    CArray(CArray&& other) noexcept : CObject(), m_data(std::move(other.m_data)) {}
    CArray& operator=(const CArray& other) {
        m_data = other.m_data;
        return *this;
    }
    CArray& operator=(CArray&& other) noexcept {
        m_data = std::move(other.m_data);
        return *this;
    }

    INT_PTR GetSize() const { return static_cast<INT_PTR>(m_data.size()); }
    INT_PTR GetCount() const { return GetSize(); }
    bool IsEmpty() const { return m_data.empty(); }
    INT_PTR GetUpperBound() const { return GetSize() - 1; }

    // New elements are default-constructed. The growth step is accepted for
    // the callers' sake; the vector chooses its own.
    void SetSize(INT_PTR newSize, INT_PTR growBy = -1) {
        (void)growBy;
        if (FW_CHECK(newSize >= 0))
            m_data.resize(static_cast<size_t>(newSize));
    }
    void RemoveAll() { m_data.clear(); }

    const TYPE& GetAt(INT_PTR index) const { return InRange(index) ? m_data[index] : Scratch(); }
    TYPE& GetAt(INT_PTR index) { return ElementAt(index); }
    TYPE& ElementAt(INT_PTR index) { return InRange(index) ? m_data[index] : Scratch(); }
    const TYPE& ElementAt(INT_PTR index) const { return GetAt(index); }
    TYPE& operator[](INT_PTR index) { return ElementAt(index); }
    const TYPE& operator[](INT_PTR index) const { return GetAt(index); }
    void SetAt(INT_PTR index, ARG_TYPE element) {
        if (InRange(index))
            m_data[index] = element;
    }

    // Null when the array is empty.
    TYPE* GetData() { return m_data.empty() ? nullptr : m_data.data(); }
    const TYPE* GetData() const { return m_data.empty() ? nullptr : m_data.data(); }

    // Grows the array with default elements when index is past the end.
    void SetAtGrow(INT_PTR index, ARG_TYPE element) {
        if (!FW_CHECK(index >= 0))
            return;
        // Copied first: element may live in this array and move when it grows.
        TYPE value(element);
        if (index >= GetSize())
            m_data.resize(static_cast<size_t>(index) + 1);
        m_data[index] = std::move(value);
    }

    // Returns the new element's index.
    INT_PTR Add(ARG_TYPE element) {
        m_data.push_back(element);
        return GetSize() - 1;
    }

    // Returns the index of the first appended element.
    INT_PTR Append(const CArray& src) {
        const INT_PTR first = GetSize();
        if (&src == this) {
            const std::vector<TYPE> copy(m_data);
            m_data.insert(m_data.end(), copy.begin(), copy.end());
        } else {
            m_data.insert(m_data.end(), src.m_data.begin(), src.m_data.end());
        }
        return first;
    }
    void Copy(const CArray& src) {
        if (&src != this)
            m_data = src.m_data;
    }

    // Inserts count copies before index; an index past the end first grows
    // the array with default elements up to it.
    void InsertAt(INT_PTR index, ARG_TYPE element, INT_PTR count = 1) {
        if (!FW_CHECK(index >= 0 && count >= 0))
            return;
        const TYPE value(element);
        if (index > GetSize())
            m_data.resize(static_cast<size_t>(index));
        m_data.insert(m_data.begin() + index, static_cast<size_t>(count), value);
    }
    void InsertAt(INT_PTR startIndex, const CArray* src) {
        if (!FW_CHECK(src != nullptr && startIndex >= 0))
            return;
        const std::vector<TYPE> copy(src->m_data);
        if (startIndex > GetSize())
            m_data.resize(static_cast<size_t>(startIndex));
        m_data.insert(m_data.begin() + startIndex, copy.begin(), copy.end());
    }

    void RemoveAt(INT_PTR index, INT_PTR count = 1) {
        if (!FW_CHECK(index >= 0 && count >= 0 && count <= GetSize() - index))
            return;
        m_data.erase(m_data.begin() + index, m_data.begin() + index + count);
    }

private:
    bool InRange(INT_PTR index) const { return FW_CHECK(index >= 0 && index < GetSize()); }

    // Stands in for the element at a bad index, fresh each time it is handed
    // out so a stray write is never read back.
    TYPE& Scratch() const {
        if (m_scratch)
            *m_scratch = TYPE();
        else
            m_scratch.reset(new TYPE());
        return *m_scratch;
    }

    std::vector<TYPE> m_data;
    mutable std::unique_ptr<TYPE> m_scratch;
};
