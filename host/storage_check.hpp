// Whether the module's saves can land: a storage folder that cannot be written costs the saves, never
// the running toy, and is reported once.
#pragma once

#include <optional>
#include <string>

namespace host {

/** Why nothing can be saved under the storage root in force (the module's namespace folder is
 *  created and a few bytes written there into a file that never has a name, so that none is left
 *  behind however the program ends); none when saving works. Probe files of an older kind that runs
 *  ended mid-check left behind are removed. */
std::optional<std::string> storage_problem();

/** Says on standard error, the first time only, that nothing will be saved and why. */
void report_storage_problem_once(const std::string& problem);

/** Checks the storage and, the first time it fails, says so on standard error. */
void report_storage_problem_once();

}  // namespace host
