// Files and other programs beside Tilvane: a file's attributes, another
// program holding it, the exe's resources and version, a console of its own.
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <cstring>

#include "driver.h"
#include "resources/resource.h"

namespace driver {

int printAttributes(const Args& a) {
    const DWORD attributes = GetFileAttributesA(a[0]);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return fail(kNone, "no file %s (%lu)", a[0], GetLastError());
    emit("%08lx\n", attributes);
    return kOk;
}

int setAttributes(const Args& a) {
    const DWORD attributes = std::strtoul(a[1], nullptr, 16);
    if (!SetFileAttributesA(a[0], attributes))
        return fail(kNone, "cannot set the attributes of %s (%lu)", a[0], GetLastError());
    return kOk;
}

// How many times the program's process has loaded the DLL named NAME and not
// freed it, read from its loader's list of modules (the LoadCount of the
// module's entry); 0 when the DLL is not loaded. Offsets are those of a
// 32-bit process.
int moduleLoads(const Args& a) {
    HWND main = findMainWindow();
    if (main == nullptr) return noMain();
    using QueryFunction = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);
    FARPROC found = GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQueryInformationProcess");
    QueryFunction query = reinterpret_cast<QueryFunction>(reinterpret_cast<void (*)()>(found));
    if (query == nullptr) return fail(kMisuse, "no NtQueryInformationProcess");
    DWORD pid = 0;
    GetWindowThreadProcessId(main, &pid);
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
    if (process == nullptr)
        return fail(kMisuse, "cannot open the program's process (%lu)", GetLastError());
    struct BasicInformation {
        LONG exitStatus;
        DWORD peb;
        ULONG_PTR affinity;
        LONG priority;
        ULONG_PTR processId;
        ULONG_PTR parentId;
    } basic{};
    auto read = [process](DWORD address, void* out, SIZE_T size) {
        return ReadProcessMemory(process, reinterpret_cast<void*>(address), out, size, nullptr) !=
               0;
    };
    DWORD loaderData = 0;
    DWORD first = 0;
    int status = fail(kMisuse, "cannot read the program's list of modules");
    if (query(process, 0, &basic, sizeof basic, nullptr) == 0 &&
        read(basic.peb + 0x0C, &loaderData, 4) && read(loaderData + 0x0C, &first, 4)) {
        status = kOk;
        int loads = 0;
        const DWORD head = loaderData + 0x0C;
        for (DWORD entry = first; entry != head && entry != 0;) {
            struct {
                USHORT length;
                USHORT maximum;
                DWORD buffer;
            } name{};
            SHORT count = 0;
            wchar_t text[260] = L"";
            if (!read(entry + 0x2C, &name, sizeof name) || !read(entry + 0x38, &count, 2)) break;
            const SIZE_T bytes = name.length < sizeof text - 2 ? name.length : sizeof text - 2;
            if (read(name.buffer, text, bytes)) {
                char ansi[260] = "";
                WideCharToMultiByte(CP_ACP, 0, text, -1, ansi, sizeof ansi, nullptr, nullptr);
                if (_stricmp(ansi, a[0]) == 0) loads = count;
            }
            if (!read(entry, &entry, 4)) break;
        }
        emit("%d\n", loads);
    }
    CloseHandle(process);
    return status;
}

