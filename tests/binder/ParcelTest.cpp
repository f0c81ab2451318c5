/*
 * Pins down the byte layout of Parcel and how its readers treat bad input. Values are written,
 * compared with images built by Raw where the layout matters, then read back after the position is
 * set to 0, since reads and writes share one position. Malformed images go in through parcelOf,
 * and a failed read must leave both the position and the caller's variable alone. The tests share
 * no parcel, so each stands by itself.
 */
#include <binder/Parcel.h>
#include <string.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "support/DeviceRootTest.h"

namespace android {
namespace {

using Bytes = std::vector<uint8_t>;

// Builds a raw parcel image word by word, for layouts a writer would never produce.
class Raw {
public:
    // Appends the value in the host's byte order, four bytes at a time.
    Raw& word(uint32_t value) {
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&value);
        mBytes.insert(mBytes.end(), bytes, bytes + sizeof(value));
        return *this;
    }
    // Adds the bytes as given, with no NUL, length or padding, so a case must spell those out or
    // can leave them out on purpose.
    Raw& text(const std::string& bytes) {
        mBytes.insert(mBytes.end(), bytes.begin(), bytes.end());
        return *this;
    }
    // The reference lives no longer than the Raw object; the case tables chain calls on a
    // temporary and copy the bytes into a Bytes field within the same expression.
    const Bytes& bytes() const { return mBytes; }

private:
    Bytes mBytes;
};

// Copies the whole parcel from its first byte, whatever the current position is.
Bytes contents(const Parcel& parcel) {
    return Bytes(parcel.data(), parcel.data() + parcel.dataSize());
}

Parcel parcelOf(const Bytes& bytes) {
    Parcel parcel;
    parcel.setData(bytes.data(), bytes.size());
    return parcel;
}

class ParcelTest : public testing::DeviceRootTest {};

// A descriptor is a tag and an index into the descriptors beside the bytes; a reader gets it
// only when the transport delivered that many.
TEST_F(ParcelTest, DescriptorIsATagAndAnIndexBesideTheBytes) {
    Parcel parcel;
    // The refused descriptor must leave no trace: the bytes and the list checked below hold just 7
    // and 3.
    EXPECT_EQ(parcel.writeFileDescriptor(-1), BAD_VALUE);
    ASSERT_EQ(parcel.writeFileDescriptor(7), NO_ERROR);
    ASSERT_EQ(parcel.writeFileDescriptor(3), NO_ERROR);
    // Each descriptor takes eight bytes, a four-byte tag and a little-endian index. The bytes
    // carry 0 and 1, not the descriptor numbers 7 and 3.
    EXPECT_EQ(contents(parcel),
              (Bytes{'F', 'D', ' ', ' ', 0, 0, 0, 0, 'F', 'D', ' ', ' ', 1, 0, 0, 0}));
    EXPECT_EQ(parcel.fileDescriptors(), (std::vector<int>{7, 3}));

    Parcel received = parcelOf(contents(parcel));
    // The receiver has its own number for the descriptor: index 0 now yields 40, where the sender
    // had 7.
    received.setFileDescriptors({40});
    EXPECT_EQ(received.readFileDescriptor(), 40);
    // Index 1 was not delivered: no descriptor, and the position stays.
    size_t at = received.dataPosition();
    EXPECT_EQ(received.readFileDescriptor(), -1);
    EXPECT_EQ(received.dataPosition(), at);
    // Another kind of value is no descriptor either; setData drops the old descriptors.
    Parcel other;
    other.writeInt32(0);
    other.setDataPosition(0);
    other.setFileDescriptors({40});
    EXPECT_EQ(other.readFileDescriptor(), -1);
    other.setData(nullptr, 0);
    EXPECT_TRUE(other.fileDescriptors().empty());
}

TEST_F(ParcelTest, Int32RoundTripsWithItsTag) {
    const int32_t values[] = {INT32_MIN, -1, 0, 1, 150, INT32_MAX};
    Parcel parcel;
    for (int32_t value : values) ASSERT_EQ(parcel.writeInt32(value), NO_ERROR);
    // Each value of four bytes is preceded by a tag of four, so six values take 6 * 4 * 2 = 48
    // bytes.
    EXPECT_EQ(parcel.dataSize(), sizeof(values) * 2);
    parcel.setDataPosition(0);
    for (int32_t value : values) {
        int32_t read = 0;
        ASSERT_EQ(parcel.readInt32(&read), NO_ERROR);
        EXPECT_EQ(read, value);
    }
    EXPECT_EQ(parcel.dataAvail(), 0u);
    EXPECT_EQ(contents(parcel).size(), 48u);
}

TEST_F(ParcelTest, CStringLayoutIsTagLengthTextNulAndPadding) {
    // The NUL is not counted in the length, and text with its NUL is padded to a multiple of four.
    // "abc" and its NUL fill one word exactly, "abcd" needs a second word for the NUL and three
    // padding bytes, and an empty string still takes a word. A null pointer is the length
    // 0xffffffff with nothing after it, which keeps it apart from the empty string.
    struct Case {
        const char* text;
        Bytes expected;
    } cases[] = {
        {"", Raw().word(Parcel::TAG_CSTRING).word(0).word(0).bytes()},
        {"abc",
         Raw().word(Parcel::TAG_CSTRING).word(3).text("abc").text(std::string(1, '\0')).bytes()},
        {"abcd", Raw().word(Parcel::TAG_CSTRING).word(4).text("abcd").word(0).bytes()},
        {nullptr, Raw().word(Parcel::TAG_CSTRING).word(0xffffffff).bytes()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text != nullptr ? c.text : "(null)");
        Parcel parcel;
        ASSERT_EQ(parcel.writeCString(c.text), NO_ERROR);
        EXPECT_EQ(contents(parcel), c.expected);
        parcel.setDataPosition(0);
        // A start value that is neither null nor one of the texts shows that the read really
        // stored its result.
        const char* read = "unset";
        ASSERT_EQ(parcel.readCString(&read), NO_ERROR);
        if (c.text == nullptr) {
            EXPECT_EQ(read, nullptr);
        } else {
            EXPECT_STREQ(read, c.text);
        }
        // Nothing may be left over: the read has to skip the padding as well, or the next value
        // would start in the wrong place.
        EXPECT_EQ(parcel.dataAvail(), 0u);
    }
}

TEST_F(ParcelTest, String16AndTokenRoundTrip) {
    const String16 name("android.os.IZuDiagnoseServer");
    Parcel parcel;
    parcel.writeInterfaceToken(name);
    // The two UTF-8 bytes c3 a9 are one character, so this text tells a conversion to UTF-16 from
    // a plain widening of bytes.
    parcel.writeString16(String16("h\xc3\xa9llo"));
    parcel.writeString16(String16());
    parcel.setDataPosition(0);
    EXPECT_TRUE(parcel.enforceInterface(name));
    String16 read;
    ASSERT_EQ(parcel.readString16(&read), NO_ERROR);
    EXPECT_EQ(read, String16("h\xc3\xa9llo"));
    ASSERT_EQ(parcel.readString16(&read), NO_ERROR);
    EXPECT_EQ(read.size(), 0u);
    EXPECT_EQ(parcel.dataAvail(), 0u);
}

TEST_F(ParcelTest, MalformedReadsFailWithoutMovingThePosition) {
    // Truncated values give NOT_ENOUGH_DATA, a wrong tag BAD_TYPE, and a length that does not fit
    // the bytes BAD_VALUE. "length just past the end" has room for its four characters but not for
    // the NUL, and "no terminator" finds 'e' where the NUL belongs. INT32_MAX would overflow a
    // signed 32-bit sum once the NUL is added. 0xfffffffe is -2, and only -1 stands for null.
    struct Case {
        const char* name;
        Bytes bytes;
        bool asString;  // read a C string, else an int32
        status_t expected;
    } cases[] = {
        {"empty int", {}, false, NOT_ENOUGH_DATA},
        {"empty string", {}, true, NOT_ENOUGH_DATA},
        {"half a tag", {0x49, 0x33}, false, NOT_ENOUGH_DATA},
        {"tag without value", Raw().word(Parcel::TAG_INT32).bytes(), false, NOT_ENOUGH_DATA},
        {"int value cut", Raw().word(Parcel::TAG_INT32).text("ab").bytes(), false, NOT_ENOUGH_DATA},
        {"string read as int", Raw().word(Parcel::TAG_CSTRING).word(0).word(0).bytes(), false,
         BAD_TYPE},
        {"int read as string", Raw().word(Parcel::TAG_INT32).word(7).bytes(), true, BAD_TYPE},
        {"string16 read as string", Raw().word(Parcel::TAG_STRING16).word(0).word(0).bytes(), true,
         BAD_TYPE},
        {"string tag without length", Raw().word(Parcel::TAG_CSTRING).bytes(), true,
         NOT_ENOUGH_DATA},
        {"length past the end", Raw().word(Parcel::TAG_CSTRING).word(8).text("abcd").bytes(), true,
         BAD_VALUE},
        {"largest length", Raw().word(Parcel::TAG_CSTRING).word(INT32_MAX).word(0).bytes(), true,
         BAD_VALUE},
        {"length just past the end", Raw().word(Parcel::TAG_CSTRING).word(4).text("abcd").bytes(),
         true, BAD_VALUE},
        {"no terminator", Raw().word(Parcel::TAG_CSTRING).word(4).text("abcdefgh").bytes(), true,
         BAD_VALUE},
        {"NUL inside the text",
         Raw().word(Parcel::TAG_CSTRING).word(3).text(std::string("a\0c\0", 4)).bytes(), true,
         BAD_VALUE},
        {"negative length", Raw().word(Parcel::TAG_CSTRING).word(0xfffffffe).bytes(), true,
         BAD_VALUE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Parcel parcel = parcelOf(c.bytes);
        if (c.asString) {
            const char* read = "unset";
            EXPECT_EQ(parcel.readCString(&read), c.expected);
            EXPECT_STREQ(read, "unset");
            // Starts the second overload at the same place, so its result does not depend on where
            // the first one stopped.
            parcel.setDataPosition(0);
            EXPECT_EQ(parcel.readCString(), nullptr);
        } else {
            int32_t read = 42;
            EXPECT_EQ(parcel.readInt32(&read), c.expected);
            EXPECT_EQ(read, 42);
        }
        EXPECT_EQ(parcel.dataPosition(), 0u);
    }
}

TEST_F(ParcelTest, PositionPastTheEndReadsNothing) {
    Parcel parcel;
    parcel.writeInt32(5);
    // The parcel holds eight bytes. Setting a position beyond them is accepted, and dataAvail()
    // must then give 0 rather than the wrapped result of 8 - 1000.
    parcel.setDataPosition(1000);
    EXPECT_EQ(parcel.dataAvail(), 0u);
    int32_t read = 0;
    EXPECT_EQ(parcel.readInt32(&read), NOT_ENOUGH_DATA);
    EXPECT_EQ(parcel.readCString(), nullptr);
    parcel.setDataPosition(2);  // inside a value: reads see the bytes as they are
    // From offset 2 only six bytes remain of the eight an int32 needs, and the first four mix the
    // end of the tag with the start of the value. The test accepts any error here.
    EXPECT_NE(parcel.readInt32(&read), NO_ERROR);
}

TEST_F(ParcelTest, EnforceInterfaceComparesEveryUnitAndTheLength) {
    const String16 name("android.os.IZuDiagnoseServer");
    struct Case {
        const char* written;
        bool accepted;
    } cases[] = {
        {"android.os.IZuDiagnoseServer", true},
        {"android.os.IZuDiagnoseServe", false},
        {"android.os.IZuDiagnoseServerX", false},
        {"android.os.IZuDiagnoseServeR", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        Parcel parcel;
        parcel.writeInterfaceToken(String16(c.written));
        parcel.setDataPosition(0);
        EXPECT_EQ(parcel.enforceInterface(name), c.accepted);
        // A match consumes the whole token, so the arguments can be read next; a mismatch leaves
        // the position at 0.
        EXPECT_EQ(parcel.dataPosition(), c.accepted ? parcel.dataSize() : 0u);
    }
    Parcel plain;  // the same text as a String16 value is not a token
    plain.writeString16(name);
    plain.setDataPosition(0);
    EXPECT_FALSE(plain.enforceInterface(name));
}

TEST_F(ParcelTest, WritesAtThePositionKeepWhatFollows) {
    Parcel parcel;
    parcel.writeInt32(1);
    parcel.writeInt32(2);
    parcel.setDataPosition(0);
    // Overwrites the first value in place: the size stays at two values of eight bytes, so nothing
    // is inserted or cut off.
    parcel.writeInt32(9);
    EXPECT_EQ(parcel.dataSize(), 16u);
    parcel.setDataPosition(0);
    EXPECT_EQ(parcel.readInt32(), 9);
    EXPECT_EQ(parcel.readInt32(), 2);
    // The position stood at 16 after the two reads, so freeData() has to reset it along with the
    // size.
    parcel.freeData();
    EXPECT_EQ(parcel.dataSize(), 0u);
    EXPECT_EQ(parcel.dataPosition(), 0u);
}

}  // namespace
}  // namespace android
