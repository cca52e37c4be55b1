// The board's surface on Linux: EGL on Mesa's surfaceless platform, a
// pbuffer with a depth buffer, desktop OpenGL (a compatibility context,
// which has the fixed-function pipeline). It needs no X server, no GPU and
// no OSMesa: llvmpipe draws it.
#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstdio>
#include <cstring>

#include "pane/board_geometry.h"
#include "tools/render/board_picture.h"

namespace {

EGLDisplay display = EGL_NO_DISPLAY;
EGLSurface surface = EGL_NO_SURFACE;
EGLContext context = EGL_NO_CONTEXT;

bool hasExtension(const char* list, const char* name) {
    if (list == nullptr) return false;
    const size_t length = std::strlen(name);
    for (const char* p = list; (p = std::strstr(p, name)) != nullptr; p += length) {
        const bool starts = p == list || p[-1] == ' ';
        const bool ends = p[length] == ' ' || p[length] == '\0';
        if (starts && ends) return true;
    }
    return false;
}

bool fail(char* why, size_t size, const char* what) {
    std::snprintf(why, size, "%s (EGL error 0x%04X)", what, static_cast<unsigned>(eglGetError()));
    closeBoardSurface();
    return false;
}

}  // namespace

bool openBoardSurface(char* why, size_t size) {
    const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (!hasExtension(client, "EGL_MESA_platform_surfaceless") ||
        !hasExtension(client, "EGL_EXT_platform_base"))
        return fail(why, size, "EGL has no surfaceless platform (Mesa's libegl-mesa0)");
    const auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay == nullptr) return fail(why, size, "no eglGetPlatformDisplayEXT");
    display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor))
        return fail(why, size, "cannot open EGL's surfaceless display");
    const EGLint wanted[] = {EGL_SURFACE_TYPE,
                             EGL_PBUFFER_BIT,
                             EGL_RENDERABLE_TYPE,
                             EGL_OPENGL_BIT,
                             EGL_RED_SIZE,
                             8,
                             EGL_GREEN_SIZE,
                             8,
                             EGL_BLUE_SIZE,
                             8,
                             EGL_DEPTH_SIZE,
                             24,
                             EGL_NONE};
    EGLConfig config = nullptr;
    EGLint found = 0;
    if (!eglChooseConfig(display, wanted, &config, 1, &found) || found == 0)
        return fail(why, size, "EGL offers no 8-bit RGB pbuffer with a 24-bit depth buffer");
    const EGLint extent[] = {EGL_WIDTH, kViewportSize, EGL_HEIGHT, kViewportSize, EGL_NONE};
    surface = eglCreatePbufferSurface(display, config, extent);
    if (surface == EGL_NO_SURFACE) return fail(why, size, "cannot make an EGL pbuffer");
    if (!eglBindAPI(EGL_OPENGL_API)) return fail(why, size, "EGL offers no desktop OpenGL");
    context = eglCreateContext(display, config, EGL_NO_CONTEXT, nullptr);
    if (context == EGL_NO_CONTEXT) return fail(why, size, "cannot make an OpenGL context");
    if (!eglMakeCurrent(display, surface, surface, context))
        return fail(why, size, "cannot make the OpenGL context current");
    return true;
}

void closeBoardSurface() {
    if (display == EGL_NO_DISPLAY) return;
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (context != EGL_NO_CONTEXT) eglDestroyContext(display, context);
    if (surface != EGL_NO_SURFACE) eglDestroySurface(display, surface);
    // NOTE: no eglTerminate: it unloads Mesa's driver, which leaves a few
    // allocations of its own unfreed behind it, and LeakSanitizer then fails
    // the run with no module to blame. The surface closes as the process
    // ends, which frees everything.
    display = EGL_NO_DISPLAY;
    surface = EGL_NO_SURFACE;
    context = EGL_NO_CONTEXT;
}

#ifdef __SANITIZE_ADDRESS__
// NOTE: in the tests' ASan build, LeakSanitizer also finds what Mesa's
// driver keeps at exit, freed by nothing: Mesa 25 (Debian 13) sometimes
// leaves a few dozen blocks from its queue threads (seen in libgallium).
// Those are told to it as Mesa's, so that a leak of ours still fails the run;
// the program's own code takes nothing from the heap. Quietly: by default it
// lists what it suppressed on stderr, where the program's messages go.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libgallium\n"
           "leak:swrast_dri.so\n"
           "leak:libEGL_mesa.so\n"
           "leak:libglapi.so\n";
}
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
#endif
