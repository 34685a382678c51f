// bootstore: the stand-in for the system's boot-store tool. It keeps a boot
// store as a file at the store path on a simulated partition and takes the
// same command lines as the system's tool:
//
//   bootstore /store PATH /create {GUID} /d TEXT /application osloader
//   bootstore /store PATH /create {GUID} /d TEXT /device
//   bootstore /store PATH /set {ID} ELEMENT VALUE
//   bootstore /store PATH /delete {ID}
//   bootstore /store PATH /displayorder {ID} /addlast|/addfirst|/remove
//   bootstore /store PATH /default {ID}
//   bootstore /store PATH /timeout SECONDS
//   bootstore /store PATH /enum [all|{ID}]
//
// Like the system's tool it ends with 0 on success and 1 on every failure (a
// missing store, an unknown identifier, one that already exists, a bad
// command line), the reason on standard error; a failed command changes
// nothing. It works only on a simulated machine (QUORVAN_MACHINE names the
// model) and only on stores it wrote itself, so it can never damage a real
// machine's boot store.
//
// For tests: QUORVAN_BOOTSTORE_LOG names a file that gets one line per run
// (exit code, then the arguments, TAB-separated, UTF-8), and every command
// whose arguments contain the text QUORVAN_BOOTSTORE_FAIL names fails.

#include "bootstore/Devices.h"
#include "bootstore/Store.h"
#include "simmachine/Model.h"
#include "simmachine/Text.h"

#include <stdio.h>

#include <string>
#include <vector>

using namespace bootstore;

namespace
{
const wchar_t kMachineVariable[] = L"QUORVAN_MACHINE";
const wchar_t kLogVariable[] = L"QUORVAN_BOOTSTORE_LOG";
const wchar_t kFailVariable[] = L"QUORVAN_BOOTSTORE_FAIL";

std::wstring Variable(const wchar_t* name)
{
    wchar_t value[2048];
    DWORD n = GetEnvironmentVariableW(name, value, 2048);
    return n > 0 && n < 2048 ? std::wstring(value, n) : std::wstring();
}

void Write(FILE* stream, const std::wstring& text)
{
    std::string bytes = simmachine::WideToUtf8(text + L"\n");
    fwrite(bytes.data(), 1, bytes.size(), stream);
    fflush(stream);
}

bool Is(const std::wstring& arg, const wchar_t* option)
{
    return simmachine::EqualsNoCase(arg, option);
}

// One run: the arguments after the program name.
class Run
{
public:
    explicit Run(std::vector<std::wstring> args) : m_args(std::move(args)) {}

    int Execute()
    {
        if (m_args.size() < 3 || !Is(m_args[0], L"/store"))
            return Fail(L"the command line must begin with /store PATH (this stand-in never uses the system's store)");
        m_storePath = m_args[1];
        m_command.assign(m_args.begin() + 2, m_args.end());

        const std::wstring injected = Variable(kFailVariable);
        if (!injected.empty() && Joined().find(injected) != std::wstring::npos)
            return Fail(L"the command failed (injected for a test: \"" + injected + L"\")");

        const std::wstring model = Variable(kMachineVariable);
        std::wstring error;
        if (model.empty())
            return Fail(L"no simulated machine: QUORVAN_MACHINE names no model, and this stand-in never works on a "
                        L"real machine");
        if (!simmachine::ModelFile(model).Read(m_machine, error))
            return Fail(L"the simulated machine's model cannot be read: " + error);

        switch (m_store.Load(m_storePath, error))
        {
        case LoadResult::Ok:
            break;
        case LoadResult::Missing:
            return Fail(L"the boot store " + m_storePath + L" could not be opened: " + error);
        case LoadResult::NotAStore:
            return Fail(L"the file " + m_storePath + L" is not a boot store this tool can change: " + error);
        default:
            return Fail(L"the boot store " + m_storePath + L" could not be read: " + error);
        }

        const std::wstring& verb = m_command[0];
        int result;
        bool changes = true;
        if (Is(verb, L"/create"))
            result = Create();
        else if (Is(verb, L"/set"))
            result = Set();
        else if (Is(verb, L"/delete"))
            result = Delete();
        else if (Is(verb, L"/displayorder"))
            result = DisplayOrder();
        else if (Is(verb, L"/default"))
            result = Default();
        else if (Is(verb, L"/timeout"))
            result = Timeout();
        else if (Is(verb, L"/enum"))
        {
            changes = false;
            result = Enumerate();
        }
        else
            return Fail(L"unknown command " + verb);
        if (result != 0 || !changes)
            return result;
        if (!m_store.Save(m_storePath, error))
            return Fail(L"the boot store " + m_storePath + L" could not be written: " + error);
        Write(stdout, m_success.empty() ? L"The operation completed successfully." : m_success);
        return 0;
    }

