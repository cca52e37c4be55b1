#pragma once

// OpenGL 1.1. NOTE: Windows' <GL/gl.h> needs APIENTRY and WINGDIAPI, which
// <windows.h> would define; defining them here keeps that header out of the
// portable code.
#ifdef _WIN32
#ifndef APIENTRY
#define APIENTRY __stdcall
#endif
#ifndef WINGDIAPI
#define WINGDIAPI __declspec(dllimport)
#endif
#endif
#include <GL/gl.h>
