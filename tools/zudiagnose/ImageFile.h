// Loading a diagnose image for zudiagnose dump and verify: from an image file pulled from a
// device, the root's diagnose file, or a raw partition.
#pragma once

#include <IssueStorageItem.h>
#include <stddef.h>

#include <string>

namespace zudiagnose {

// Whether a link at the path is followed: yes for a path the user names and for the raw
// partition (on a device its by-name entry is a link to the block device); no for the device
// root's diagnose file, which is never a link.
enum class Links { kFollow, kRefuse };

// What the user says a file is: an image (the diagnose file or a copy of it), or a raw pull
// (a copy of the raw partition, 1 MiB on the device, whose first 232928 bytes are the image).
enum class ImageKind { kImage, kRawPull };

// Reads the image at |path| into |image|. An image file must be exactly 232928 bytes long; a
// raw partition (a block device, the file at the device root's raw-partition path, or a file
// named a raw pull) only at least that long, and its first 232928 bytes are taken. Anything but
// a regular file or a block device (a FIFO, a terminal, /dev/zero) is refused before it is read;
// opening never blocks. False with |error| set otherwise; a longer file's error says that a
// raw pull is read with --raw.
bool loadImage(const std::string& path, Links links, android::DiagImage* image, std::string* error,
               ImageKind kind = ImageKind::kImage);

// Reads the first 232928 bytes of the mirror at |path|, a regular file or a block device;
// |size| gets how many there were (a shorter mirror leaves zeros behind them). False with
// |error| when it cannot be read.
bool loadMirror(const std::string& path, Links links, android::DiagImage* image, size_t* size,
                std::string* error);

}  // namespace zudiagnose
