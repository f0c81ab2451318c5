// The output file of zudiagnose export and report, written as it is made. What stands at the
// path decides how: a regular file (or nothing) is replaced whole, through a temporary file
// beside it that takes its name only when every byte is written, so a failed run leaves the old
// file (or none); a FIFO, a character device or a terminal is written through, also when a link
// names it, so "-o /dev/stdout" works, and so is the file that is the process's own standard
// output; anything else (a folder, a socket, a block device, a link to another file) is refused
// and left as it is.
#pragma once

#include <android-base/unique_fd.h>

#include <string>
#include <string_view>

namespace zudiagnose {

// One output file; not for use from several threads at once.
class OutputFile {
public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    // Removes the temporary file of an output that was not committed.
    ~OutputFile();

    // Opens |path| as above; false with |error| naming it. Opening a FIFO waits for its reader.
    bool open(const std::string& path, std::string* error);
    // Appends |bytes| (buffered); false with |error| when a write fails.
    bool write(std::string_view bytes, std::string* error);
    // Writes what is buffered and, for a replaced file, gives it its name (mode 0666 less the
    // umask); false with |error| when it cannot (the old file stays then).
    bool commit(std::string* error);
    // True when the output is the process's own standard output (-o /dev/stdout), so that
    // nothing else may go there.
    bool isStandardOutput() const;

private:
    bool openTemporary(std::string* error);
    bool flush(std::string* error);
    bool failed(std::string* error);

    std::string mPath;
    std::string mName;                // the last component of mPath
    android::base::unique_fd mDirFd;  // the folder that holds mName (O_PATH)
    std::string mTemporary;           // in mDirFd; empty when written through
    android::base::unique_fd mFd;
    std::string mBuffer;
};

// Writes |contents| as |path| through an OutputFile; false with |error| naming the file.
// |toStandardOutput|, when given, tells whether it went to the process's standard output.
bool writeOutputFile(const std::string& path, std::string_view contents, std::string* error,
                     bool* toStandardOutput = nullptr);

}  // namespace zudiagnose
