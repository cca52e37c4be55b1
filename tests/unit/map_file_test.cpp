#include <gtest/gtest.h>
TEST(Placeholder, map_file) {}
