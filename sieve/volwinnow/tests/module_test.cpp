#include <gtest/gtest.h>
#include "winnow/testhost.h"
using namespace winnow::testhost;
TEST(Volwinnow, Loads) { Module m{"volwinnow"}; }
