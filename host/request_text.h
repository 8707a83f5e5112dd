// The request text a host sends first, for devices that send their line on
// request, as a user types it: \r, \n, \xHH and \\ stand for their bytes,
// every other character for itself. The command line and the page read it
// by the same rule.
#pragma once

#include <string>
#include <string_view>

namespace kavro_host {

// The bytes `typed` stands for. Throws an Error naming the position of an
// escape that is none of the four, a lone backslash at the end included.
std::string unescape_request(std::string_view typed);

}  // namespace kavro_host
