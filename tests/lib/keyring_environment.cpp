// The private Secret Service starts before any test, so the first credential call of the process
// already finds it.
#include <gtest/gtest.h>

#include "lib/command_driver.hpp"

namespace {

class KeyringEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { ostrel::lib::testing::keyring(); }
};

[[maybe_unused]] const auto* const kKeyring = ::testing::AddGlobalTestEnvironment(new KeyringEnvironment);

}  // namespace
