#pragma once

#include <cstdint>

// One compiled display list that draws a single 19 x 19 grey square from its
// own origin. Needs a current GL context.
class TileList {
public:
    uint32_t name;

    void build(float grey);
    void call() const;
};
