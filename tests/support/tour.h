// Test support: the README's tour, the commands a user is shown first, as the documentation
// test runs them with the built programs and the release test with each unpacked archive.
#pragma once

#include <string>
#include <vector>

// Marks the tour's fenced block in the README.
inline constexpr const char* kTourMarker = "<!-- tour:";

// The commands of the README's tour: the lines of the fenced block after the marker, without
// blank lines and without comments after a "  #".
std::vector<std::string> tour_commands(const std::string& readme);

// What a run of the whole tour shows when it did what it says (the VGA BIOS went in, the NCR
// module went out, the /other ROM is listed, the result is sound): the texts that the
// transcript of its output lacks, none when it shows them all.
std::vector<std::string> tour_misses(const std::string& transcript);
