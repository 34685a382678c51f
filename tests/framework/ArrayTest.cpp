#include "framework/Array.h"
#include "framework/StringArray.h"

#include "CheckRecorder.h"
#include "StringPrinters.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// An element that knows where it lives: a byte-wise move leaves its self
// pointer behind, a destroyed one has none, and a lost or doubled
// destruction shows in the live count.
struct Tracked {
    static int s_live;

    Tracked() : self(this), name(L"default") { ++s_live; }
    Tracked(const wchar_t* n) : self(this), name(n) { ++s_live; }
    Tracked(const Tracked& o) : self(this), name(o.name) {
        EXPECT_EQ(o.self, &o) << "copied from a byte-wise moved element";
        ++s_live;
    }
    Tracked& operator=(const Tracked& o) {
        EXPECT_EQ(self, this);
        EXPECT_EQ(o.self, &o);
        name = o.name;
        return *this;
    }
    ~Tracked() {
        EXPECT_EQ(self, this) << "destroyed after a byte-wise move";
        // Reading a destroyed element (a dangling argument) then shows too.
        self = nullptr;
        --s_live;
    }

    Tracked* self;
    CString name;
};
int Tracked::s_live = 0;

// A record like the catalogue's: strings and a count, added by reference.
struct Record {
    CString m_strName;
    CString m_strUrl;
    int m_nKind = 0;
};

template <class A>
std::vector<CString> Names(const A& a) {
    std::vector<CString> names;
    for (INT_PTR i = 0; i < a.GetSize(); ++i)
        names.push_back(a[i].name);
    return names;
}

std::vector<CString> Texts(const CStringArray& a) {
    std::vector<CString> texts;
    for (INT_PTR i = 0; i < a.GetSize(); ++i)
        texts.push_back(a[i]);
    return texts;
}

class ArrayTest : public CheckRecorder {
protected:
    void TearDown() override {
        CheckRecorder::TearDown();
        EXPECT_EQ(Tracked::s_live, 0);
    }
};

}  // namespace

TEST_F(ArrayTest, GrowthInsertAndRemoveKeepElementsIntact) {
    {
        CArray<Tracked> a;
        for (int i = 0; i < 200; ++i)
            EXPECT_EQ(a.Add(Tracked(i % 2 ? L"odd" : L"even")), i);
        a.InsertAt(0, Tracked(L"first"), 3);
        a.InsertAt(100, Tracked(L"middle"));
        a.RemoveAt(1, 50);
        a.SetSize(500);
        EXPECT_EQ(a.GetSize(), 500);
        EXPECT_EQ(a.GetUpperBound(), 499);
        EXPECT_EQ(a[0].name, L"first");
        EXPECT_EQ(a[1].name, L"even");  // the 49th of the first adds
        EXPECT_EQ(a[499].name, L"default");
        for (INT_PTR i = 0; i < a.GetSize(); ++i)
            EXPECT_EQ(a.GetData()[i].self, &a.GetData()[i]);
        EXPECT_EQ(Tracked::s_live, 500);
        a.SetSize(10);
        EXPECT_EQ(Tracked::s_live, 10);
    }
    EXPECT_EQ(TakeFailures(), 0);
}

TEST_F(ArrayTest, InsertAtAndRemoveAtPositions) {
    struct Case {
        void (*edit)(CArray<Tracked>&);
        std::vector<CString> want;
    } cases[] = {
        {[](CArray<Tracked>& a) { a.InsertAt(1, Tracked(L"x")); }, {L"a", L"x", L"b", L"c"}},
        {[](CArray<Tracked>& a) { a.InsertAt(3, Tracked(L"x"), 2); },
         {L"a", L"b", L"c", L"x", L"x"}},
        // Past the end the array first grows with default elements.
        {[](CArray<Tracked>& a) { a.InsertAt(5, Tracked(L"x")); },
         {L"a", L"b", L"c", L"default", L"default", L"x"}},
        {[](CArray<Tracked>& a) { a.InsertAt(0, Tracked(L"x"), 0); }, {L"a", L"b", L"c"}},
        {[](CArray<Tracked>& a) { a.RemoveAt(0); }, {L"b", L"c"}},
        {[](CArray<Tracked>& a) { a.RemoveAt(1, 2); }, {L"a"}},
        {[](CArray<Tracked>& a) { a.RemoveAt(0, 3); }, {}},
        {[](CArray<Tracked>& a) { a.SetAtGrow(4, Tracked(L"x")); },
         {L"a", L"b", L"c", L"default", L"x"}},
        {[](CArray<Tracked>& a) { a.SetAtGrow(1, Tracked(L"x")); }, {L"a", L"x", L"c"}},
        {[](CArray<Tracked>& a) { a.SetAt(2, Tracked(L"x")); }, {L"a", L"b", L"x"}},
    };
    for (const Case& c : cases) {
        CArray<Tracked> a;
        a.Add(Tracked(L"a"));
        a.Add(Tracked(L"b"));
        a.Add(Tracked(L"c"));
        c.edit(a);
        EXPECT_EQ(Names(a), c.want);
    }
    EXPECT_EQ(TakeFailures(), 0);
}

