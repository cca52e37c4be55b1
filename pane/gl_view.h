#pragma once

#include <cstdint>

// NOTE: the incomplete types <windows.h> uses for HDC and HGLRC, so portable
// code and the OSMesa tests can include this header.
struct HDC__;
struct HGLRC__;

// The pane's rendering context and the one fixed-function state the board
// renderer relies on: a viewport of the pane's outer size, one unit a pixel
// with the origin at the bottom-left, depth test with LEQUAL so later draws
// at z = 0 cover earlier ones, and a mid-grey clear colour.
class GlView {
public:
    HGLRC__* context;
    int32_t width;
    int32_t height;

    GlView();
    ~GlView();

    // gl_view_wgl.cpp: pixel format, context made current, then prepare();
    // false where the pixel format or the context cannot be had.
    bool init(HDC__* dc, int32_t width, int32_t height);
    void release();

    // gl_view.cpp: everything after the context is current; portable, so it
    // also sets up an OSMesa surface in the tests.
    void prepare(int32_t width, int32_t height);
    void setupState();
};

extern GlView glView;
