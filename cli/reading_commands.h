// The commands that only read an image: --check and --extract. They print no banner, change
// nothing in the image (they open it for reading only, under the shared lock of a reading run,
// and never make a working copy), and map their outcome to the exit status: 0 when the image is sound
// (--check) or every module was written (--extract), 1 otherwise, also when the image cannot
// be read.
#pragma once

#include <string>
#include <vector>

struct Console;

// Inspects the image and prints the report (text, or JSON with `json`).
int run_check(Console& console, const std::string& image_name, bool json);

// Inspects the image and writes its modules into `folder`, which is made when it is missing
// (with the folders on the way): those that `only` names (each a WHAT of --only, see
// components/extract.h), or every one; `force` replaces files that exist. A WHAT that is no
// module number, keyword or load address ends it before the image is opened, with status 2.
int run_extract(Console& console, const std::string& image_name, const std::string& folder,
                const std::vector<std::string>& only, bool force);
