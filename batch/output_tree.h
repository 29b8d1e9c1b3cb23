// The batch's outputs beneath its output folder: each folder opened from
// the folder above it and never through a symbolic link, and each text
// written into its open folder by name, so that no output lands elsewhere.
#pragma once

#include <string>
#include <string_view>

#include "files.h"

namespace sorvelin {

// WriteOutputFile for the file `name` of the open folder `folder` (whose
// path, for messages and the temporary files' list, is `folder_path`),
// without following a link: a link at the name fails with ELOOP and a folder
// with EISDIR (LastSystemError), so that the output never lands elsewhere.
int WriteOutputFileAt(int folder, const std::string& folder_path, const std::string& name,
                      std::string_view bytes, ProgressSink& progress);

// WriteOutputFileAt for an output that most likely does not exist yet (one
// of a batch's outputs in a folder the batch made): the text goes to an
// unnamed file that is linked in under the name with no look-up of the name
// before, since a look-up waits for every other thread's link in the same
// folder. When the name exists after all, or there are no unnamed files, it
// is WriteOutputFileAt.
int WriteNewOutputFileAt(int folder, const std::string& folder_path, const std::string& name,
                         std::string_view bytes, ProgressSink& progress);

// Opens the folder `relative` ("a/b", "" for `root` itself) beneath the open
// folder `root`, one part at a time and never through a symbolic link,
// making the parts that do not exist. The new descriptor, or -1 with errno
// set (ELOOP for a link) and `failed_at` the part of `relative` that failed.
// `made` tells whether the last part was made by this call.
int OpenFolderBeneath(int root, std::string_view relative, bool& made, std::string& failed_at);

}  // namespace sorvelin