// Another Windows program holding the file open and sharing it with nobody.
int holdFile(const Args& a) {
    HANDLE file = CreateFileA(a[0], GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return fail(kNone, "cannot open %s (%lu)", a[0], GetLastError());
    emit("held\n");
    std::fflush(stdout);
    Sleep(static_cast<DWORD>(a.number(1, 0)));
    CloseHandle(file);
    return kOk;
}

// What a console shows, line by line without the blanks that pad it, up to
// the cursor's line, in UTF-8: a name beyond the ANSI code page is seen as
// it is shown.
void printConsoleScreen() {
    HANDLE screen =
        CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (screen == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(screen, &info)) {
        emit("screen unreadable %lu\n", GetLastError());
        return;
    }
    static wchar_t row[1024];
    static char text[3 * 1024 + 1];
    const SHORT width = info.dwSize.X < SHORT(1024) ? info.dwSize.X : SHORT(1023);
    for (SHORT y = 0; y <= info.dwCursorPosition.Y; ++y) {
        DWORD read = 0;
        ReadConsoleOutputCharacterW(screen, row, width, COORD{0, y}, &read);
        while (read > 0 && row[read - 1] == L' ') --read;
        const int n = WideCharToMultiByte(CP_UTF8, 0, row, static_cast<int>(read), text,
                                          sizeof text - 1, nullptr, nullptr);
        text[n > 0 ? n : 0] = '\0';
        if (read > 0) emit("screen %s\n", text);
    }
    CloseHandle(screen);
}

void pressConsoleKey() {
    HANDLE input =
        CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    INPUT_RECORD key[2] = {};
    for (int i = 0; i < 2; ++i) {
        key[i].EventType = KEY_EVENT;
        key[i].Event.KeyEvent.bKeyDown = i == 0;
        key[i].Event.KeyEvent.wRepeatCount = 1;
        key[i].Event.KeyEvent.wVirtualKeyCode = 'X';
        key[i].Event.KeyEvent.uChar.AsciiChar = 'x';
    }
    DWORD written = 0;
    if (input == INVALID_HANDLE_VALUE || !WriteConsoleInputA(input, key, 2, &written)) {
        emit("key not written %lu\n", GetLastError());
    }
    if (input != INVALID_HANDLE_VALUE) CloseHandle(input);
}

// Runs a command line in a console of its own, as Explorer starts a console
// program. HOW "key": once it has run SETTLE-MS, joins its console, prints
// "screen LINE" for each line shown there and presses a key in it ("ended"
// if it had ended before); "none": touches nothing; "nul": its input is the
// NUL device. Then "exit STATUS", or "still running" after MS (and ends it).
int runInOwnConsole(const Args& a) {
    const char* how = a[0];
    const int settleMs = a.number(1, 0);
    const int ms = a.number(2, 0);
    const char* folder = a[3];
    const char* commandLine = a[4];
    const bool pressKey = std::strcmp(how, "key") == 0;
    const bool nulInput = std::strcmp(how, "nul") == 0;
    if (!pressKey && !nulInput && std::strcmp(how, "none") != 0)
        return fail(kMisuse, "console: no way %s", how);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE nul = INVALID_HANDLE_VALUE;
    if (nulInput) {
        nul = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                          OPEN_EXISTING, 0, nullptr);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = nul;
    }
    static char line[4096];
    lstrcpynA(line, commandLine, sizeof line);
    PROCESS_INFORMATION process;
    // In a job, so that a program still running at the end goes with all it
    // started (cmd.exe's child too).
    HANDLE job = CreateJobObjectA(nullptr, nullptr);
    if (!CreateProcessA(nullptr, line, nullptr, nullptr, nulInput,
                        CREATE_NEW_CONSOLE | CREATE_SUSPENDED, nullptr, folder, &startup,
                        &process)) {
        return fail(kNone, "cannot start %s (%lu)", commandLine, GetLastError());
    }
    AssignProcessToJobObject(job, process.hProcess);
    ResumeThread(process.hThread);
    CloseHandle(process.hThread);
    if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
    if (pressKey) {
        if (WaitForSingleObject(process.hProcess, settleMs) == WAIT_OBJECT_0) {
            emit("ended\n");
        } else if (FreeConsole(), !AttachConsole(process.dwProcessId)) {
            emit("cannot join its console %lu\n", GetLastError());
        } else {
            printConsoleScreen();
            pressConsoleKey();
            FreeConsole();
        }
    }
    DWORD status = 0;
    if (WaitForSingleObject(process.hProcess, ms) != WAIT_OBJECT_0) {
        emit("still running\n");
        TerminateJobObject(job, 255);
    } else if (GetExitCodeProcess(process.hProcess, &status)) {
        emit("exit %lu\n", status);
    }
    TerminateJobObject(job, 255);
    CloseHandle(job);
    CloseHandle(process.hProcess);
    return kOk;
}

