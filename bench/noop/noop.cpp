// The floor of the command line's cold start: a program that does nothing, linked with the same
// shared libraries as ostrel, so that a run pays the same loading and relocation of them. The
// branch below never runs; it makes the linker keep each library (the benchmark checks that the
// two programs name the same ones).
#define PCRE2_CODE_UNIT_WIDTH 8
#include <brotli/decode.h>
#include <fontconfig/fontconfig.h>
#include <fmt/format.h>
#include <openssl/crypto.h>
#include <pcre2.h>
#include <simdjson.h>
#include <spdlog/spdlog.h>
#include <sqlite3.h>
#include <unicode/uversion.h>

#include <cmath>
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc < 1000) return 0;
  UVersionInfo icu;
  u_getVersion(icu);
  const std::string text = fmt::format("{} {} {} {} {} {} {}", sqlite3_libversion(), BrotliDecoderVersion(),
                                       FcGetVersion(), OpenSSL_version_num(), icu[0],
                                       pcre2_config(PCRE2_CONFIG_UNICODE, nullptr), std::log1p(argc));
  spdlog::info("{} {}", text, simdjson::validate_utf8(argv[0], 1));
  return std::puts(text.c_str());
}
