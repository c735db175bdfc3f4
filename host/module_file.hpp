// Checking the module file before the dynamic loader maps it: a truncated or foreign file must give a
// clear message, not a crash inside the loader.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace host {

/** What is wrong with path as a 64-bit x86-64 ELF shared library whose headers and segments all lie
 *  within the file; none when nothing is. */
std::optional<std::string> module_file_problem(const std::filesystem::path& path);

}  // namespace host
