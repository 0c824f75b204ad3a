/*
 * Initialises gMock, installs the per-test temporary HOME listener before any test runs, and then
 * runs all tests.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace talvor::testing {
void InstallTempHomeListener();
}

int main(int argc, char** argv) {
  ::testing::InitGoogleMock(&argc, argv);
  talvor::testing::InstallTempHomeListener();
  return RUN_ALL_TESTS();
}
