// Walls shared outside the toy: a code given on the command line, in a text file or in a capture's
// Wall-Code chunk is checked, reported or made the current wall; the current wall is read back from
// the running module for captures.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "tessel_dynload/result.hpp"

namespace host {

/** The keyword of the PNG text chunk a capture keeps its wall's code in. */
inline constexpr std::string_view kWallCodeKeyword = "Wall-Code";

/** The code an argument of --wall or --check-wall names: the contents of the file at that path (a
 *  capture's Wall-Code chunk, or a text file's code with white space around it dropped), else the
 *  argument itself. The code is not checked here; the failure says what is wrong with the file. */
tessel::Result<std::string> wall_code_argument(const std::string& argument);

/** Checks a code; the failure says, for a person, what is wrong with it. */
tessel::Status check_wall_code(std::string_view code);

/** The --check-wall report of a code: whether it is valid, its format version, the wall size, the
 *  hopper and the parts by kind; the reason when it is not valid. */
std::string wall_code_report(std::string_view code);

/** --check-wall: prints the report of the code an argument names; 0 when the code is valid, else 2. */
int run_check_wall(const std::string& argument);

/** --wall: the code an argument names, checked; the failure says what is wrong with it. */
tessel::Result<std::string> shared_wall_code(const std::string& argument);

/** Makes code (checked before) the stored current wall, which the module loads at start-up. */
tessel::Status store_current_wall(std::string_view code);

/** The code of the wall in the running module's state, read through the registry; none when the
 *  module's wall state is not registered. */
std::optional<std::string> module_wall_code();

}  // namespace host
