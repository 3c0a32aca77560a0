#pragma once
// Private to store_publish: what both publishers check of a run before sending anything.
#include <string_view>
#include <vector>

#include "store_publish/store_publish.hpp"

namespace ostrel::store_publish::detail {

inline bool ok_status(int status) { return status >= 200 && status <= 299; }

// Every listing is for `store` ("play", "apple") and the first listing's app, in one of the 28
// languages. The refusal names the listing's place in the run (the records carry no id) and
// language, and both stores or apps.
Status check_one_app(const std::vector<PublishListingData>& listings, std::string_view store);

}  // namespace ostrel::store_publish::detail
