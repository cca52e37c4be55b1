#include <gtest/gtest.h>
TEST(Placeholder, pointer_editing) {}
