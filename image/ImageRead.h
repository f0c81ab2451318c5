// Reading a diagnose image, or the first 232928 bytes of a raw mirror, from a file or block
// device the caller has opened (each caller chooses how: the device's own file never through a
// link, the raw partition through its by-name link). Shared by zudiagnose dump, verify and
// export and by dumpsys zudiagnose.
#pragma once

#include <IssueStorageItem.h>
#include <stddef.h>
#include <stdint.h>

#include <string>

namespace zudiagnose {

struct ImageHead {
    uint64_t length = 0;       // of the whole file or device
    size_t size = 0;           // bytes read into the image: min(length, 232928)
    bool blockDevice = false;  // a block device, not a regular file
};

// Reads the first 232928 bytes of |fd| into |image| (zeros behind a shorter file). Anything but
// a regular file or a block device (a FIFO, a terminal) is refused before it is read. False
// with |error| set ("cannot read 'NAME': ...", "'NAME' is not a regular file or a block
// device"). The caller keeps |fd|.
bool readImageHead(int fd, const std::string& name, android::DiagImage* image, ImageHead* head,
                   std::string* error);

// Where the bytes of |image| and of |mirror|, of which |mirrorSize| were read, first differ, as
// dumpsys zudiagnose says it: "they agree", "they differ, first in record 40 at offset 60656",
// "the mirror ends in the header".
std::string firstDifference(const android::DiagImage& image, const android::DiagImage& mirror,
                            size_t mirrorSize);

}  // namespace zudiagnose
