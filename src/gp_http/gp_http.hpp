#pragma once
// Google Play's public web pages and page-data RPCs: the client and cookie cache, search, app
// details and reviews. Every call is blocking; callers run them on worker threads.
#include "gp_http/client.hpp"
#include "gp_http/cookie_cache.hpp"
#include "gp_http/detail.hpp"
#include "gp_http/reviews.hpp"
#include "gp_http/search.hpp"
