// The private Secret Service starts before any test, so the first credential call of the process
// already finds it.
#include <gtest/gtest.h>

#include "fakes/secret_service.hpp"

namespace {

class KeyringEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { ostrel::fakes::process_secret_service(); }
};

[[maybe_unused]] const auto* const kKeyring = ::testing::AddGlobalTestEnvironment(new KeyringEnvironment);

}  // namespace
