// The counter texts of the boot-time collection: parseCount and clampCount against a plain
// reference of the arithmetic (atoi's reading, saturated to int32), on the texts as the
// collection reads them (a property value, or at most 8 bytes of a node).

#include <stdint.h>

#include <string>

#include "FuzzInput.h"
#include "FuzzRoot.h"
#include "collect/CountText.h"

namespace {

bool isCSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// atoi's reading by hand: white space, a sign, digits; the value of more than ten significant
// digits is beyond int32 whatever they are.
int32_t referenceCount(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && isCSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    while (i < text.size() && text[i] == '0') ++i;
    std::string digits;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') digits += text[i++];
    if (digits.size() > 10) return negative ? INT32_MIN : INT32_MAX;
    int64_t value = digits.empty() ? 0 : std::stoll(digits);
    if (negative) value = -value;
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

int32_t referenceClamp(int64_t value) {
    return value > INT32_MAX ? INT32_MAX : value < INT32_MIN ? INT32_MIN : value;
}

void checkCount(const std::string& text) {
    // The collection hands over NUL-terminated buffers: the text ends at its first NUL.
    std::string cText = text.substr(0, text.find('\0'));
    int32_t got = android::parseCount(cText.c_str());
    int32_t want = referenceCount(cText);
    if (got != want) {
        zufuzz::finding("parseCount(\"" + cText + "\") is " + std::to_string(got) + ", not " +
                        std::to_string(want));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zufuzz::FuzzInput input(data, size);
    // A difference of two counts, as the two restart sources compute it, clamped.
    int32_t minuend = input.number<int32_t>();
    int32_t subtrahend = input.number<int32_t>();
    int64_t difference = static_cast<int64_t>(minuend) - subtrahend - 1;
    if (android::clampCount(difference) != referenceClamp(difference)) {
        zufuzz::finding("clampCount(" + std::to_string(difference) + ") is wrong");
    }
    int64_t any = input.number<int64_t>();
    if (android::clampCount(any) != referenceClamp(any)) {
        zufuzz::finding("clampCount(" + std::to_string(any) + ") is wrong");
    }
    std::string text = input.rest();
    checkCount(text.substr(0, 91));  // a property value
    checkCount(text.substr(0, 8));   // what a node read takes
    checkCount(text);
    return 0;
}
