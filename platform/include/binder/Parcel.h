// Host stand-in for libbinder's Parcel: a flat buffer of typed values.
//
// Each value starts with a 32-bit tag naming its kind, so a reader can tell a wrong argument
// type from a right one; everything is 4-byte aligned, as on a device. Readers never read
// past the end of the data and report malformed contents as errors.
//
// Layout of each value (all integers in host byte order):
//   int32        TAG_INT32, value
//   C string     TAG_CSTRING, int32 length n (bytes, without the NUL; -1 for a null string),
//                n bytes, one NUL, zero padding to a multiple of 4
//   String16     TAG_STRING16, int32 length n (16-bit units, without the NUL; -1 for null),
//                n units, one 0 unit, zero padding to a multiple of 4
//   token        TAG_INTERFACE_TOKEN, then the descriptor as a String16 body (length, units, 0)
//   descriptor   TAG_FD, int32 index into the parcel's descriptors, which travel beside the
//                bytes (SCM_RIGHTS on the host wire) as binder objects travel beside the data
// A parcel is not safe for concurrent use; a const parcel may be read by one thread at a time.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <utils/Errors.h>
#include <utils/String16.h>

#include <vector>

namespace android {

class IPCThreadState;

class Parcel {
public:
    // The tags that start each value; four readable bytes in a hex dump ("I32 ", "CSTR", ...).
    enum : uint32_t {
        TAG_INT32 = 0x20323349,
        TAG_CSTRING = 0x52545343,
        TAG_STRING16 = 0x36315453,
        TAG_INTERFACE_TOKEN = 0x4e4b5449,
        TAG_FD = 0x20204446,
    };

    Parcel();

    const uint8_t* data() const;
    size_t dataSize() const;
    size_t dataAvail() const;
    size_t dataPosition() const;
    void setDataPosition(size_t pos) const;
    // Replaces the contents with a copy of |len| bytes and no descriptors; the position goes
    // back to 0.
    status_t setData(const uint8_t* buffer, size_t len);
    void freeData();

    status_t writeInterfaceToken(const String16& interface);
    // True when the next value is an interface token equal to |interface| (same length, same
    // 16-bit units); the position moves past it only then.
    // |threadState| as in libbinder's signature; the host has no strict-mode policy to carry.
    bool enforceInterface(const String16& interface, IPCThreadState* threadState = nullptr) const;

    status_t writeInt32(int32_t value);
    // NO_ERROR, or BAD_TYPE when the next value is not an int32, NOT_ENOUGH_DATA when the data
    // ends first. The position moves only on success.
    status_t readInt32(int32_t* value) const;
    int32_t readInt32() const;

    // A NUL-terminated 8-bit string; a null pointer is written as a null string.
    status_t writeCString(const char* str);
    // Returns the string, or null when the next value is not a well-formed string. The text
    // stays valid while the parcel is unchanged.
    const char* readCString() const;
    // The checked form: NO_ERROR with *str set (null for a null string); BAD_TYPE for another
    // kind of value; NOT_ENOUGH_DATA when the data ends first; BAD_VALUE when the length is
    // negative (other than -1), does not fit, or the text holds a NUL before its end or lacks
    // its terminator. The position moves only on success.
    status_t readCString(const char** str) const;

    // A file descriptor, sent to the receiver as its own descriptor of the same open file.
    // The parcel never owns it (libbinder's takeOwnership=false): |fd| must stay open until the
    // parcel is sent. BAD_VALUE for a negative one.
    status_t writeFileDescriptor(int fd);
    // The descriptor of the next value, or -1 when the next value is not one the transport
    // delivered. It stays owned by the parcel's filler (on the receiving side the transport,
    // which closes it once the transaction returns): dup it to keep it.
    int readFileDescriptor() const;

    // Host only, for the transport: the descriptors beside the data, in index order.
    const std::vector<int>& fileDescriptors() const { return mFds; }
    void setFileDescriptors(std::vector<int> fds) { mFds = std::move(fds); }

    status_t writeString16(const String16& str);
    // Errors as for readCString; a null string reads as an empty one.
    status_t readString16(String16* str) const;

private:
    status_t writeTag(uint32_t tag);
    bool readTag(uint32_t tag) const;
    status_t writeBytes(const void* bytes, size_t len);
    const uint8_t* readInPlace(size_t len) const;
    // Checks the tag and reads a length-prefixed body of |unitSize|-byte units with its
    // terminating 0 unit; the position moves past the padded body only on success.
    status_t readSizedBody(uint32_t tag, size_t unitSize, const uint8_t** units,
                           int32_t* length) const;
    status_t writeSizedBody(const void* units, int32_t length, size_t unitSize);

    std::vector<uint8_t> mData;
    std::vector<int> mFds;  // not owned
    mutable size_t mPos = 0;
};

}  // namespace android
