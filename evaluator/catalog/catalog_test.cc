#include <gtest/gtest.h>
TEST(Catalog, Placeholder) {}
