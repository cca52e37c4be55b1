// MapFile's Open and Save As dialogs.
#include <windows.h>
#include <commdlg.h>

#include <cstring>

#include "document/map_file.h"

namespace {

// NOTE: the size of the structure's older layout, which every version of
// comdlg32 accepts.
constexpr DWORD kOpenFileNameSize = 76;
const char kFilter[] = "Map Files (*.smp)\0*.smp\0";

// The dialog writes into scratch buffers; `path` and `title` take them only
// when the user confirms, so a cancelled dialog leaves the save target alone.
// NOTE: with OFN_ALLOWMULTISELECT the Open dialog ends its answer with a
// second NUL, so it needs one byte beyond kPathSize for a path of the longest
// length the system opens (259 characters); Save's answer has one NUL, and a
// name too long for `path` makes it fail (CommDlgExtendedError), which the
// command tells the user.
bool runDialog(MapFile& file, HWND owner, DWORD flags, BOOL(WINAPI* dialog)(LPOPENFILENAMEA)) {
    char path[kPathSize + 1] = "";
    char title[kPathSize] = "";
    OPENFILENAMEA ofn{};
    ofn.lStructSize = kOpenFileNameSize;
    ofn.hwndOwner = owner;
    ofn.lpstrFilter = kFilter;
    ofn.lpstrFile = path;
    ofn.nMaxFile = (flags & OFN_ALLOWMULTISELECT) ? sizeof path : kPathSize;
    ofn.lpstrFileTitle = title;
    ofn.nMaxFileTitle = sizeof title;
    ofn.lpstrDefExt = "smp";
    ofn.Flags = flags;
    if (!dialog(&ofn)) return false;
    // With several files selected, `path` holds the folder, then the names;
    // read as one string it names the folder, which load() then refuses.
    // Either way the first string fits `path`: the dialog's limit keeps it
    // under kPathSize characters.
    path[kPathSize - 1] = '\0';
    std::memcpy(file.path, path, kPathSize);
    std::memcpy(file.title, title, sizeof title);
    return true;
}

}  // namespace

bool MapFile::chooseOpen(HWND owner) {
    return runDialog(*this, owner,
                     OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_ALLOWMULTISELECT | OFN_HIDEREADONLY,
                     GetOpenFileNameA);
}

bool MapFile::chooseSave(HWND owner) {
    return runDialog(*this, owner,
                     OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                     GetSaveFileNameA);
}
