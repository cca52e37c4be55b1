// MapFile's Open and Save As dialogs.
#include <windows.h>
#include <commdlg.h>

#include <cstring>

#include "document/host.h"
#include "document/map_file.h"
#include "shell/exact_names.h"
#include "shell/file_dialogs.h"

namespace {

using DialogFunction = BOOL(WINAPI*)(LPOPENFILENAMEW);
using ExtendedErrorFunction = DWORD(WINAPI*)();

// comdlg32 and the DLLs it brings with it (shell32, shlwapi and more) cost
// every start several milliseconds, though many runs never show a file dialog:
// it is loaded the first time one is needed, and kept.
struct CommonDialogs {
    DialogFunction open;
    DialogFunction save;
    ExtendedErrorFunction extendedError;
};
CommonDialogs commonDialogs;
// Open's or Save's entry point. NOTE: named so that no parameter spells
// `::*`, which clang-format 14 and 19 space differently.
using DialogChoice = DialogFunction CommonDialogs::*;
// Whether the last dialog asked for could not be shown at all, and whether
// the name it gave was refused (too long, or not in the code page).
bool dialogUnavailable;
bool nameRefused;

template <typename Function>
Function entryPoint(HMODULE module, const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

bool loadCommonDialogs() {
    if (commonDialogs.extendedError != nullptr) return true;
    // From the system folder by its full name, never from wherever the
    // search order would find a file of that name first.
    const char kName[] = "\\comdlg32.dll";
    char path[MAX_PATH];
    const UINT folder = GetSystemDirectoryA(path, sizeof path - (sizeof kName - 1));
    if (folder == 0 || folder >= sizeof path - (sizeof kName - 1)) return false;
    lstrcpyA(path + folder, kName);
    HMODULE module = LoadLibraryA(path);
    if (module == nullptr) return false;
    const CommonDialogs found{entryPoint<DialogFunction>(module, "GetOpenFileNameW"),
                              entryPoint<DialogFunction>(module, "GetSaveFileNameW"),
                              entryPoint<ExtendedErrorFunction>(module, "CommDlgExtendedError")};
    if (found.open == nullptr || found.save == nullptr || found.extendedError == nullptr) {
        FreeLibrary(module);
        return false;
    }
    commonDialogs = found;
    return true;
}

// NOTE: the size of the structure's older layout, which every version of
// comdlg32 accepts.
constexpr DWORD kOpenFileNameSize = 76;
const wchar_t kFilter[] = L"Map Files (*.smp)\0*.smp\0";

// The dialog writes into scratch buffers; `path` and `title` take them only
// when the user confirms a name the program's ANSI paths can hold, so a
// cancelled dialog leaves the save target alone.
// NOTE: the wide dialogs, since the ANSI ones map a typed name to the code
// page with best fit and hand back the name of another file, with no
// overwrite prompt for it.
// NOTE: with OFN_ALLOWMULTISELECT the Open dialog's answer is the folder and
// then every name selected. Wine 8's wide dialog, given a buffer too small
// for them, writes past its end and then fails inside its own code; so Open
// gets room for any selection, and only the answer's first string, the
// folder or the one file, must fit `path` (load() then refuses a folder).
// Save's answer is one name, and one too long for `path` makes it fail
// (CommDlgExtendedError), which the command tells the user.
wchar_t openAnswer[kWideNameSize];

bool runDialog(MapFile& file, HWND owner, DWORD flags, DialogChoice which) {
    nameRefused = false;
    dialogUnavailable = !loadCommonDialogs();
    if (dialogUnavailable) {
        showFileWarning("The file dialog could not be shown: comdlg32.dll could not be loaded.");
        return false;
    }
    wchar_t savePath[kPathSize] = L"";
    const bool open = (flags & OFN_ALLOWMULTISELECT) != 0;
    wchar_t* path = open ? openAnswer : savePath;
    path[0] = L'\0';
    wchar_t title[kPathSize] = L"";
    OPENFILENAMEW ofn{};
    ofn.lStructSize = kOpenFileNameSize;
    ofn.hwndOwner = owner;
    ofn.lpstrFilter = kFilter;
    ofn.lpstrFile = path;
    ofn.nMaxFile = open ? sizeof openAnswer / sizeof openAnswer[0] : kPathSize;
    ofn.lpstrFileTitle = title;
    ofn.nMaxFileTitle = kPathSize;
    ofn.lpstrDefExt = L"smp";
    ofn.Flags = flags;
    if (!(commonDialogs.*which)(&ofn)) return false;
    // A name cut short would be another file's.
    char ansiPath[kPathSize];
    char ansiTitle[kPathSize];
    AnsiName name = lstrlenW(path) >= kPathSize ? AnsiName::tooLong : toAnsiExactly(path, ansiPath);
    if (name == AnsiName::exact) name = toAnsiExactly(title, ansiTitle);
    if (name != AnsiName::exact) {
        nameRefused = true;
        showFileWarning(name == AnsiName::tooLong
                            ? "The file name is too long"
                            : "The file name holds characters outside this system's code page; "
                              "Tilvane cannot use it.");
        return false;
    }
    std::memcpy(file.path, ansiPath, kPathSize);
    std::memcpy(file.title, ansiTitle, kPathSize);
    return true;
}

}  // namespace

bool MapFile::chooseOpen(HWND owner) {
    return runDialog(*this, owner,
                     OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_ALLOWMULTISELECT | OFN_HIDEREADONLY,
                     &CommonDialogs::open);
}

bool MapFile::chooseSave(HWND owner) {
    return runDialog(*this, owner,
                     OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                     &CommonDialogs::save);
}

bool fileDialogFailed() {
    return dialogUnavailable || nameRefused || commonDialogs.extendedError() != 0;
}
