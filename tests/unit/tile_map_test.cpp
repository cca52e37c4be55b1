#include <gtest/gtest.h>
TEST(Placeholder, tile_map) {}
