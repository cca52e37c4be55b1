#include "shell/message_loop.h"

#include "document/tile_map.h"
#include "resources/resource.h"
#include "shell/board_pane.h"
#include "shell/main_frame.h"
#include "shell/startup_stamps.h"

WPARAM runMessageLoop(HINSTANCE instance) {
    HACCEL accelerators = LoadAcceleratorsA(instance, MAKEINTRESOURCEA(IDR_ACCELERATORS));
    tileMap.buildLists();
    startupStamp("accelerators and tile lists");
    // Never waits: with nothing queued it draws frame after frame, so an edit
    // shows on the next frame without any invalidation.
    MSG msg{};
    do {
        if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (!TranslateAcceleratorA(mainFrame.window, accelerators, &msg)) {
                TranslateMessage(&msg);
                DispatchMessageA(&msg);
            }
        } else {
            tileMap.draw();
            SwapBuffers(boardPane.dc);
            startupFrameShown();
        }
    } while (msg.message != WM_QUIT);
    return msg.wParam;
}
