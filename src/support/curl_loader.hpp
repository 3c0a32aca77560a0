#pragma once
// libcurl, loaded with dlopen rather than linked: linking it pulls in dozens of shared libraries
// that help and usage errors would pay for, and a missing library fails requests only. Only
// http.cpp includes this.
#include <curl/curl.h>

namespace ostrel::support {

// The libcurl functions we call, resolved from "libcurl.so.4".
struct CurlApi {
  decltype(&::curl_global_init) global_init;
  decltype(&::curl_easy_init) easy_init;
  decltype(&::curl_easy_cleanup) easy_cleanup;
  decltype(&::curl_easy_reset) easy_reset;
  decltype(&::curl_easy_setopt) easy_setopt;
  decltype(&::curl_easy_getinfo) easy_getinfo;
  decltype(&::curl_easy_perform) easy_perform;
  decltype(&::curl_easy_strerror) easy_strerror;
  decltype(&::curl_slist_append) slist_append;
  decltype(&::curl_slist_free_all) slist_free_all;
  decltype(&::curl_url) url;
  decltype(&::curl_url_set) url_set;
  decltype(&::curl_url_get) url_get;
  decltype(&::curl_url_cleanup) url_cleanup;
  decltype(&::curl_free) free;
};

// Loads the library and runs curl_global_init once, from whichever thread comes first (the program
// calls it through http::global_init on the main thread before starting any other). nullptr when
// the library or one of its functions is missing; that stays so for the whole process.
const CurlApi* curl_api();

}  // namespace ostrel::support
