#include "shell/commands.h"

#include <cstring>

#include "document/map_file.h"
#include "document/tile_map.h"
#include "resources/resource.h"
#include "shell/error_box.h"
#include "shell/file_dialogs.h"
#include "tilvane_version.h"

namespace {

const char kProgramName[] = "Tilvane";
const char kOpenFailed[] = "Error opening file";
const char kSaveFailed[] = "Error saving file";

// Whether mapFile.path may be saved to without asking: set by a successful
// Save As only, cleared by New and by a successful Open.
bool saveTargetKnown;

// The caption: "Tilvane - " and the document's name.
void setTitle(HWND window, const char* name);
void showAbout(HWND window);

void showCommandWarning(HWND window, const char* text) {
    showErrorBox(window, text, MB_ICONWARNING);
}

// The document's name as it was before a command, so a failed Open or Save As
// can put it back and the next Save still writes where the user last chose.
struct DocumentName {
    char path[kPathSize];
    char title[kPathSize];
};

void remember(DocumentName& name) {
    std::memcpy(name.path, mapFile.path, sizeof name.path);
    std::memcpy(name.title, mapFile.title, sizeof name.title);
}

void restore(const DocumentName& name) {
    std::memcpy(mapFile.path, name.path, sizeof name.path);
    std::memcpy(mapFile.title, name.title, sizeof name.title);
}

void onNew(HWND window) {
    tileMap.clear();
    setTitle(window, "Untitled");
    saveTargetKnown = false;
}

void onOpen(HWND window) {
    DocumentName before;
    remember(before);
    if (!mapFile.chooseOpen(window)) {
        if (fileDialogFailed()) showCommandWarning(window, kOpenFailed);
        return;
    }
    if (!mapFile.load()) {
        restore(before);
        showCommandWarning(window, kOpenFailed);
        return;
    }
    tileMap.assign(mapFile.cells, mapFile.rowCount);
    setTitle(window, mapFile.title);
    saveTargetKnown = false;
}

bool saveMap(HWND window) {
    if (!mapFile.save(tileMap.cells, tileMap.count)) {
        showCommandWarning(window, kSaveFailed);
        return false;
    }
    setTitle(window, mapFile.title);
    return true;
}

void onSave(HWND window) {
    if (!saveTargetKnown) {
        // Delivered by the loop, after this command has returned.
        PostMessageA(window, WM_COMMAND, IDM_SAVE_AS, 0);
        return;
    }
    saveMap(window);
}

void onSaveAs(HWND window) {
    DocumentName before;
    remember(before);
    if (!mapFile.chooseSave(window)) {
        if (fileDialogFailed()) showCommandWarning(window, kSaveFailed);
        return;
    }
    if (!saveMap(window)) {
        restore(before);
        return;
    }
    saveTargetKnown = true;
}

}  // namespace

void runCommand(HWND window, WORD id) {
    switch (id) {
    case IDM_NEW: onNew(window); break;
    case IDM_OPEN: onOpen(window); break;
    case IDM_SAVE: onSave(window); break;
    case IDM_SAVE_AS: onSaveAs(window); break;
    case IDM_EXIT: PostQuitMessage(0); break;
    case IDM_ABOUT: showAbout(window); break;
    default: break;
    }
}

namespace {

void setTitle(HWND window, const char* name) {
    // Room for the longest title a dialog can return.
    char caption[sizeof kProgramName + 3 + kPathSize];
    wsprintfA(caption, "%s - %s", kProgramName, name);
    SetWindowTextA(window, caption);
}

void showAbout(HWND window) {
    MessageBoxA(window,
                "Tilvane\nVersion " TILVANE_VERSION "\n" TILVANE_COPYRIGHT
                "\n\nA tile-map editor for a 21 x 21 board." TILVANE_FAULTS_LINE,
                "About Tilvane", MB_OK | MB_ICONINFORMATION);
}

}  // namespace
