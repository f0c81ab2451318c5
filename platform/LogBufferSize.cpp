/*
 * Turns property text into a byte count for a log buffer; the parser's 0 means unusable and sends
 * the lookup on to the next key, then to the default.
 */
#include <zuhost/LogBufferSize.h>
#include <zuhost/PropertyStore.h>

#include <optional>

namespace android {

size_t parseLogBufferSize(const std::string& text) {
    size_t digits = 0;
    unsigned long long value = 0;
    for (; digits < text.size() && text[digits] >= '0' && text[digits] <= '9'; ++digits) {
        value = value * 10 + static_cast<unsigned>(text[digits] - '0');
        if (value > kLogBufferSizeMax) return 0;  // also keeps the sum from overflowing
    }
    // One character may follow the digits: "64k" goes on to the unit check, "64kb" gives 0.
    if (digits == 0 || text.size() > digits + 1) return 0;
    if (text.size() == digits + 1) {
        char unit = text[digits];
        if (unit == 'k' || unit == 'K') {
            value *= 1024;
        } else if (unit == 'm' || unit == 'M') {
            value *= 1024 * 1024;
        } else {
            return 0;
        }
    }
    // The loop bounded only the bare number, so the scaled value is checked again.
    if (value < kLogBufferSizeMin || value > kLogBufferSizeMax) return 0;
    return static_cast<size_t>(value);
}

size_t logBufferSize(const std::string& buffer) {
    for (const std::string& key :
         {"persist.logd.size." + buffer, std::string("persist.logd.size")}) {
        std::optional<std::string> value = hostprops::getProperty(key);
        size_t size = value ? parseLogBufferSize(*value) : 0;
        if (size != 0) return size;
    }
    return kLogBufferSizeDefault;
}

}  // namespace android
