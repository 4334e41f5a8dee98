// Textures on a real context.
#include <gtest/gtest.h>
