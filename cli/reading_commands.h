// The commands that only read images: --check, --extract and --diff. They print no banner,
// change nothing in an image (they open it for reading only, under the shared lock of a reading
// run, and never make a working copy), and map their outcome to the exit status: 0 when the
// image is sound (--check) or every module was written (--extract), 1 otherwise, also when the
// image cannot be read; --diff as cmp and diff have it (below).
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

// Inspects both images and prints how they differ (image/compare_report.h; as JSON with
// `json`). Returns 0 when they do not differ, 1 when they do, 2 when either cannot be read or is
// damaged (a damaged chain or a module that does not decode: it is compared as far as it can
// be, and the damage said), as cmp and diff have it.
int run_diff(Console& console, const std::string& first_name, const std::string& second_name, bool json);
