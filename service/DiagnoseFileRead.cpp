#include "service/DiagnoseFileRead.h"

#include <android-base/unique_fd.h>
#include <diagnose/DeviceEnvironment.h>
#include <diagnose/OpenBeneath.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>

namespace android {

namespace {

DiagnoseFileRead readBelowRoot(const char* path, LastComponent last, bool blockDeviceToo) {
    DiagnoseFileRead read;
    read.path = environment::devicePath(path);
    read.image = std::make_unique<DiagImage>();
    // Non-blocking and without a controlling terminal, so a FIFO or a terminal planted there
    // cannot hold the open; its kind is checked before anything is read.
    base::unique_fd fd(openBeneath(environment::deviceRoot().c_str(), path,
                                   O_RDONLY | O_NONBLOCK | O_NOCTTY, 0, last));
    if (fd < 0) {
        read.error = "cannot open '" + read.path + "': " + strerror(errno);
    } else if (zudiagnose::readImageHead(fd, read.path, read.image.get(), &read.head,
                                         &read.error) &&
               read.head.blockDevice && !blockDeviceToo) {
        read.error = "'" + read.path + "' is not a regular file";
    }
    return read;
}

}  // namespace

DiagnoseFileRead readDiagnoseFile(const char* path) {
    return readBelowRoot(path, LastComponent::kNoLink, false);
}

DiagnoseFileRead readRawMirror(const char* path) {
    return readBelowRoot(path, LastComponent::kLink, true);
}

}  // namespace android
