// The notices of the editing steps.
#include "image/edit_notices.h"

#include "platform/console.h"

void report_damaged_result(Console& console, const std::string& image_name, const ChainJudgement& result,
                           const char* outcome) {
    const std::string_view reason = chain_damage_text(result.damage);
    console_error_printf(console,
                         "%s: the step would leave a damaged chain at file offset %05Xh (%.*s), for the bytes behind "
                         "the chain's end are not erased; %s.\n",
                         image_name.c_str(), static_cast<unsigned>(chain_end_file_offset(result)),
                         static_cast<int>(reason.size()), reason.data(), outcome);
}
