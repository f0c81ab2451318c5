/*
 * Copies a directory tree through the error_code forms of std::filesystem, so a failure comes back
 * as text in |error|; whatever was copied before it stays in place.
 */
#include "run/TreeCopy.h"

#include <filesystem>
#include <system_error>

namespace zudevice {

namespace fs = std::filesystem;

bool copyTree(const std::string& from, const std::string& to, std::string* error) {
    std::error_code ec;
    // symlink_status does not follow links, so a |from| that is itself a link to a directory is
    // refused, like a missing one.
    if (!fs::is_directory(fs::symlink_status(from, ec))) {
        *error = from + " is not a directory";
        return false;
    }
    fs::create_directories(to, ec);
    if (ec) {
        *error = "can't create " + to + ": " + ec.message();
        return false;
    }
    fs::copy(from, to,
             fs::copy_options::recursive | fs::copy_options::overwrite_existing |
                 fs::copy_options::copy_symlinks,
             ec);
    if (ec) {
        *error = "can't copy " + from + " to " + to + ": " + ec.message();
        return false;
    }
    return true;
}

}  // namespace zudevice
