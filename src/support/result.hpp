#pragma once
// The error style of the whole program: a value, or the exact text a user is shown.
#include <expected>
#include <string>

namespace ostrel {

template <class T>
using Result = std::expected<T, std::string>;

using Status = std::expected<void, std::string>;

inline std::unexpected<std::string> fail(std::string message) {
  return std::unexpected<std::string>(std::move(message));
}

}  // namespace ostrel
