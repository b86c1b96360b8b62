#pragma once
// The sysop's edits of an access list from a command line: the item is the second
// blank-separated word of the text ("BADDX K1ABC"). Each returns the reply line, with its
// CRLF, for the caller to send; the caller saves the lists.
#include <string>
#include <string_view>

#include "app/settings.h"

namespace qz::users {

// Adds the item in upper case and keeps the list sorted without duplicates: "<item> added to list.",
// "<item> already in list." or "* Command Incomplete *".
std::string AddItemToArray(app::StringList& list, std::string_view text);
// Sorts the list, then removes the item, compared exactly: "<item> deleted from list.", "<item> not in list."
// or "* Command Incomplete *".
std::string RemoveItemFromArray(app::StringList& list, std::string_view text);

}  // namespace qz::users
