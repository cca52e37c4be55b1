// GlView without WGL, for the native builds: the tests and benchmarks make
// their own OSMesa surfaces and only prepare() a view on them, so the view
// never owns a context to release.
#include "pane/gl_view.h"

void GlView::release() { context = nullptr; }
