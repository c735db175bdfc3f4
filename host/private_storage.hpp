// A storage folder of the run's own: the module reads and writes its values there instead of in the
// storage folder, and the folder goes when the run ends. Playing a replay starts one empty, so that a
// replay never overwrites the saved wall; a wall given with --wall that the storage folder cannot take
// is played from one that holds a copy of the stored values.
#pragma once

#include <filesystem>

#include "tessel_dynload/result.hpp"

namespace host {

class PrivateStorage {
public:
    PrivateStorage() = default;
    /** Removes the folder and all in it. */
    ~PrivateStorage();
    PrivateStorage(const PrivateStorage&) = delete;
    PrivateStorage& operator=(const PrivateStorage&) = delete;

    /** Makes the folder in the temporary folder and makes it the storage root; with copy_values, the
     *  module's values stored under the root in force before are copied into it first. The failure
     *  says why. */
    tessel::Status open(bool copy_values);

private:
    std::filesystem::path folder_;
};

}  // namespace host
