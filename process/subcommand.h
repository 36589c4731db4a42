// What every subcommand of kavo receives: the whole argument vector, argument 0 the program
// and argument 1 the subcommand. A subcommand returns when it is done; the process's exit
// code is 0 once a subcommand ran, unless the subcommand stored another in
// Process().exit_code (`build` and `build_server` do: indexer/build_exit_codes.h).
#pragma once

#include <string>
#include <vector>

namespace kavo {

using Args = std::vector<std::u16string>;

}  // namespace kavo