void dumpMenu(HMENU menu, int depth) {
    const int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        char text[256] = "";
        MENUITEMINFOA info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_FTYPE | MIIM_ID | MIIM_STRING | MIIM_SUBMENU;
        info.dwTypeData = text;
        info.cch = sizeof text;
        GetMenuItemInfoA(menu, i, TRUE, &info);
        emit("menu %d ", depth);
        if (info.fType & MFT_SEPARATOR) {
            emit("separator\n");
        } else {
            emit("%u ", info.wID);
            for (const char* p = text; *p != '\0'; ++p) {
                if (*p == '\t') emit("\\t");
                else emit("%c", *p);
            }
            emit("\n");
        }
        if (info.hSubMenu != nullptr) dumpMenu(info.hSubMenu, depth + 1);
    }
}

// Another process cannot read the program's menu under Wine, so the
// resources are read from the executable itself.
int dumpResources(HMODULE module) {
    HMENU menu = LoadMenuA(module, MAKEINTRESOURCEA(IDR_MAINMENU));
    if (menu == nullptr) return fail(kNone, "no menu %d", IDR_MAINMENU);
    // The top-level pop-ups report their ids as submenu handles; print 0.
    const int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        char text[256] = "";
        GetMenuStringA(menu, i, text, sizeof text, MF_BYPOSITION);
        emit("popup %s\n", text);
        dumpMenu(GetSubMenu(menu, i), 1);
    }
    HACCEL table = LoadAcceleratorsA(module, MAKEINTRESOURCEA(IDR_ACCELERATORS));
    if (table == nullptr) return fail(kNone, "no accelerator table %d", IDR_ACCELERATORS);
    ACCEL entries[16];
    const int n = CopyAcceleratorTableA(table, entries, 16);
    for (int i = 0; i < n; ++i) {
        emit("accel %u %u %u\n", entries[i].fVirt, entries[i].key, entries[i].cmd);
    }
    HRSRC bitmap = FindResourceA(module, MAKEINTRESOURCEA(IDB_TOOLBAR), RT_BITMAP);
    emit("bitmap %lu\n", bitmap != nullptr ? SizeofResource(module, bitmap) : 0UL);
    return kOk;
}

int dumpResources(const Args& a) {
    HMODULE module = LoadLibraryExA(a[0], nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (module == nullptr) return fail(kNone, "cannot load %s (%lu)", a[0], GetLastError());
    const int status = dumpResources(module);
    FreeLibrary(module);
    return status;
}

// Read with the calls Explorer's Details page makes, so what is printed is
// what a user is shown.
int dumpVersion(const Args& a) {
    const char* exe = a[0];
    static char block[16384];
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(exe, &ignored);
    if (size == 0 || size > sizeof block || !GetFileVersionInfoA(exe, 0, sizeof block, block)) {
        return fail(kNone, "no version block in %s", exe);
    }
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(block, "\\", reinterpret_cast<void**>(&fixed), &length) ||
        length < sizeof *fixed || fixed->dwSignature != VS_FFI_SIGNATURE) {
        return fail(kNone, "no fixed file information in %s", exe);
    }
    emit("file-version %u.%u.%u.%u\n", HIWORD(fixed->dwFileVersionMS),
         LOWORD(fixed->dwFileVersionMS), HIWORD(fixed->dwFileVersionLS),
         LOWORD(fixed->dwFileVersionLS));
    emit("product-version %u.%u.%u.%u\n", HIWORD(fixed->dwProductVersionMS),
         LOWORD(fixed->dwProductVersionMS), HIWORD(fixed->dwProductVersionLS),
         LOWORD(fixed->dwProductVersionLS));
    emit("file-type %lu\n", fixed->dwFileType);
    WORD* translation = nullptr;
    if (!VerQueryValueA(block, "\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation),
                        &length) ||
        length < 2 * sizeof(WORD)) {
        return fail(kNone, "no translation in %s", exe);
    }
    emit("translation %04x %u\n", translation[0], translation[1]);
    static const char* const kNames[] = {"CompanyName",  "FileDescription", "FileVersion",
                                         "InternalName", "LegalCopyright",  "OriginalFilename",
                                         "ProductName",  "ProductVersion"};
    for (const char* name : kNames) {
        char query[128];
        wsprintfA(query, "\\StringFileInfo\\%04x%04x\\%s", translation[0], translation[1], name);
        char* value = nullptr;
        if (VerQueryValueA(block, query, reinterpret_cast<void**>(&value), &length) && length > 0) {
            emit("%s %s\n", name, value);
        }
    }
    return kOk;
}

}  // namespace driver
