#pragma once
// The data a new home starts with, shipped in the repository's data/starter/: the country
// file (the public CTY.DAT "big" edition, with its licence notice beside it). Without a
// country file the node takes no spot at all, so a home that has none gets the starter
// copy at start; a newer file from the updater later replaces it in the home.
#include <filesystem>

namespace qz::app {

// The starter folder: data/starter beside the program when it was installed with one,
// else the source tree the program was built from.
std::filesystem::path StarterDataFolder();

// The shipped country file.
std::filesystem::path StarterCountryFile();

}  // namespace qz::app
