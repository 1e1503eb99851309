// What both programs do with a page: the rules for train numbers and the
// file names made of them.

#ifndef RAILGRID_PAGE_RUN_H_
#define RAILGRID_PAGE_RUN_H_

#include <string>
#include <string_view>

namespace railgrid {

/// True when `text` is 1 to 4 characters long and every one is an ASCII digit.
bool is_train_number(std::string_view text);

/// For a train number, the number followed by "sked" and `extension` (66 gives
/// 66sked.txt); any other argument is a file name and is returned unchanged.
std::string schedule_file_name(std::string_view argument,
                               std::string_view extension = ".txt");

}  // namespace railgrid

#endif  // RAILGRID_PAGE_RUN_H_
