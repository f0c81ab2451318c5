// The diagnose file and its raw mirror as dumpsys zudiagnose reads them: below the device root
// with no link at any component (the mirror's by-name link, the last component, followed on
// purpose, as the store opens it), never blocking, read-only, with the image reader the
// zudiagnose tool uses. Takes no lock; any thread.
#pragma once

#include <IssueStorageItem.h>

#include <memory>
#include <string>

#include "image/ImageRead.h"

namespace android {

struct DiagnoseFileRead {
    std::string path;                  // where it was read (below the device root)
    std::string error;                 // empty when read
    zudiagnose::ImageHead head;        // its length and how much was read
    std::unique_ptr<DiagImage> image;  // its first 232928 bytes, zeros behind a shorter one
};

// The diagnose file at the device path |path|: a regular file only.
DiagnoseFileRead readDiagnoseFile(const char* path);
// The raw mirror at the device path |path|: a regular file or a block device.
DiagnoseFileRead readRawMirror(const char* path);

}  // namespace android