    std::wstring Joined() const
    {
        std::wstring text;
        for (const std::wstring& arg : m_command)
            text += (text.empty() ? L"" : L" ") + arg;
        return text;
    }

private:
    int Fail(const std::wstring& why)
    {
        Write(stderr, L"bootstore: " + why);
        return 1;
    }

    int Usage() { return Fail(L"the arguments of " + m_command[0] + L" are not valid: " + Joined()); }

    // The object an argument names; null (with the failure written) when it names none.
    Object* Existing(const std::wstring& arg)
    {
        std::wstring id = NormaliseId(arg);
        Object* object = id.empty() ? NULL : m_store.Find(id);
        if (object == NULL)
            Fail(L"the entry " + arg + L" does not exist in the store " + m_storePath);
        return object;
    }

    Object& BootManager()
    {
        Object* manager = m_store.Find(kBootManagerId);
        return manager != NULL ? *manager : m_store.Add(kBootManagerId);
    }

    int Create()
    {
        const std::vector<std::wstring>& c = m_command;
        std::wstring type;
        if (c.size() == 6 && Is(c[2], L"/d") && Is(c[4], L"/application") && Is(c[5], L"osloader"))
            type = L"osloader";
        else if (c.size() == 5 && Is(c[2], L"/d") && Is(c[4], L"/device"))
            type = L"device";
        else
            return Usage();
        std::wstring id = NormaliseId(c[1]);
        if (id.empty() || id == kBootManagerId)
            return Fail(L"the identifier " + c[1] + L" is not a GUID in braces");
        if (m_store.Find(id) != NULL)
            return Fail(L"the entry " + id + L" already exists in the store " + m_storePath);
        Object& object = m_store.Add(id);
        object.Set(L"type", type);
        object.Set(L"description", c[3]);
        m_success = L"The entry " + id + L" was created.";
        return 0;
    }

    int Set()
    {
        const std::vector<std::wstring>& c = m_command;
        if (c.size() != 4)
            return Usage();
        Object* object = Existing(c[1]);
        if (object == NULL)
            return 1;
        const std::wstring name = simmachine::Lower(c[2]);
        std::wstring value = c[3];
        std::wstring error;
        if (name == L"device" || name == L"osdevice" || name == L"ramdisksdidevice")
        {
            if (!DeviceFromCommandLine(m_machine, c[3], value, error))
                return Fail(error);
        }
        else if (name == L"path" || name == L"systemroot" || name == L"ramdisksdipath")
        {
            if (value.empty() || value[0] != L'\\')
                return Fail(L"the value of " + name + L" must be a path beginning with a backslash");
        }
        else if (name == L"winpe" || name == L"detecthal")
        {
            if (Is(value, L"yes") || Is(value, L"on") || Is(value, L"true") || value == L"1")
                value = L"Yes";
            else if (Is(value, L"no") || Is(value, L"off") || Is(value, L"false") || value == L"0")
                value = L"No";
            else
                return Fail(L"the value of " + name + L" must be yes or no");
        }
        else if (name == L"nx" || name == L"bootmenupolicy")
        {
            static const wchar_t* const kChoices[] = {L"OptIn", L"OptOut", L"AlwaysOn", L"AlwaysOff", L"Legacy",
                                                      L"Standard"};
            bool known = false;
            for (const wchar_t* choice : kChoices)
                if (Is(value, choice))
                {
                    value = choice;
                    known = true;
                }
            if (!known)
                return Fail(L"the value " + value + L" is not valid for " + name);
        }
        else if (name != L"description")
            return Fail(L"the element " + c[2] + L" is not recognised");
        object->Set(name, value);
        return 0;
    }

