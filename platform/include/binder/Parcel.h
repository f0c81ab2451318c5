// Host stand-in for libbinder's Parcel: a flat buffer of typed values.
//
// Each value starts with a 32-bit tag naming its kind, so a reader can tell a wrong argument
// type from a right one; everything is 4-byte aligned, as on a device. Readers never read
// past the end of the data and report malformed contents as errors.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <utils/Errors.h>
#include <utils/String16.h>

#include <vector>

namespace android {

class Parcel {
public:
    Parcel();

    const uint8_t* data() const;
    size_t dataSize() const;
    size_t dataAvail() const;
    size_t dataPosition() const;
    void setDataPosition(size_t pos) const;
    // Replaces the contents with a copy of |len| bytes; the position goes back to 0.
    status_t setData(const uint8_t* buffer, size_t len);
    void freeData();

    status_t writeInterfaceToken(const String16& interface);
    // True when the next value is an interface token equal to |interface|.
    bool enforceInterface(const String16& interface) const;

    status_t writeInt32(int32_t value);
    status_t readInt32(int32_t* value) const;
    int32_t readInt32() const;

    // A NUL-terminated 8-bit string; a null pointer is written as a null string.
    status_t writeCString(const char* str);
    // Returns the string, or null when the next value is not a well-formed string. The text
    // stays valid while the parcel is unchanged.
    const char* readCString() const;

    status_t writeString16(const String16& str);
    status_t readString16(String16* str) const;

private:
    status_t writeTag(uint32_t tag);
    bool readTag(uint32_t tag) const;
    status_t writeBytes(const void* bytes, size_t len);
    const uint8_t* readInPlace(size_t len) const;

    std::vector<uint8_t> mData;
    mutable size_t mPos = 0;
};

}  // namespace android