// Each argument refers to an element of the same array, which may move while
// the array grows.
TEST_F(ArrayTest, ElementsOfTheSameArrayAreValidArguments) {
    CArray<Tracked> a;
    a.Add(Tracked(L"a"));
    for (int i = 0; i < 40; ++i)
        a.Add(a[0]);
    a.SetAtGrow(100, a[1]);
    a.InsertAt(0, a[100], 30);
    a.InsertAt(400, a[0]);
    EXPECT_EQ(a.GetSize(), 401);
    EXPECT_EQ(a[0].name, L"a");
    EXPECT_EQ(a[130].name, L"a");
    EXPECT_EQ(a[399].name, L"default");
    EXPECT_EQ(a[400].name, L"a");

    CArray<Tracked> b;
    b.Add(Tracked(L"x"));
    b.Add(Tracked(L"y"));
    EXPECT_EQ(b.Append(b), 2);
    b.InsertAt(1, &b);
    EXPECT_EQ(Names(b), (std::vector<CString>{L"x", L"x", L"y", L"x", L"y", L"y", L"x", L"y"}));
    b.Copy(b);
    EXPECT_EQ(b.GetSize(), 8);
    EXPECT_EQ(TakeFailures(), 0);
}

TEST_F(ArrayTest, BadPositionsAreReportedAndChangeNothing) {
    CArray<Tracked> a;
    a.Add(Tracked(L"a"));
    a.Add(Tracked(L"b"));

    EXPECT_EQ(a[2].name, L"default");
    EXPECT_EQ(a.GetAt(-1).name, L"default");
    // A stray write lands in scratch storage and is never read back.
    a[5].name = L"stray";
    EXPECT_EQ(a.ElementAt(5).name, L"default");
    a.SetAt(2, Tracked(L"x"));
    EXPECT_EQ(TakeFailures(), 5);

    struct Case {
        void (*edit)(CArray<Tracked>&);
    } misuses[] = {
        {[](CArray<Tracked>& a) { a.RemoveAt(2); }},
        {[](CArray<Tracked>& a) { a.RemoveAt(1, 2); }},
        {[](CArray<Tracked>& a) { a.RemoveAt(-1); }},
        {[](CArray<Tracked>& a) { a.RemoveAt(0, -1); }},
        {[](CArray<Tracked>& a) { a.InsertAt(-1, Tracked(L"x")); }},
        {[](CArray<Tracked>& a) { a.InsertAt(0, Tracked(L"x"), -2); }},
        {[](CArray<Tracked>& a) { a.InsertAt(0, nullptr); }},
        {[](CArray<Tracked>& a) { a.SetAtGrow(-1, Tracked(L"x")); }},
        {[](CArray<Tracked>& a) { a.SetSize(-1); }},
    };
    for (const Case& c : misuses) {
        c.edit(a);
        EXPECT_EQ(TakeFailures(), 1);
        EXPECT_EQ(Names(a), (std::vector<CString>{L"a", L"b"}));
    }
}

TEST_F(ArrayTest, RecordsAddedByReferenceAreCopiesOfTheirOwn) {
    CArray<Record, Record&> records;
    Record r;
    r.m_strName = L"Win10 x64";
    r.m_nKind = 1;
    for (int i = 0; i < 20; ++i) {
        r.m_strUrl.Format(L"http://mirror%d.example/file.iso", i);
        records.Add(r);
    }
    r.m_strName = L"changed";
    EXPECT_EQ(records.GetCount(), 20);
    EXPECT_EQ(records[0].m_strName, L"Win10 x64");
    EXPECT_EQ(records[19].m_strUrl, L"http://mirror19.example/file.iso");

    CArray<Record, Record&> copy;
    copy.Copy(records);
    copy[0].m_strName = L"edited";
    EXPECT_EQ(records[0].m_strName, L"Win10 x64");
    copy.RemoveAll();
    EXPECT_TRUE(copy.IsEmpty());
    EXPECT_EQ(copy.GetData(), nullptr);
}

TEST_F(ArrayTest, StringArrayTakesLiteralsAndSupportsTheListOperations) {
    CStringArray mirrors;
    EXPECT_TRUE(mirrors.IsEmpty());
    mirrors.Add(L"http://a.example/");
    mirrors.Add(CString(L"http://c.example/"));
    mirrors.InsertAt(1, L"http://b.example/");
    CStringArray more;
    more.Add(L"http://d.example/");
    EXPECT_EQ(mirrors.Append(more), 3);
    mirrors.SetAt(0, L"http://a2.example/");
    EXPECT_EQ(Texts(mirrors), (std::vector<CString>{L"http://a2.example/", L"http://b.example/",
                                                    L"http://c.example/", L"http://d.example/"}));
    mirrors.RemoveAt(0, 2);
    EXPECT_EQ(mirrors.GetAt(0), L"http://c.example/");
    EXPECT_EQ(mirrors.GetSize(), 2);

    CStringArray copy;
    copy.Copy(mirrors);
    mirrors.RemoveAll();
    EXPECT_EQ(copy.GetCount(), 2);
    EXPECT_EQ(TakeFailures(), 0);
}
