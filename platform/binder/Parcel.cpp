// The host Parcel: typed values, 4-byte aligned, every read bounds-checked (layout in Parcel.h).

#include <binder/Parcel.h>
#include <string.h>

#include <limits>

namespace android {

namespace {

// Values start on multiples of this, which holds because each write below advances by a padded
// length.
constexpr size_t kAlign = 4;

// Rounds up to the next multiple of 4 by mask, which works because kAlign is a power of two: 5
// gives 8 & ~3 = 8, 8 gives 11 & ~3 = 8, and 0 stays 0.
size_t padded(size_t len) { return (len + kAlign - 1) & ~(kAlign - 1); }

// Looks at single bytes, so a two-byte unit needs no alignment, and one with a single zero byte,
// such as 0x0041, does not count as zero.
bool unitIsZero(const uint8_t* unit, size_t unitSize) {
    for (size_t i = 0; i < unitSize; ++i) {
        if (unit[i] != 0) return false;
    }
    return true;
}

}  // namespace

Parcel::Parcel() {}

const uint8_t* Parcel::data() const { return mData.data(); }
size_t Parcel::dataSize() const { return mData.size(); }
// The position may lie past the end. Without the comparison the subtraction would wrap to a huge
// size and the bounds checks of the readers would pass.
size_t Parcel::dataAvail() const { return mPos < mData.size() ? mData.size() - mPos : 0; }
size_t Parcel::dataPosition() const { return mPos; }
// Takes any position unchecked: past the end, reads find no data and the next write fills the gap
// with zeros.
void Parcel::setDataPosition(size_t pos) const { mPos = pos; }

// Copies the bytes and drops the descriptors, since indices in the new bytes must not pick from
// the old table.
status_t Parcel::setData(const uint8_t* buffer, size_t len) {
    if (buffer == nullptr && len != 0) return BAD_VALUE;
    mData.assign(buffer, buffer + len);
    mFds.clear();
    mPos = 0;
    return NO_ERROR;
}

void Parcel::freeData() {
    // Swapping with an empty vector gives the storage back; clear() would keep the capacity.
    std::vector<uint8_t>().swap(mData);
    mFds.clear();
    mPos = 0;
}

// The bytes carry only an index into mFds; BpBinder::transact sends the numbers themselves beside
// the message. The number is kept as given, without duplicating it.
status_t Parcel::writeFileDescriptor(int fd) {
    if (fd < 0) return BAD_VALUE;
    writeTag(TAG_FD);
    int32_t index = static_cast<int32_t>(mFds.size());
    mFds.push_back(fd);
    return writeBytes(&index, sizeof(index));
}

int Parcel::readFileDescriptor() const {
    size_t start = mPos;
    if (!readTag(TAG_FD)) return -1;
    const uint8_t* at = readInPlace(sizeof(int32_t));
    int32_t index = -1;
    if (at != nullptr) memcpy(&index, at, sizeof(index));
    // The index comes from the message, so it is checked against the table; it is still -1 when
    // the bytes ran out.
    if (index < 0 || static_cast<size_t>(index) >= mFds.size()) {
        mPos = start;
        return -1;
    }
    return mFds[static_cast<size_t>(index)];
}

status_t Parcel::writeBytes(const void* bytes, size_t len) {
    // Writes go at the position, as in libbinder; the parcel grows as needed.
    if (mPos > mData.size()) mData.resize(mPos);
    size_t end = mPos + padded(len);
    if (end > mData.size()) mData.resize(end);
    memcpy(mData.data() + mPos, bytes, len);
    // The padding is cleared because a write in the middle of the parcel may land on older bytes.
    memset(mData.data() + mPos + len, 0, padded(len) - len);
    mPos = end;
    return NO_ERROR;
}

// The pointer leads into mData, so it holds only until the parcel is next written, refilled or
// freed. The position moves by |len| unpadded; callers pass four-byte sizes, which keeps it
// aligned.
const uint8_t* Parcel::readInPlace(size_t len) const {
    if (len > dataAvail()) return nullptr;
    const uint8_t* at = mData.data() + mPos;
    mPos += len;
    return at;
}

status_t Parcel::writeTag(uint32_t tag) { return writeBytes(&tag, sizeof(tag)); }

// The position moves only on a match, so a caller can report BAD_TYPE with nothing consumed.
bool Parcel::readTag(uint32_t tag) const {
    if (dataAvail() < sizeof(tag)) return false;
    uint32_t found;
    memcpy(&found, mData.data() + mPos, sizeof(found));
    if (found != tag) return false;
    mPos += sizeof(found);
    return true;
}

status_t Parcel::writeInt32(int32_t value) {
    writeTag(TAG_INT32);
    return writeBytes(&value, sizeof(value));
}

status_t Parcel::readInt32(int32_t* value) const {
    size_t start = mPos;
    // Checked apart from the tag, so that a parcel at its end reports NOT_ENOUGH_DATA and not
    // BAD_TYPE.
    if (dataAvail() < sizeof(uint32_t)) return NOT_ENOUGH_DATA;
    if (!readTag(TAG_INT32)) return BAD_TYPE;
    const uint8_t* at = readInPlace(sizeof(*value));
    if (at == nullptr) {
        mPos = start;
        return NOT_ENOUGH_DATA;
    }
    memcpy(value, at, sizeof(*value));
    return NO_ERROR;
}

// A failed read gives 0, just as a stored 0 does; use the other overload where the difference
// matters.
int32_t Parcel::readInt32() const {
    int32_t value = 0;
    return readInt32(&value) == NO_ERROR ? value : 0;
}

// A negative length marks a null string and has no body, while an empty one still has its
// terminator.
status_t Parcel::writeSizedBody(const void* units, int32_t length, size_t unitSize) {
    writeBytes(&length, sizeof(length));
    if (length < 0) return NO_ERROR;
    // The units and their 0 terminator in one padded run.
    size_t bytes = (static_cast<size_t>(length) + 1) * unitSize;
    if (mPos + padded(bytes) > mData.size()) mData.resize(mPos + padded(bytes));
    if (bytes > unitSize) memcpy(mData.data() + mPos, units, bytes - unitSize);
    // Clears the terminator and the padding together: for "abcd" in one-byte units, bytes is 5 and
    // padded 8, so four zeros follow the text.
    memset(mData.data() + mPos + bytes - unitSize, 0, padded(bytes) - bytes + unitSize);
    mPos += padded(bytes);
    return NO_ERROR;
}

status_t Parcel::readSizedBody(uint32_t tag, size_t unitSize, const uint8_t** units,
                               int32_t* length) const {
    size_t start = mPos;
    // Each failure puts the position back before the tag, so the caller may try another type
    // there.
    auto fail = [&](status_t error) {
        mPos = start;
        return error;
    };
    if (dataAvail() < sizeof(uint32_t)) return fail(NOT_ENOUGH_DATA);
    if (!readTag(tag)) return fail(BAD_TYPE);
    const uint8_t* at = readInPlace(sizeof(int32_t));
    if (at == nullptr) return fail(NOT_ENOUGH_DATA);
    memcpy(length, at, sizeof(*length));
    if (*length == -1) {
        *units = nullptr;
        return NO_ERROR;
    }
    if (*length < 0) return fail(BAD_VALUE);
    size_t bytes = (static_cast<size_t>(*length) + 1) * unitSize;
    // The padded size is compared, since that is how far the position will move.
    if (padded(bytes) > dataAvail()) return fail(BAD_VALUE);
    const uint8_t* body = mData.data() + mPos;
    // Exactly |length| non-zero units, then the terminator: a NUL inside the text or a
    // missing terminator would make the length and the text disagree.
    for (size_t i = 0; i < static_cast<size_t>(*length); ++i) {
        if (unitIsZero(body + i * unitSize, unitSize)) return fail(BAD_VALUE);
    }
    if (!unitIsZero(body + bytes - unitSize, unitSize)) return fail(BAD_VALUE);
    mPos += padded(bytes);
    *units = body;
    return NO_ERROR;
}

status_t Parcel::writeCString(const char* str) {
    writeTag(TAG_CSTRING);
    if (str == nullptr) return writeSizedBody(nullptr, -1, 1);
    size_t len = strlen(str);
    if (len > static_cast<size_t>(std::numeric_limits<int32_t>::max()) - 8) return BAD_VALUE;
    return writeSizedBody(str, static_cast<int32_t>(len), 1);
}

// The text is not copied: |str| points into the parcel and lasts only until its bytes change. A
// stored null succeeds with a null pointer.
status_t Parcel::readCString(const char** str) const {
    const uint8_t* units = nullptr;
    int32_t length = 0;
    status_t status = readSizedBody(TAG_CSTRING, 1, &units, &length);
    if (status != NO_ERROR) return status;
    *str = reinterpret_cast<const char*>(units);
    return NO_ERROR;
}

const char* Parcel::readCString() const {
    const char* str = nullptr;
    return readCString(&str) == NO_ERROR ? str : nullptr;
}

status_t Parcel::writeString16(const String16& str) {
    writeTag(TAG_STRING16);
    return writeSizedBody(str.string(), static_cast<int32_t>(str.size()), sizeof(char16_t));
}

status_t Parcel::readString16(String16* str) const {
    const uint8_t* units = nullptr;
    int32_t length = 0;
    status_t status = readSizedBody(TAG_STRING16, sizeof(char16_t), &units, &length);
    if (status != NO_ERROR) return status;
    // String16 has no null here, so a stored null reads as an empty string.
    if (units == nullptr) {
        *str = String16();
        return NO_ERROR;
    }
    // The body may sit at any 4-byte offset; copy it out rather than alias it as char16_t.
    std::vector<char16_t> copy(static_cast<size_t>(length) + 1, 0);
    memcpy(copy.data(), units, static_cast<size_t>(length) * sizeof(char16_t));
    *str = String16(copy.data(), static_cast<size_t>(length));
    return NO_ERROR;
}

status_t Parcel::writeInterfaceToken(const String16& interface) {
    writeTag(TAG_INTERFACE_TOKEN);
    return writeSizedBody(interface.string(), static_cast<int32_t>(interface.size()),
                          sizeof(char16_t));
}

// On success the position is left at the first argument, and on a mismatch back at the token.
// Sizes are compared before the bytes, so memcmp stays inside both texts.
bool Parcel::enforceInterface(const String16& interface, IPCThreadState*) const {
    size_t start = mPos;
    const uint8_t* units = nullptr;
    int32_t length = 0;
    if (readSizedBody(TAG_INTERFACE_TOKEN, sizeof(char16_t), &units, &length) != NO_ERROR ||
        units == nullptr || static_cast<size_t>(length) != interface.size() ||
        memcmp(units, interface.string(), interface.size() * sizeof(char16_t)) != 0) {
        mPos = start;
        return false;
    }
    return true;
}

}  // namespace android
