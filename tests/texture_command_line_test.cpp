// Textures through the real viewer.
#include <gtest/gtest.h>
