#pragma once
// Shared by the reading benchmarks: the test fixtures, and the choice of JSON reader.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>

#include "support/json.hpp"

namespace ostrel::bench {

// A file under tests/fixtures, whole.
inline std::string read_fixture(const std::string& path) {
  std::ifstream in(std::string(OSTREL_FIXTURES_DIR) + "/" + path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Chooses the reader from the benchmark's argument (/exact:1 the exact one), and puts the fast
// one back at the end.
struct Reader {
  explicit Reader(benchmark::State& state) { support::json::detail::set_exact_reader_only(state.range(0) != 0); }
  ~Reader() { support::json::detail::set_exact_reader_only(false); }
};

}  // namespace ostrel::bench
