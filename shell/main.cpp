// The entry point, and the program's five objects.
#include <windows.h>

#include "document/map_file.h"
#include "document/tile_map.h"
#include "pane/board_geometry.h"
#include "pane/gl_view.h"
#include "shell/board_pane.h"
#include "shell/error_box.h"
#include "shell/main_frame.h"
#include "shell/message_loop.h"
#include "shell/startup_stamps.h"

// NOTE: defined here, together and in this order, so that the language
// guarantees their destruction in the reverse order: the rendering context
// goes first, then the pane's device context and the pane, then the main
// window.
MainFrame mainFrame;
BoardPane boardPane;
GlView glView;
MapFile mapFile;
TileMap tileMap;

namespace {

constexpr int kWindowWidth = 452;
constexpr int kWindowHeight = 547;

bool setUpRendering() {
    if (glView.init(boardPane.dc, kViewportSize, kViewportSize)) return true;
    showStartupError("Failed to set up OpenGL for child window.");
    return false;
}

bool startUp(HINSTANCE instance) {
    return mainFrame.registerClass(instance) && boardPane.registerClass(instance) &&
           mainFrame.create(kWindowWidth, kWindowHeight, "Tilvane") && boardPane.acquireDC() &&
           setUpRendering();
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    // The command line and show command are ignored. Teardown is left to the
    // objects' destructors, after this returns.
    startupStamp("WinMain entered");
    if (startUp(instance)) {
        startupStamp("pixel format and context");
        mainFrame.show();
        startupStamp("window shown");
        runMessageLoop(instance);
    }
    return 0;
}
