#include "page_run.h"

#include <unistd.h>

#include <algorithm>

#include "page_output.h"
#include "text.h"

namespace railgrid {

bool is_train_number(std::string_view text) {
  return !text.empty() && text.size() <= 4 &&
         std::all_of(text.begin(), text.end(), is_digit);
}

std::string schedule_file_name(std::string_view argument,
                               std::string_view extension) {
  std::string name(argument);
  if (is_train_number(argument)) {
    name += "sked";
    name += extension;
  }
  return name;
}

Status write_standard_output(std::string_view text) {
  PageOutput out(STDOUT_FILENO);
  out.append(text);
  if (!out.flush()) return Status::fatal("Error writing", "standard output");
  return {};
}

}  // namespace railgrid
