// A reader over one fuzz input: numbers and texts taken from its front, what is left as a
// whole. Reading past the end gives zeros and empty texts, so every input means something.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

namespace zufuzz {

class FuzzInput {
public:
    FuzzInput(const uint8_t* data, size_t size) : mData(data), mSize(size) {}

    bool empty() const { return mPos >= mSize; }

    uint8_t byte() { return empty() ? 0 : mData[mPos++]; }

    template <typename T>
    T number() {
        T value = 0;
        size_t n = sizeof(T) < mSize - mPos ? sizeof(T) : mSize - mPos;
        if (mPos < mSize) memcpy(&value, mData + mPos, n);
        mPos += n;
        return value;
    }

    // At most |max| bytes, the length taken from the input.
    std::string text(size_t max) {
        size_t length = number<uint16_t>() % (max + 1);
        return bytes(length);
    }

    std::string bytes(size_t length) {
        size_t n = length < mSize - mPos ? length : mSize - mPos;
        std::string out(reinterpret_cast<const char*>(mData + mPos), n);
        mPos += n;
        return out;
    }

    std::string rest() { return bytes(mSize - mPos); }

    // What is left, split at each NUL byte.
    std::vector<std::string> words() {
        std::vector<std::string> out;
        std::string all = rest();
        size_t start = 0;
        for (size_t nul; (nul = all.find('\0', start)) != std::string::npos; start = nul + 1) {
            out.push_back(all.substr(start, nul - start));
        }
        if (start < all.size()) out.push_back(all.substr(start));
        return out;
    }

private:
    const uint8_t* mData;
    size_t mSize;
    size_t mPos = 0;
};

}  // namespace zufuzz