    int Delete()
    {
        if (m_command.size() != 2)
            return Usage();
        Object* object = Existing(m_command[1]);
        if (object == NULL)
            return 1;
        const std::wstring id = object->id;
        if (id == kBootManagerId)
            return Fail(L"the boot manager cannot be deleted");
        m_store.Remove(id);
        // Every other reference to the entry goes with it.
        for (Object& o : m_store.objects)
        {
            if (const std::wstring* order = o.Find(L"displayorder"))
            {
                std::vector<std::wstring> ids = SplitList(*order), kept;
                for (const std::wstring& i : ids)
                    if (i != id)
                        kept.push_back(i);
                if (kept.size() != ids.size())
                {
                    if (kept.empty())
                        o.Remove(L"displayorder");
                    else
                        o.Set(L"displayorder", JoinList(kept));
                }
            }
            const std::wstring* target = o.Find(L"default");
            if (target != NULL && *target == id)
                o.Remove(L"default");
        }
        return 0;
    }

    int DisplayOrder()
    {
        const std::vector<std::wstring>& c = m_command;
        if (c.size() != 3 || !(Is(c[2], L"/addlast") || Is(c[2], L"/addfirst") || Is(c[2], L"/remove")))
            return Usage();
        Object* object = Existing(c[1]);
        if (object == NULL)
            return 1;
        const std::wstring id = object->id;
        Object& manager = BootManager();
        const std::wstring* order = manager.Find(L"displayorder");
        std::vector<std::wstring> ids = order != NULL ? SplitList(*order) : std::vector<std::wstring>(), kept;
        for (const std::wstring& i : ids)
            if (i != id)
                kept.push_back(i);
        if (Is(c[2], L"/addlast"))
            kept.push_back(id);
        else if (Is(c[2], L"/addfirst"))
            kept.insert(kept.begin(), id);
        if (kept.empty())
            manager.Remove(L"displayorder");
        else
            manager.Set(L"displayorder", JoinList(kept));
        return 0;
    }

    int Default()
    {
        if (m_command.size() != 2)
            return Usage();
        Object* object = Existing(m_command[1]);
        if (object == NULL)
            return 1;
        if (object->id == kBootManagerId)
            return Fail(L"the boot manager cannot be its own default");
        const std::wstring id = object->id;
        BootManager().Set(L"default", id);
        return 0;
    }

    int Timeout()
    {
        if (m_command.size() != 2)
            return Usage();
        const std::wstring& text = m_command[1];
        bool digits = !text.empty() && text.size() <= 9;
        for (wchar_t ch : text)
            digits = digits && ch >= L'0' && ch <= L'9';
        if (!digits)
            return Fail(L"the time-out " + text + L" is not a number of seconds");
        BootManager().Set(L"timeout", std::to_wstring(std::stoul(text)));
        return 0;
    }

    int Enumerate()
    {
        if (m_command.size() > 2)
            return Usage();
        const Object* only = NULL;
        if (m_command.size() == 2 && !Is(m_command[1], L"all"))
        {
            only = Existing(m_command[1]);
            if (only == NULL)
                return 1;
        }
        for (const Object& o : m_store.objects)
        {
            if (only != NULL && only != &o)
                continue;
            std::wstring text = L"identifier              " + o.id + L"\n";
            for (const Element& e : o.elements)
            {
                std::wstring value = e.value;
                if (e.name == L"device" || e.name == L"osdevice" || e.name == L"ramdisksdidevice")
                    value = DisplayDevice(m_machine, value);
                std::wstring name = e.name;
                name.resize(name.size() < 24 ? 24 : name.size() + 1, L' ');
                text += name + value + L"\n";
            }
            Write(stdout, text);
        }
        return 0;
    }

    std::vector<std::wstring> m_args;
    std::vector<std::wstring> m_command;
    std::wstring m_storePath;
    std::wstring m_success;
    simmachine::Machine m_machine;
    Store m_store;
};

void AppendToRunLog(const std::vector<std::wstring>& args, int code)
{
    const std::wstring path = Variable(kLogVariable);
    if (path.empty())
        return;
    std::wstring line = std::to_wstring(code);
    for (const std::wstring& arg : args)
        line += L"\t" + arg;
    std::string bytes = simmachine::WideToUtf8(line + L"\r\n");
    HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    WriteFile(file, bytes.data(), (DWORD)bytes.size(), &written, NULL);
    CloseHandle(file);
}
} // namespace

int wmain(int argc, wchar_t** argv)
{
    std::vector<std::wstring> args(argv + 1, argv + argc);
    Run run(args);
    int code = run.Execute();
    AppendToRunLog(args, code);
    return code;
}
